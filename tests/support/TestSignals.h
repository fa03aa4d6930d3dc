#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Sounds for the tests of speech detection, made at test time at 16 kHz mono: noises and
// tones by level, and synthetic speech spoken by espeak-ng.
namespace pelora::testing {

// Levels are dB below full scale: `rmsDb` of the whole signal, `peakDb` of its largest sample.
std::vector<float> whiteNoise(double seconds, double rmsDb, std::uint32_t seed = 1);
// Noise whose power falls by 3 dB per octave, like the rush of a room.
std::vector<float> pinkNoise(double seconds, double rmsDb, std::uint32_t seed = 1);
std::vector<float> sineTone(double frequency, double seconds, double peakDb);
std::vector<float> digitalSilence(double seconds);
// A voice-like sound without tools: a 140 Hz buzz with its harmonics, in syllables of
// 0.2 s (the envelope of |sin| at 2.5 Hz), its peak at `peakDb`.
std::vector<float> voicedSyllables(double seconds, double peakDb);

// The signal scaled so that its largest sample is at `peakDb`.
std::vector<float> scaledToPeak(std::vector<float> samples, double peakDb);
// `sound` added into `into` from `atSeconds` on (`into` grows to hold it).
std::vector<float> mixedIn(std::vector<float> into, std::span<const float> sound, double atSeconds);
// `a` followed by `b`.
std::vector<float> joined(std::vector<float> a, std::span<const float> b);

// `text` spoken by espeak-ng (English voice, 150 words a minute) from its first sound on,
// as 16 kHz mono samples at full level; files go to `folder`. Fails the test (by exception)
// when the tools are missing.
std::vector<float> spokenWords(const std::filesystem::path& folder, const std::string& text);

}  // namespace pelora::testing
