#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/speech/SpeechRecognition.h"

namespace pelora::testing {

// A recogniser as whisper is without speech detection: whatever it is given, noise
// included, it answers with a phrase it has learnt. It counts its analyses, so a test sees
// whether the samples reached it at all.
class StockPhraseRecognition final : public speech::SpeechRecognition {
public:
    static constexpr const char* phrase = "ご視聴ありがとうございました。";
    std::atomic<int> analyses{0};

    std::optional<std::string> supportedLocale(std::string_view) override { return "ja_JP"; }
    speech::AssetStatus assetStatus(const std::string&) override { return speech::AssetStatus::installed; }
    std::unique_ptr<speech::AssetInstallationRequest> assetInstallationRequest(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<speech::AudioInputFile> openAudioFile(const std::filesystem::path&) override {
        return std::make_unique<speech::AudioInputFile>();
    }
    std::unique_ptr<speech::AudioInputFile> openSamples(std::span<const float>) override {
        return std::make_unique<speech::AudioInputFile>();
    }
    std::unique_ptr<speech::SpeechAnalyzer> makeAnalyzer(const std::string&) override {
        return std::make_unique<Analyzer>(*this);
    }

private:
    struct Analyzer final : speech::SpeechAnalyzer {
        explicit Analyzer(StockPhraseRecognition& owner) : owner(owner) {}
        speech::ResultSequence& results() override { return sequence; }
        void start(speech::AudioInputFile&, bool finishAfterFile) override {
            ++owner.analyses;
            speech::SpeechTranscriptionResult result;
            result.runs = {{phrase, 0.9f, std::nullopt}};
            result.range = {0, 1};
            sequence.yield(result);
            if (finishAfterFile) sequence.finish();
        }
        StockPhraseRecognition& owner;
        speech::ResultSequence sequence;
    };
};

}  // namespace pelora::testing
