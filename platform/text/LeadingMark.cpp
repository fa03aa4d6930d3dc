#include "platform/text/LeadingMark.h"

#include "platform/text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pelora::text {

namespace {

// Symbols (general category So: ✅ ✓ ⚡ 📋 ⏭ ⚠) and emoji pictographs; not punctuation
// such as ※ or 【, nor arrows of mathematics.
bool isPictographicMark(UChar32 c) {
    return c >= 0 && (u_charType(c) == U_OTHER_SYMBOL || u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC));
}

}  // namespace

std::string_view withoutLeadingMark(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t at = 0;
    UChar32 first = 0;
    U8_NEXT(bytes, at, length, first);
    if (!isPictographicMark(first)) return s;
    // The whole mark: its variation selector, skin tone, keycap or joined pictographs.
    std::size_t rest = firstGraphemeLength(s);
    while (rest < s.size()) {
        int32_t next = static_cast<int32_t>(rest);
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        rest = static_cast<std::size_t>(next);
    }
    if (rest >= s.size()) return s;
    return s.substr(rest);
}

}  // namespace pelora::text
