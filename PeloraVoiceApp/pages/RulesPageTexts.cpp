#include "PeloraVoiceApp/pages/RulesPageTexts.h"

#include "engine/japanese/HTTPMirkDecisionProvider.h"
#include "engine/japanese/MirkInputSecretStore.h"
#include "platform/secrets/SecretStore.h"

namespace pelora::pages {

namespace {

// "https://host[:port]/path" -> "host".
QString hostOf(const std::string& endpoint) {
    std::string_view rest = endpoint;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (rest.starts_with('[')) {  // a bracketed IPv6 address keeps its colons
        const auto close = rest.find(']');
        return QString::fromUtf8(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
    }
    rest = rest.substr(0, rest.rfind(':'));
    return QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
}

}  // namespace

std::optional<QString> decisionServiceHost() {
    const auto& endpoint = HTTPMirkDecisionProvider::shared().endpoint();
    if (!endpoint || endpoint->empty()) return std::nullopt;
    const QString host = hostOf(*endpoint);
    if (host.isEmpty()) return std::nullopt;
    return host;
}

QString decisionServiceHostLabel() { return decisionServiceHost().value_or(QString::fromUtf8("未設定")); }

QString optInLabel(const QString& host) {
    return QString::fromUtf8("Quillory MIRK 外部API (") + host +
           QString::fromUtf8(") へのテキスト送信を許可する（オプトイン）");
}

QString onDeviceNote(const std::optional<QString>& host) {
    // Without a host the client sends nothing, whatever the toggles say.
    if (!host)
        return QString::fromUtf8(
            "※ デフォルトでは完全オンデバイス（ローカル辞書）で処理されます。外部APIの送信先ホストが"
            "設定されていないため、認識テキストやカーソル前後の文脈が外部へ送信されることはありません。");
    // The focused context sent begins with the window's title (a mail's subject, a file's
    // name), so the note names it.
    return QString::fromUtf8(
               "※ デフォルトでは完全オンデバイス（ローカル辞書）で処理されます。外部送信をONにした場合のみ、"
               "認識テキスト（および許可時はウィンドウタイトルとカーソル前後の文脈）が ") +
           *host + QString::fromUtf8(" へ送信されます。");
}

QString keyStorageNote() {
    const auto folder = secrets::userConfigHome() / std::string(MirkInputSecretStore::appFolderName);
    return QString::fromUtf8(
               "キーリング (Secret Service: com.peloravoice.mirk-input-targeting) に保存されます。"
               "キーリングが動いていない環境では ") +
           QString::fromStdString(folder.string()) +
           QString::fromUtf8(
               " 内の本人だけが読めるファイルに保存されます。"
               "外部送信は上の「外部APIへのテキスト送信を許可する」をONにした場合のみ行われます。");
}

}  // namespace pelora::pages
