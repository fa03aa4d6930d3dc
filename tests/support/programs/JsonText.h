// The JSON text of the accessibility-bus readers' output.
#pragma once

#include <glib.h>

#include <cstdio>
#include <string>

namespace pelora::testing::json_text {

// A JSON string literal of `text` (none reads as empty).
inline std::string escaped(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Takes a g_malloc'ed string.
inline std::string owned(gchar* text) {
    std::string out = escaped(text);
    g_free(text);
    return out;
}

}  // namespace pelora::testing::json_text
