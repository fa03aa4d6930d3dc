#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/recognition/AudioDecoder.h"
#include "engine/recognition/PeloraVoiceError.h"
#include "fuzz/FuzzInput.h"

// Shared by the audio targets, whose inputs have one shape: the first byte picks the file
// extension, the rest is the file. The contract of a decode: samples, or
// PeloraVoiceError::audioDecodeFailed; never more than three hours of samples; no
// temporary file left behind.
namespace pelora::fuzz {

inline constexpr std::array<const char*, 14> kAudioExtensions = {
    ".wav", ".mp3", ".m4a", ".mp4", ".mov", ".flac", ".ogg", ".aiff", ".caf", ".au", ".webm", ".mkv", ".aac", ".opus"};

// A private folder for one input, made when the input starts and removed when it is done;
// it is the process's temporary directory, so that a temporary file the decoder leaves
// behind shows. Nothing is left to the end of the process: libFuzzer ends it without exit
// handlers (a leak found, a time-out), and a folder kept for the whole process would then
// stay behind. Every input reuses one name, chosen once, so the variable is set once:
// glibc keeps every value setenv was given, and a fresh one per input would look like a
// leak to libFuzzer, which then runs a whole leak check after every input.
class ScratchFolder {
public:
    ScratchFolder() { std::filesystem::create_directory(path()); }  // the first input finds it made
    ~ScratchFolder() {
        if (removed_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path(), ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The one name, made by the first input.
    static const std::filesystem::path& path() {
        static const std::filesystem::path folder = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "pelora-fuzz-audio-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            setenv("TMPDIR", pattern.c_str(), 1);
            return std::filesystem::path(pattern);
        }();
        return folder;
    }
    // False, with the folder kept, when something is still in it.
    bool removeEmpty() {
        removed_ = rmdir(path().c_str()) == 0;
        return removed_;
    }

private:
    bool removed_ = false;
};

// Writes the input as a file in a fresh scratch folder, decodes it with `decode` and checks
// the contract; a broken contract aborts.
template <typename Decode>
void decodeAudioInput(const std::uint8_t* data, std::size_t size, Decode decode) {
    FuzzInput input(data, size);
    const char* extension = kAudioExtensions[input.byte() % kAudioExtensions.size()];
    ScratchFolder folder;
    const std::filesystem::path file = folder.path() / (std::string("input") + extension);
    {
        const std::string_view bytes = input.rest();
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        const std::vector<float> samples = decode(file);
        if (samples.size() > AudioDecoder::kMaxOutputSamples) std::abort();
    } catch (const PeloraVoiceError& error) {
        if (error.errorCase() != PeloraVoiceError::Case::audioDecodeFailed) std::abort();
    }
    std::filesystem::remove(file);
    if (!folder.removeEmpty()) std::abort();  // a temporary file of the decoder outlived the call
}

}  // namespace pelora::fuzz
