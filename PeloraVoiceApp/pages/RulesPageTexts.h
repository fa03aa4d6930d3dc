#pragma once

#include <QString>

#include <optional>

// The rules page's texts that depend on this machine: the decision service's host and the
// folder of the key file.
namespace pelora::pages {

// The host part of the decision service's endpoint; none when none is configured.
std::optional<QString> decisionServiceHost();
// That host, or "未設定".
QString decisionServiceHostLabel();
// "Quillory MIRK 外部API (<host>) へのテキスト送信を許可する（オプトイン）"
QString optInLabel(const QString& host);
// The note under the opt-in toggles: where the text goes when sending is on, or, without a
// host, that nothing is sent.
QString onDeviceNote(const std::optional<QString>& host);
// The note under the key field, naming the folder of the private key file.
QString keyStorageNote();

// The toggle that lets the focused context (window title first) go to the service.
inline constexpr const char* focusedContextLabel = "ウィンドウタイトルとカーソル前後のテキスト文脈も外部APIへ送信する";
inline constexpr const char* keyFieldPlaceholder = "Quillory MIRK APIキー (キーリング保存)";
inline constexpr const char* keySaveFailedText = "APIキーを保存できませんでした";

}  // namespace pelora::pages
