#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

#include "tests/support/RunCommand.h"

namespace pelora::testing {

namespace {

constexpr double kRate = 16000;

std::size_t sampleCount(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

std::vector<float> scaledToRms(std::vector<double> signal, double rmsDb) {
    double sum = 0;
    for (const double v : signal) sum += v * v;
    const double rms = signal.empty() ? 0 : std::sqrt(sum / static_cast<double>(signal.size()));
    const double gain = rms > 0 ? std::pow(10.0, rmsDb / 20) / rms : 0;
    std::vector<float> out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) out[i] = static_cast<float>(signal[i] * gain);
    return out;
}

}  // namespace

std::vector<float> whiteNoise(double seconds, double rmsDb, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::vector<double> signal(sampleCount(seconds));
    for (double& v : signal) v = normal(random);
    return scaledToRms(std::move(signal), rmsDb);
}

std::vector<float> pinkNoise(double seconds, double rmsDb, std::uint32_t seed) {
    // White noise through Paul Kellet's filter, good to within 0.05 dB above 9 Hz.
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<double> signal(sampleCount(seconds));
    for (double& v : signal) {
        const double white = normal(random);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
    }
    return scaledToRms(std::move(signal), rmsDb);
}

std::vector<float> sineTone(double frequency, double seconds, double peakDb) {
    const double amplitude = std::pow(10.0, peakDb / 20);
    std::vector<float> out(sampleCount(seconds));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    return out;
}

std::vector<float> voicedSyllables(double seconds, double peakDb) {
    std::vector<float> out(sampleCount(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double buzz = 0;
        for (int h = 1; h <= 8; ++h) buzz += std::sin(2 * std::numbers::pi * 140 * h * t) / h;
        out[i] = static_cast<float>(std::fabs(std::sin(2 * std::numbers::pi * 2.5 * t)) * buzz);
    }
    return scaledToPeak(std::move(out), peakDb);
}

std::vector<float> digitalSilence(double seconds) { return std::vector<float>(sampleCount(seconds), 0.0f); }

std::vector<float> scaledToPeak(std::vector<float> samples, double peakDb) {
    float peak = 0;
    for (const float v : samples) peak = std::max(peak, std::fabs(v));
    if (peak == 0) return samples;
    const float gain = static_cast<float>(std::pow(10.0, peakDb / 20) / peak);
    for (float& v : samples) v *= gain;
    return samples;
}

std::vector<float> mixedIn(std::vector<float> into, std::span<const float> sound, double atSeconds) {
    const std::size_t at = sampleCount(atSeconds);
    if (into.size() < at + sound.size()) into.resize(at + sound.size(), 0.0f);
    for (std::size_t i = 0; i < sound.size(); ++i) into[at + i] += sound[i];
    return into;
}

std::vector<float> joined(std::vector<float> a, std::span<const float> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<float> spokenWords(const std::filesystem::path& folder, const std::string& text) {
    const std::filesystem::path spoken = folder / "spoken.wav";
    const std::filesystem::path raw = folder / "spoken.f32";
    runChecked({"espeak-ng", "-v", "en", "-s", "150", "-w", spoken.string(), text});
    runChecked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", spoken.string(), "-af",
                "silenceremove=start_periods=1:start_threshold=0.01", "-ar", "16000", "-ac", "1", "-f", "f32le",
                raw.string()});
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("no samples in " + raw.string());
    std::vector<float> samples(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

}  // namespace pelora::testing
