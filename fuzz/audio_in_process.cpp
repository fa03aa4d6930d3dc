// The audio decoder without its external route: the sound-file reader with the
// sample-rate converter, then the media-container reader, tried as the decoder tries them,
// and no child process, so that the decoders in the process are fuzzed at full speed.
// Input and contract as for audio_decoder: fuzz/AudioInput.h.

#include "fuzz/AudioInput.h"

namespace pelora {

// Reaches the decoder's routes, which callers never see.
struct AudioDecoderTestAccess {
    static std::vector<float> decodeInProcess(const std::filesystem::path& file) {
        static constexpr AudioDecoder::Route routes[] = {&AudioDecoder::decodeWithAVAudioFile,
                                                         &AudioDecoder::decodeWithAVAssetReader};
        return AudioDecoder::decodeThrough(routes, file, nullptr);
    }
};

}  // namespace pelora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelora::fuzz::decodeAudioInput(data, size, &pelora::AudioDecoderTestAccess::decodeInProcess);
    return 0;
}
