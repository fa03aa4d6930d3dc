#pragma once
// Whether a text a user reads names a key the way the other desktop does.
#include <cctype>
#include <string_view>

namespace pelora::testing {

// True when `text` holds that desktop's symbols for Option, Command or Control, or the words
// "Option" or "Command" standing alone ("Options…" or "Commander" are other words).
inline bool namesOtherDesktopsKeys(std::string_view text) {
    for (std::string_view symbol : {"⌥", "⌘", "⌃"})
        if (text.find(symbol) != std::string_view::npos) return true;
    const auto wordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::string_view word : {"Option", "Command"}) {
        for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            const auto end = at + word.size();
            if ((at == 0 || !wordByte(text[at - 1])) && (end == text.size() || !wordByte(text[end]))) return true;
        }
    }
    return false;
}

}  // namespace pelora::testing
