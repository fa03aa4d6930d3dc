#include "PeloraVoiceApp/hud/HUDPillText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <locale>
#include <string>

namespace {

// A decimal comma, as a German desktop would have, in the C++ global locale, Qt's default
// locale and the C library's numeric locale, which printf follows.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

class GermanLocale {
public:
    GermanLocale() : previousGlobal_(std::locale::global(std::locale(std::locale::classic(), new CommaDecimal))) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        previousNumeric_ = std::setlocale(LC_NUMERIC, nullptr);
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_NUMERIC, previousNumeric_.c_str());
        std::locale::global(previousGlobal_);
        QLocale::setDefault(previousQt_);  // the user's again for the tests after this one
    }
    bool active() const { return active_; }

private:
    std::locale previousGlobal_;
    QLocale previousQt_;
    std::string previousNumeric_;
    bool active_ = false;
};

TEST(HUDPillTextTest, NumbersNeverFollowTheDesktopLocale) {
    GermanLocale german;
    ASSERT_TRUE(german.active()) << "no de_DE.UTF-8 locale: scripts/setup.sh test makes it";
    struct Case {
        double seconds;
        const char* expected;
    };
    for (const Case& c : {Case{12.34, "12.3s"}, Case{0, "0.0s"}, Case{0.05, "0.1s"}, Case{59.96, "60.0s"},
                          Case{1234.5678, "1234.6s"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(HUDPillText::elapsed(c.seconds), c.expected);
    }
    struct LatencyCase {
        double latencyMs;
        double rtfx;
        const char* expected;
    };
    for (const LatencyCase& c : {LatencyCase{1234.4, 12.6, "1234ms · 13×"}, LatencyCase{0, 0, "0ms · 0×"},
                                 LatencyCase{99.6, 0.4, "100ms · 0×"}, LatencyCase{12345678, 1500.2, "12345678ms · 1500×"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(HUDPillText::latency(c.latencyMs, c.rtfx), c.expected);
    }
}

TEST(HUDPillTextTest, ResultLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"こんにちは", "こんにちは"},
        {"一行目\n二行目", "一行目 ↵ 二行目"},
        {"a\n\nb", "a ↵  ↵ b"},
        {"\n", "↵ 改行"},
        {"\n\n\r\n", "↵ 改行"},
        {"", "↵ 改行"},
        {" \t ", "↵ 改行"},
        {"\xE3\x80\x80", "↵ 改行"},      // ideographic space only
        {"\xE2\x80\xA8", "↵ 改行"},      // line separator only
        {"\xC2\xA0\n", "↵ 改行"},        // no-break space and a line feed
        {"\nx", " ↵ x"},
        {"x\xE3\x80\x80", "x\xE3\x80\x80"},  // text with trailing space is kept as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HUDPillText::resultLine(c.text), c.expected);
    }
}

TEST(HUDPillTextTest, TargetAndTooltip) {
    EXPECT_FALSE(HUDPillText::showsTarget(std::nullopt));
    EXPECT_FALSE(HUDPillText::showsTarget(std::string()));
    EXPECT_TRUE(HUDPillText::showsTarget(std::string("Editor")));
    EXPECT_EQ(HUDPillText::reinsertTooltip("Alt+Shift+V"), "現在フォーカスされている入力欄にもう一度挿入します (Alt+Shift+V)");
}

// The outcome beside its symbol carries no mark of its own: the symbol is the one mark.
TEST(HUDPillTextTest, OutcomeBesideTheSymbolHasNoMarkOfItsOwn) {
    struct Case {
        const char* summary;
        const char* shown;
    };
    const Case cases[] = {
        {"✅ Editor に直接挿入 (AX)", "Editor に直接挿入 (AX)"},
        {"📋 クリップボードにコピー完了", "クリップボードにコピー完了"},
        {"✓ 文字起こし完了", "文字起こし完了"},
        {"⏭ スキップ (重複挿入をスキップしました)", "スキップ (重複挿入をスキップしました)"},
        {"AX挿入", "AX挿入"},
    };
    for (const Case& c : cases) EXPECT_EQ(HUDPillText::outcomeBesideSymbol(c.summary), c.shown) << c.summary;
}

// What a screen reader is told of each state, on one line.
TEST(HUDPillTextTest, SpokenState) {
    const std::string longResult(300, 'a');
    struct Case {
        const char* what;
        HUDMode mode;
        std::string spoken;
    };
    const Case cases[] = {
        {"hidden", HUDMode(), ""},
        {"recording", HUDMode::Recording{12.34, 0.5f, "EG2", std::nullopt, false}, "録音中"},
        {"recording, empty target", HUDMode::Recording{1, 0.5f, "EG2", std::string(), false}, "録音中"},
        {"recording into a target, locked", HUDMode::Recording{1, 0.5f, "EG2", std::string("Editor"), true},
         "録音中 · 入力先: Editor · ハンズフリー"},
        {"transcribing", HUDMode::Transcribing{"EG2", std::nullopt}, "文字起こし中…"},
        {"transcribing into a target", HUDMode::Transcribing{"EG2", std::string("Editor")},
         "文字起こし中… · 入力先: Editor"},
        {"inserted", HUDMode::Completed{"今日は\n晴れ", 1234.4, 12.6, "✅ Editor に直接挿入 (AX)", true, "Alt+Shift+V"},
         "Editor に直接挿入 (AX) · 1234ms · 13× · 今日は ↵ 晴れ"},
        {"only line breaks", HUDMode::Completed{"\n\n", 10, 1, "📋 コピー済み (x)", false, "Alt+Shift+V"},
         "コピー済み (x) · 10ms · 1× · ↵ 改行"},
        {"a long result is cut", HUDMode::Completed{longResult, 10, 1, "✓ 文字起こし完了", false, "Alt+Shift+V"},
         "文字起こし完了 · 10ms · 1× · " + std::string(HUDPillText::spokenResultLength, 'a') + "…"},
        {"a result of exactly the length", HUDMode::Completed{longResult.substr(0, HUDPillText::spokenResultLength), 10,
                                                               1, "✓ 文字起こし完了", false, "Alt+Shift+V"},
         "文字起こし完了 · 10ms · 1× · " + std::string(HUDPillText::spokenResultLength, 'a')},
        {"a notice says why no text comes",
         HUDMode::Notice{"⏳ 前の音声を認識中です", "終わってから、もう一度キーを押して話してください"},
         "⏳ 前の音声を認識中です · 終わってから、もう一度キーを押して話してください"},
        {"a notice without detail", HUDMode::Notice{"🔇 音声が検出されませんでした", ""}, "🔇 音声が検出されませんでした"},
    };
    for (const Case& c : cases) EXPECT_EQ(HUDPillText::spokenState(c.mode), c.spoken) << c.what;
    // Cut between characters, never inside one.
    std::string kana;
    for (std::size_t i = 0; i < HUDPillText::spokenResultLength + 5; ++i) kana += "が";
    const std::string spoken = HUDPillText::spokenState(HUDMode::Completed{kana, 10, 1, "x", true, "k"});
    EXPECT_EQ(spoken, "x · 10ms · 1× · " + kana.substr(0, HUDPillText::spokenResultLength * 3) + "…");
}

} // namespace
