// The settings document of the desktop application, as it is read from the user's disk.
// Contract: settings, or SettingsDecodingError; settings that were read are written again
// and read back equal. A document of an earlier vocabulary version gets the built-in
// vocabulary merged in, as loading does, and is then written as the current version: that
// document too reads back equal.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "PeloraVoiceApp/controller/settings/PersistedSettings.h"
#include "PeloraVoiceApp/controller/settings/VocabularyMerge.h"
#include "engine/japanese/JapaneseEmbeddingReranker.h"

namespace {

using pelora::PersistedSettings;

void checkRoundTrip(const PersistedSettings& settings) {
    if (!(PersistedSettings::fromJSON(settings.toJSON()) == settings)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PersistedSettings settings;
    try {
        settings = PersistedSettings::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const pelora::SettingsDecodingError&) {
        return 0;
    }
    checkRoundTrip(settings);
    if (!settings.vocabularySchemaVersion ||
        *settings.vocabularySchemaVersion < PersistedSettings::currentVocabularySchemaVersion) {
        settings.customVocabulary = pelora::mergeBuiltInVocabulary(std::move(settings.customVocabulary),
                                                                   pelora::JapaneseEmbeddingReranker::defaultVocabulary());
        settings.vocabularySchemaVersion = PersistedSettings::currentVocabularySchemaVersion;
        checkRoundTrip(settings);
    }
    return 0;
}
