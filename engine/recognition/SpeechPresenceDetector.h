#pragma once

#include <cstddef>
#include <span>

namespace pelora {

// Whether 16 kHz mono samples hold anything that may be speech, judged from the
// recording's own sound before any recogniser sees it: a microphone never delivers
// digital silence, and a speech model asked to transcribe room noise answers with
// phrases it has learnt rather than with nothing.
//
// The samples are high-passed (hum and a DC offset count for nothing) and cut into 20 ms
// frames. The noise floor is the quietest 60 ms of the recording that is not digital
// silence (nor a frame that is partly so, where the stream started or ended); a frame is sound when it stands clearly above that floor and above an absolute
// level no voice at a microphone stays under. Speech needs sound for 60 ms in a row, so a
// click or a noise spike is not enough, while a recording that is all noise (its floor is
// the whole recording) has no sound at all. A recording that begins with speech still has
// a floor: the quiet between and after its syllables.
class SpeechPresenceDetector {
public:
    struct Decision {
        bool speechPresent = false;
        // How much of the recording stands out from its floor, in seconds.
        double soundSeconds = 0;
        // The level of the recording's quiet frames in dB below full scale (RMS); the
        // lowest level for digital silence.
        double noiseFloorDb = lowestLevelDb;
    };

    static Decision detect(std::span<const float> samples);

    static constexpr double sampleRate = 16000;
    static constexpr std::size_t frameSamples = 320;  // 20 ms
    // A frame below this (RMS, dBFS) is digital silence: under the quantisation noise of
    // 16-bit audio. It takes no part in the floor.
    static constexpr double digitalSilenceDb = -100;
    // How far above the floor a frame must be to count as sound, and the level it must
    // reach in any case (speech spoken to a microphone is far louder).
    static constexpr double soundAboveFloorDb = 6;
    static constexpr double quietestSoundDb = -62;
    // Frames that make up the floor's stretch and the shortest run of sound.
    static constexpr std::size_t floorFrames = 3;
    static constexpr std::size_t shortestSpeechFrames = 3;
    static constexpr double lowestLevelDb = -200;
};

}  // namespace pelora
