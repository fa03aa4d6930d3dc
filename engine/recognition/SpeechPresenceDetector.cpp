#include "engine/recognition/SpeechPresenceDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace pelora {

namespace {

// A second-order Butterworth high-pass at 100 Hz: below the lowest voice, above mains hum
// and the rumble of a desk.
class HighPass {
public:
    HighPass() {
        constexpr double cutoff = 100;
        const double w0 = 2 * std::numbers::pi * cutoff / SpeechPresenceDetector::sampleRate;
        const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
        const double cosine = std::cos(w0);
        const double a0 = 1 + alpha;
        b0_ = (1 + cosine) / 2 / a0;
        b1_ = -(1 + cosine) / a0;
        b2_ = b0_;
        a1_ = -2 * cosine / a0;
        a2_ = (1 - alpha) / a0;
    }

    double operator()(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double z1_ = 0, z2_ = 0;
};

double levelDb(double meanSquare) {
    if (!(meanSquare > 0)) return SpeechPresenceDetector::lowestLevelDb;
    return std::max(10 * std::log10(meanSquare), SpeechPresenceDetector::lowestLevelDb);
}

// A run of exact zeros this long (1 ms) is digital silence: a microphone's own noise,
// however low, is never zero for so long.
constexpr std::size_t kDigitalSilenceRun = 16;

struct Frame {
    double levelDb;
    // Part of the frame is digital silence (a stream starting or ending inside it): its
    // level says nothing about the noise floor.
    bool touchesDigitalSilence;
};

// RMS level of each 20 ms frame after the high-pass; a last partial frame counts when it
// holds at least half a frame.
std::vector<Frame> frames(std::span<const float> samples) {
    using D = SpeechPresenceDetector;
    std::vector<Frame> frames;
    frames.reserve(samples.size() / D::frameSamples + 1);
    if (samples.empty()) return frames;
    HighPass filter;
    // Starting from the first sample's value, a DC offset is no step the filter rings on.
    const double first = std::isfinite(samples.front()) ? samples.front() : 0.0;
    double sum = 0;
    std::size_t inFrame = 0;
    std::size_t zeros = 0;
    bool silent = false;
    const auto close = [&] {
        frames.push_back({levelDb(sum / static_cast<double>(inFrame)), silent});
        sum = 0;
        inFrame = 0;
        silent = zeros >= kDigitalSilenceRun;  // a run going on into the next frame
    };
    for (const float sample : samples) {
        zeros = sample == 0.0f ? zeros + 1 : 0;
        if (zeros >= kDigitalSilenceRun) silent = true;
        const double x = std::isfinite(sample) ? sample - first : 0.0;
        const double y = filter(x);
        sum += y * y;
        if (++inFrame == D::frameSamples) close();
    }
    if (inFrame >= D::frameSamples / 2) close();
    return frames;
}

}  // namespace

SpeechPresenceDetector::Decision SpeechPresenceDetector::detect(std::span<const float> samples) {
    const std::vector<Frame> levels = frames(samples);

    // The floor: the quietest stretch of frames that are not digital silence, its levels
    // averaged in dB. Frames only partly silent take part only when there is nothing else.
    std::vector<double> audible;
    std::vector<double> partlySilent;
    for (const Frame& frame : levels) {
        if (frame.levelDb <= digitalSilenceDb) continue;
        (frame.touchesDigitalSilence ? partlySilent : audible).push_back(frame.levelDb);
    }
    Decision decision;
    if (audible.empty()) audible = std::move(partlySilent);
    if (audible.empty()) return decision;
    const std::size_t stretch = std::min(floorFrames, audible.size());
    double windowSum = 0;
    for (std::size_t i = 0; i < stretch; ++i) windowSum += audible[i];
    double floor = windowSum / static_cast<double>(stretch);
    for (std::size_t i = stretch; i < audible.size(); ++i) {
        windowSum += audible[i] - audible[i - stretch];
        floor = std::min(floor, windowSum / static_cast<double>(stretch));
    }
    decision.noiseFloorDb = floor;

    const double soundLevel = std::max(floor + soundAboveFloorDb, quietestSoundDb);
    std::size_t soundFrames = 0;
    std::size_t run = 0;
    std::size_t longestRun = 0;
    for (const Frame& frame : levels) {
        if (frame.levelDb >= soundLevel) {
            ++soundFrames;
            longestRun = std::max(longestRun, ++run);
        } else {
            run = 0;
        }
    }
    decision.soundSeconds = static_cast<double>(soundFrames * frameSamples) / sampleRate;
    decision.speechPresent = longestRun >= shortestSpeechFrames;
    return decision;
}

}  // namespace pelora
