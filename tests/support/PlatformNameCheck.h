#pragma once
// Whether a text a user reads names the other platform's speech and signal frameworks
// instead of what runs here (the ONNX runtime, FFTW, whisper.cpp, the CPU).
#include <cctype>
#include <string_view>

namespace pelora::testing {

// True when `text` holds "CoreML", "Core ML", "vDSP", "Apple", "SpeechTranscriber",
// "Neural Engine" or the word "ANE" standing alone (not inside "PLANE"). The words' source
// label "JA-ANE" is a stored value, so a text that holds it counts as naming.
inline bool namesOtherPlatformsEngines(std::string_view text) {
    for (std::string_view name : {"CoreML", "Core ML", "vDSP", "Apple", "SpeechTranscriber", "Neural Engine"})
        if (text.find(name) != std::string_view::npos) return true;
    const auto wordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    constexpr std::string_view word = "ANE";
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const auto end = at + word.size();
        if ((at == 0 || !wordByte(text[at - 1])) && (end == text.size() || !wordByte(text[end]))) return true;
    }
    return false;
}

}  // namespace pelora::testing
