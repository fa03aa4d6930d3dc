// The audio decoder on arbitrary bytes, saved under each file extension it meets, through
// all of its routes: the last one starts ffmpeg for every input the others refuse, so this
// target runs a few inputs a second (audio_in_process fuzzes the other routes at full speed).
// Input and contract: fuzz/AudioInput.h.

#include "fuzz/AudioInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelora::fuzz::decodeAudioInput(data, size, [](const std::filesystem::path& file) {
        return pelora::AudioDecoder::decode16kMono(file, nullptr);
    });
    return 0;
}
