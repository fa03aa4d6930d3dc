#include "engine/recognition/SpeechPresenceDetector.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestSignals.h"

namespace pelora {
namespace {

using namespace pelora::testing;

class SpeechPresenceDetectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir();
        word_ = new std::vector<float>(spokenWords(folder_->path(), "hai"));
        sentence_ = new std::vector<float>(spokenWords(folder_->path(), "kyou wa hare desu"));
    }
    static void TearDownTestSuite() {
        delete sentence_;
        delete word_;
        delete folder_;
    }
    // "hai" (about 0.4 s) and a short sentence, from their first sound on, at full level.
    static const std::vector<float>& word() { return *word_; }
    static const std::vector<float>& sentence() { return *sentence_; }

    static std::vector<float> cut(std::vector<float> samples, double seconds) {
        samples.resize(static_cast<std::size_t>(seconds * 16000), 0.0f);
        return samples;
    }

private:
    static inline TempDir* folder_ = nullptr;
    static inline std::vector<float>* word_ = nullptr;
    static inline std::vector<float>* sentence_ = nullptr;
};

TEST_F(SpeechPresenceDetectorTest, TellsSpeechFromSilenceNoiseAndHum) {
    using Signal = std::function<std::vector<float>()>;
    struct Case {
        const char* name;
        Signal signal;
        bool speech;
    };
    const Case cases[] = {
        // Nothing that may be speech.
        {"nothing at all", [] { return std::vector<float>{}; }, false},
        {"digital silence, 1 s", [] { return digitalSilence(1); }, false},
        {"a quick tap: 0.4 s of low room noise", [] { return pinkNoise(0.4, -60, 3); }, false},
        {"a quick tap of 0.3 s, pink noise at -50 dBFS", [] { return pinkNoise(0.3, -50, 4); }, false},
        {"pink noise at -50 dBFS, 2 s", [] { return pinkNoise(2, -50, 5); }, false},
        {"pink noise at -35 dBFS, 2 s", [] { return pinkNoise(2, -35, 6); }, false},
        {"pink noise at -20 dBFS, 3 s", [] { return pinkNoise(3, -20, 7); }, false},
        {"white noise at -70 dBFS, 1 s", [] { return whiteNoise(1, -70, 8); }, false},
        {"white noise at -50 dBFS, 0.5 s", [] { return whiteNoise(0.5, -50, 9); }, false},
        {"white noise at -25 dBFS, 2 s", [] { return whiteNoise(2, -25, 10); }, false},
        {"50 Hz hum at -20 dBFS over room noise",
         [] { return mixedIn(pinkNoise(2, -60, 11), sineTone(50, 2, -20), 0); }, false},
        {"60 Hz hum with harmonics at -25 dBFS",
         [] { return mixedIn(mixedIn(whiteNoise(1, -65, 12), sineTone(60, 1, -25), 0), sineTone(180, 1, -35), 0); },
         false},
        {"a DC offset of 0.25 with low noise",
         [] {
             std::vector<float> s = whiteNoise(1, -65, 13);
             for (float& v : s) v += 0.25f;
             return s;
         },
         false},
        {"noise that starts after digital silence",
         [] { return joined(digitalSilence(0.2), pinkNoise(1, -50, 14)); }, false},
        // As the microphone hears a player: its stream starts and ends inside a frame.
        {"noise between digital silences, starting just before a frame ends",
         [] { return joined(joined(digitalSilence(0.2198), pinkNoise(2, -50, 25)), digitalSilence(0.1)); }, false},
        {"a quick tap of noise inside digital silence",
         [] { return joined(joined(digitalSilence(0.1198), pinkNoise(0.4, -60, 26)), digitalSilence(0.1)); }, false},
        {"a click in room noise",
         [] {
             std::vector<float> s = pinkNoise(1, -60, 15);
             for (std::size_t i = 8000; i < 8040; ++i) s[i] += 0.5f;
             return s;
         },
         false},
        {"dither-level blips in digital silence",
         [] { return mixedIn(digitalSilence(1), whiteNoise(0.1, -80, 16), 0.5); }, false},

        // A sound that stands out, which only the recogniser can tell from speech.
        {"a 1 kHz tone burst of 0.2 s in room noise",
         [] { return mixedIn(pinkNoise(1, -60, 17), sineTone(1000, 0.2, -30), 0.4); }, true},

        // Speech, quiet or loud, in silence or in noise.
        {"speech at -30 dBFS in low room noise",
         [] { return mixedIn(pinkNoise(2, -65, 18), scaledToPeak(sentence(), -30), 0.3); }, true},
        {"speech at -20 dBFS in low room noise",
         [] { return mixedIn(pinkNoise(2, -65, 19), scaledToPeak(sentence(), -20), 0.3); }, true},
        {"speech at -30 dBFS in pink noise at -50 dBFS",
         [] { return mixedIn(pinkNoise(2, -50, 20), scaledToPeak(sentence(), -30), 0.3); }, true},
        {"speech at -30 dBFS in white noise at -50 dBFS",
         [] { return mixedIn(whiteNoise(2, -50, 21), scaledToPeak(sentence(), -30), 0.3); }, true},
        {"speech at -30 dBFS between stretches of digital silence",
         [] { return joined(joined(digitalSilence(0.3), scaledToPeak(sentence(), -30)), digitalSilence(0.3)); },
         true},
        {"a word from the first frame on, cut to 0.3 s",
         [] { return cut(scaledToPeak(word(), -20), 0.3); }, true},
        {"a quiet word from the first frame on, in noise, 0.4 s",
         [] { return mixedIn(pinkNoise(0.4, -55, 22), cut(scaledToPeak(word(), -30), 0.4), 0); }, true},
        {"a word at the very end of 2 s of noise",
         [] { return mixedIn(pinkNoise(2, -55, 23), cut(scaledToPeak(word(), -30), 0.35), 1.65); }, true},
        {"speech with a DC offset",
         [] {
             std::vector<float> s = mixedIn(whiteNoise(2, -65, 24), scaledToPeak(sentence(), -30), 0.2);
             for (float& v : s) v -= 0.1f;
             return s;
         },
         true},
    };
    for (const Case& c : cases) {
        const std::vector<float> samples = c.signal();
        const SpeechPresenceDetector::Decision decision = SpeechPresenceDetector::detect(samples);
        EXPECT_EQ(decision.speechPresent, c.speech)
            << c.name << ": floor " << decision.noiseFloorDb << " dBFS, " << decision.soundSeconds
            << " s of sound in " << samples.size() / 16000.0 << " s";
    }
}

TEST_F(SpeechPresenceDetectorTest, MeasuresTheFloorOfTheRecordingItself) {
    // The floor follows the noise, not digital silence before it, and speech above it counts as sound.
    const std::vector<float> samples =
        mixedIn(joined(digitalSilence(0.5), pinkNoise(2, -50, 30)), scaledToPeak(sentence(), -30), 1.0);
    const SpeechPresenceDetector::Decision decision = SpeechPresenceDetector::detect(samples);
    EXPECT_NEAR(decision.noiseFloorDb, -52, 4);
    EXPECT_GT(decision.soundSeconds, 0.2);
    EXPECT_LT(decision.soundSeconds, 1.5);

    const SpeechPresenceDetector::Decision silent = SpeechPresenceDetector::detect(digitalSilence(1));
    EXPECT_EQ(silent.noiseFloorDb, SpeechPresenceDetector::lowestLevelDb);
    EXPECT_EQ(silent.soundSeconds, 0);
}

}  // namespace
}  // namespace pelora
