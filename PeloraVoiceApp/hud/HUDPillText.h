#pragma once
#include "PeloraVoiceApp/hud/HUDMode.h"

#include <cstddef>
#include <optional>
#include <string>

// The pill's texts, byte for byte, and their number formats, which never follow the
// desktop's locale (a German desktop still reads "12.3s").
namespace HUDPillText {

inline constexpr const char* transcribing = "文字起こし中…";
inline constexpr const char* targetPrefix = "入力先: ";
inline constexpr const char* handsFreeBadge = "ハンズフリー";
inline constexpr const char* emptyResult = "↵ 改行";
inline constexpr const char* lineBreakMark = " ↵ ";
inline constexpr const char* reinsertPrefix = "再挿入 ";
// Names a screen reader gives what the pill shows without words: the recording state and
// the close button's cross.
inline constexpr const char* recordingName = "録音中";
inline constexpr const char* closeButtonName = "閉じる";
// The longest result a screen reader is given, in user-perceived characters.
inline constexpr std::size_t spokenResultLength = 200;

// "%.1fs": 12.34 → "12.3s".
std::string elapsed(double seconds);
// "%.0fms · %.0f×": 1234.4 and 12.6 → "1234ms · 13×".
std::string latency(double latencyMs, double rtfx);
// The result on one line: "↵ 改行" when only white space, else every line feed as " ↵ ".
std::string resultLine(const std::string& text);
// The reinsert button's help text.
std::string reinsertTooltip(const std::string& reinsertBadge);
// A target name worth showing: present and not empty.
bool showsTarget(const std::optional<std::string>& targetAppName);
// The outcome as drawn beside its symbol: without a mark of its own in front ("✅ ",
// "📋 "), since the symbol already is that mark.
std::string outcomeBesideSymbol(const std::string& outcomeSummary);
// What a screen reader is told the pill shows, on one line: the state with its target and
// hands-free lock; the outcome, its figures and the result (its first
// `spokenResultLength` characters); nothing while hidden. The recording time is left out:
// it changes ten times a second.
std::string spokenState(const HUDMode& mode);

} // namespace HUDPillText
