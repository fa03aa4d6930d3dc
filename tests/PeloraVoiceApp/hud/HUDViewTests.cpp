#include "OffscreenApplication.h"
#include "PillPixels.h"
#include "TallLineFont.h"

#include "PeloraVoiceApp/hud/HUDFloatingView.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "PeloraVoiceApp/hud/HUDPillText.h"
#include "PeloraVoiceApp/hud/InstrumentCardModifier.h"
#include "PeloraVoiceApp/hud/OceanProcessingWaveView.h"
#include "PeloraVoiceApp/hud/OceanWaveformView.h"
#include "PeloraVoiceApp/hud/ShortcutKeycapBadge.h"
#include "PeloraVoiceApp/hud/SymbolIcon.h"
#include "PeloraVoiceApp/hud/UITheme.h"
#include "tests/support/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainter>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTextLayout>

#include <cmath>
#include <functional>
#include <set>

using namespace std::chrono_literals;

namespace {

using hud_pixels::colourDistance;

// Every glyph of `text` in `font` (with Qt's font fallback) is a real glyph, not the
// "missing" box.
bool drawsEveryCharacter(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs)
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

class HUDViewTest : public ::testing::Test {
protected:
    HUDViewTest() : panel((offscreenApplication(), scheduler)) {}

    // The pill's content as drawn (the panel's own shape is the desktop tests' business).
    QImage render() {
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        panel.floatingView()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    const HUDFloatingView::Layout& layout() { return panel.floatingView()->currentLayout(); }
    // The view less its outer padding: the room the capsule may take, its shadow drawn around.
    QRectF capsuleRoom() {
        const double margin = HUDFloatingView::outerPadding;
        return QRectF(panel.floatingView()->rect()).adjusted(margin, margin, -margin, -margin);
    }

    void record(std::optional<std::string> target = std::string("Editor"), bool locked = false) {
        panel.showRecording(1.25, 0.4f, "EG2", std::move(target), locked);
    }
    void complete(std::string text, bool direct = true) {
        panel.showCompleted(std::move(text), 1234.4, 12.6, "AX挿入", direct, "Alt+Shift+V");
    }

    // Every mode, with the longest texts each one shows: the capsule keeps its room, and
    // everything drawn on it stays on it.
    void expectEveryModeKeepsTheRoomForItsShadow() {
        struct Case {
            const char* name;
            std::function<void()> show;
        };
        const std::string longName = "とても長い名前のテキストエディタ Professional Edition 2024 (ベータ版)";
        const Case cases[] = {
            {"recording, locked, into a long-named target",
             [&] { panel.showRecording(3599.96, 0.9f, "EG2", longName, true); }},
            {"recording, nothing beside the meter", [&] { panel.showRecording(0.1, 0.1f, "EG2", std::nullopt, false); }},
            {"transcribing into a long-named target", [&] { panel.showTranscribing("EG2", longName); }},
            {"a long result with a long outcome",
             [&] {
                 panel.showCompleted(std::string(400, 'W') + "今日は", 123456.7, 1234.5,
                                     "✅ " + longName + " に挿入 (メニューペースト)", true, "Super+Shift+U");
             }},
            {"a short result on the clipboard",
             [&] { panel.showCompleted("\n", 80, 20, "📋 コピー済み (入力欄が見つかりません)", false, "Ctrl+Shift+P"); }},
            {"a notice with a long detail",
             [&] { panel.showNotice("⚠️ " + longName + " " + longName, std::string(200, 'y') + "/models"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.show();
            const HUDFloatingView::Layout& l = layout();
            const QRectF capsule = l.capsule;
            ASSERT_FALSE(capsule.isEmpty());
            EXPECT_TRUE(capsuleRoom().contains(capsule))
                << capsule.x() << "," << capsule.y() << " " << capsule.width() << " x " << capsule.height();
            for (const QRectF& part : {l.light, l.time, l.target, l.handsFree, l.meter, l.wave, l.title, l.targetLine,
                                       l.symbol, l.summary, l.latency, l.result, l.reinsert, l.close, l.detail}) {
                if (!part.isEmpty()) {
                    EXPECT_TRUE(capsule.contains(part)) << part.x() << "," << part.y() << " " << part.width()
                                                        << " x " << part.height() << " outside the capsule";
                }
            }
            panel.hideHUD();
        }
    }

    ManualMainThreadScheduler scheduler;
    HUDPanel panel;
};

TEST_F(HUDViewTest, RecordingShowsTimeTargetOnlyWhenNamedAndBadgeOnlyWhenLocked) {
    struct Case {
        const char* name;
        std::optional<std::string> target;
        bool locked;
        bool showsTarget;
    };
    const Case cases[] = {
        {"no target", std::nullopt, false, false},
        {"empty name counts as none", std::string(), false, false},
        {"named target", std::string("テキストエディタ"), false, true},
        {"locked hands-free", std::string("Editor"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record(c.target, c.locked);
        EXPECT_EQ(layout().timeText, QStringLiteral("1.2s"));  // 1.25 is exact; "%.1f" rounds half to even
        EXPECT_EQ(!layout().target.isEmpty(), c.showsTarget);
        EXPECT_EQ(!layout().handsFree.isEmpty(), c.locked);
        EXPECT_FALSE(layout().meter.isEmpty());
        EXPECT_TRUE(panel.floatingView()->meter()->isVisibleTo(&panel));
        EXPECT_FALSE(panel.floatingView()->processingWave()->isVisibleTo(&panel));
        // The capsule fits inside the panel's 8-pixel padding.
        EXPECT_TRUE(capsuleRoom().contains(layout().capsule)) << layout().capsule.width();
        panel.hideHUD();
    }
}

TEST_F(HUDViewTest, ResultLineIsOneLineCutAtTheTailWithin230) {
    struct Case {
        const char* name;
        std::string text;
        QString shown;  // empty: only check the cut
    };
    const Case cases[] = {
        {"only line breaks", "\n\n", QStringLiteral("↵ 改行")},
        {"two lines", "一行目\n二行目", QStringLiteral("一行目 ↵ 二行目")},
        {"very long", std::string(300, 'x') + "終わり", QString()},
        {"very long Japanese", "今日はとても良い天気なので散歩に出かけてから図書館で本を読んで夕方に帰ってきました", QString()},
        {"an hour's transcript", [] {
             std::string text;
             for (int i = 0; i < 700; ++i) text += "今日は晴れています。\n明日も試行錯誤しながら進めます。";
             return text;
         }(), QString()},
        {"thin glyphs and emoji for pages", [] {
             std::string text;
             for (int i = 0; i < 3000; ++i) text += i % 7 ? "il.|" : "😀";
             return text;
         }(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        complete(c.text);
        const QFontMetricsF metrics(HUDFloatingView::resultFont());
        EXPECT_LE(metrics.horizontalAdvance(layout().resultText), 230.0);
        EXPECT_LE(layout().result.width(), 230.0);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(layout().resultText, c.shown);
        } else {
            EXPECT_TRUE(layout().resultText.endsWith(QChar(0x2026))) << layout().resultText.toStdString();
            EXPECT_GT(metrics.horizontalAdvance(layout().resultText), 200.0);
            // The same cut as the whole line's.
            EXPECT_EQ(layout().resultText, metrics.elidedText(QString::fromStdString(HUDPillText::resultLine(c.text)),
                                                              Qt::ElideRight, 230));
        }
        EXPECT_TRUE(capsuleRoom().contains(layout().capsule))
            << layout().capsule.width() << " x " << layout().capsule.height();
    }
}

TEST_F(HUDViewTest, ResultShowsItsOutcomeFiguresReinsertBadgeAndTooltip) {
    struct Case {
        bool direct;
        const char* symbol;
        QColor colour;
    };
    for (const Case& c : {Case{true, "checkmark.circle.fill", UITheme::Ocean::success},
                          Case{false, "doc.on.clipboard.fill", UITheme::Ocean::cyan}}) {
        SCOPED_TRACE(c.symbol);
        complete("テスト", c.direct);
        EXPECT_EQ(layout().symbolName, QString::fromLatin1(c.symbol));
        EXPECT_EQ(layout().outcomeColour, c.colour);
        EXPECT_EQ(layout().borderSelected, c.direct);
        EXPECT_EQ(layout().latencyText, QStringLiteral("1234ms · 13×"));
        EXPECT_EQ(layout().reinsertText, QStringLiteral("再挿入 Alt+Shift+V"));
        EXPECT_EQ(layout().tooltip, QStringLiteral("現在フォーカスされている入力欄にもう一度挿入します (Alt+Shift+V)"));
    }
}

// The symbol is the outcome's one mark: the outcome's own "✅" or "📋" is not drawn beside it.
TEST_F(HUDViewTest, TheResultShowsOneMark) {
    struct Case {
        const char* summary;
        bool direct;
        const char* drawn;
    };
    const Case cases[] = {
        {"✅ Editor に直接挿入 (AX)", true, "Editor に直接挿入 (AX)"},
        {"📋 クリップボードにコピー完了", false, "クリップボードにコピー完了"},
        {"⏭ スキップ (重複挿入をスキップしました)", false, "スキップ (重複挿入をスキップしました)"},
        {"AX挿入", true, "AX挿入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        panel.showCompleted("テスト", 1234.4, 12.6, c.summary, c.direct, "Alt+Shift+V");
        // Whole, or cut at the tail where the pill has no room for all of it (never the head).
        const QString drawn = QString::fromUtf8(c.drawn);
        if (layout().summaryText != drawn) {
            EXPECT_TRUE(layout().summaryText.endsWith(QChar(0x2026))) << layout().summaryText.toStdString();
            EXPECT_TRUE(drawn.startsWith(layout().summaryText.chopped(1))) << layout().summaryText.toStdString();
            EXPECT_GE(layout().summaryText.size() * 3, drawn.size() * 2) << layout().summaryText.toStdString();
        }
        EXPECT_FALSE(layout().symbolName.isEmpty());
        EXPECT_NEAR(layout().summary.width(),
                    QFontMetricsF(UITheme::roundedFont(10.5, QFont::Bold)).horizontalAdvance(layout().summaryText), 0.5);
    }
}

TEST_F(HUDViewTest, TranscribingShowsTheWaveAndTheTargetLine) {
    panel.showTranscribing("EG2", std::string("メモ帳"));
    EXPECT_FALSE(layout().wave.isEmpty());
    EXPECT_EQ(layout().targetText, QStringLiteral("入力先: メモ帳"));
    EXPECT_TRUE(panel.floatingView()->processingWave()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.floatingView()->meter()->isVisibleTo(&panel));
    panel.showTranscribing("EG2", std::string());
    EXPECT_TRUE(layout().targetLine.isEmpty());
}

TEST_F(HUDViewTest, ANoticeShowsItsTitleAndItsDetailCutToThePill) {
    const std::string folders = "EG2モデルが見つかりません: " + std::string(40, 'x') + "/PeloraVoice2/models, " +
                                std::string(40, 'y') + "/ai.mosvik.eg2demo/models";
    panel.showNotice("⚠️ 英語モデル (EG2) が見つかりません", folders);
    EXPECT_EQ(layout().titleText, QStringLiteral("⚠️ 英語モデル (EG2) が見つかりません"));
    EXPECT_FALSE(layout().title.isEmpty());
    EXPECT_FALSE(layout().detail.isEmpty());
    EXPECT_LE(layout().detail.width(), HUDFloatingView::noticeMaxWidth);
    EXPECT_TRUE(layout().detailText.startsWith(QStringLiteral("EG2モデル"))) << layout().detailText.toStdString();
    EXPECT_TRUE(layout().detailText.endsWith(QStringLiteral("/models"))) << "cut in the middle, the end kept";
    EXPECT_TRUE(capsuleRoom().contains(layout().capsule));
    EXPECT_FALSE(panel.floatingView()->meter()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.floatingView()->processingWave()->isVisibleTo(&panel));
    panel.showNotice("⏱ 短すぎて聞き取れませんでした", "");
    EXPECT_TRUE(layout().detail.isEmpty());
}

TEST_F(HUDViewTest, JapaneseTextsHaveRealGlyphs) {
    const struct {
        QFont font;
        QString text;
    } texts[] = {
        {UITheme::roundedFont(12, QFont::DemiBold), QStringLiteral("文字起こし中…")},
        {UITheme::roundedFont(10, QFont::Medium), QStringLiteral("入力先: テキストエディタ")},
        {UITheme::roundedFont(10, QFont::Bold), QStringLiteral("ハンズフリー")},
        {HUDFloatingView::resultFont(), QStringLiteral("↵ 改行")},
        {HUDFloatingView::resultFont(), QStringLiteral("一行目 ↵ 二行目…")},
        {UITheme::roundedFont(11, QFont::Bold), QStringLiteral("再挿入 Alt+Shift+V")},
        {UITheme::monospacedFont(10, QFont::DemiBold), QStringLiteral("1234ms · 13×")},
        {UITheme::roundedFont(10.5, QFont::Bold), QStringLiteral("AX挿入")},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text.toStdString());
        EXPECT_TRUE(drawsEveryCharacter(t.font, t.text));
    }
}

// The capsule keeps the view's outer padding on every side: its shadow is drawn there.
TEST_F(HUDViewTest, EveryModeKeepsTheRoomForItsShadow) { expectEveryModeKeepsTheRoomForItsShadow(); }

// So it does with a font whose line is two em or more (as in some Arabic, Myanmar and
// Tibetan families): the lines close up rather than push the capsule into the shadow.
TEST_F(HUDViewTest, AFontWithATallLineKeepsTheRoomForTheShadowToo) {
    const QString tallFamily = QString::fromLatin1(hud_fonts::TallLineFont::family);
    {
        hud_fonts::TallLineFont tall(2.5);
        ASSERT_TRUE(tall.loaded());
        for (const QFont& pill : {HUDFloatingView::resultFont(), UITheme::monospacedFont(10)}) {
            ASSERT_EQ(QFontInfo(pill).family(), tallFamily);
            ASSERT_GE(QFontMetricsF(pill).height(), 2 * QFontInfo(pill).pixelSize());
        }
        expectEveryModeKeepsTheRoomForItsShadow();
    }
    EXPECT_NE(QFontInfo(HUDFloatingView::resultFont()).family(), tallFamily);
}

// A font sized in pixels is drawn at that many pixels whatever its family, and so are the
// glyphs a fallback family draws for it (the Japanese ones beside a Latin font). Qt may draw
// a fractional size at a whole pixel.
TEST_F(HUDViewTest, FontsAreSizedInPixels) {
    struct Case {
        const char* name;
        QFont font;
        double pixels;
    };
    const Case cases[] = {
        {"time", HUDFloatingView::timeFont(), 13},
        {"outcome", UITheme::roundedFont(10.5, QFont::Bold), 10.5},
        {"result", HUDFloatingView::resultFont(), 12.5},
        {"figures", UITheme::monospacedFont(10, QFont::DemiBold), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(QFontInfo(c.font).pixelSize(), c.pixels, 0.51);
        QTextLayout text(QStringLiteral("1234ms 12.3s 今日は晴れ"), c.font);
        text.beginLayout();
        text.createLine();
        text.endLayout();
        const QList<QGlyphRun> runs = text.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun& run : runs)
            EXPECT_NEAR(run.rawFont().pixelSize(), c.pixels, 0.51) << run.rawFont().familyName().toStdString();
    }
}

TEST_F(HUDViewTest, PaintsTheLightInItsColourAndTheOutcomeSymbol) {
    struct Case {
        const char* name;
        bool locked;
        QColor light;
    };
    for (const Case& c : {Case{"recording", false, UITheme::Ocean::accent}, Case{"locked", true, UITheme::Ocean::cyan}}) {
        SCOPED_TRACE(c.name);
        record(std::nullopt, c.locked);
        const QImage image = render();
        const QPoint centre = layout().light.center().toPoint();
        EXPECT_LE(colourDistance(image.pixelColor(centre), c.light), 2);
        // Beside the capsule, nothing of the pill is drawn.
        EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::magenta));
    }
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "pasteboard");
        complete("x", direct);
        const QImage image = render();
        // The symbol's solid body (what its own picture covers wholly) is in the outcome's
        // colour, and nothing in its square is in the other outcome's.
        const QRect symbol = layout().symbol.toAlignedRect();
        const QColor expected = direct ? UITheme::Ocean::success : UITheme::Ocean::cyan;
        const QColor other = direct ? UITheme::Ocean::cyan : UITheme::Ocean::success;
        const int body = hud_pixels::solidPixels(SymbolIcon::image(layout().symbolName, layout().symbol.width(), Qt::white));
        ASSERT_GT(body, 40);
        EXPECT_GE(hud_pixels::pixelsPaintedIn(image, symbol, expected), body / 2) << "of " << body;
        EXPECT_EQ(hud_pixels::pixelsPaintedIn(image, symbol, other), 0);
    }
}

TEST_F(HUDViewTest, ButtonsOnlyWorkInCompletedAndCallTheirCallbacksOnce) {
    int reinserts = 0;
    panel.stateModel().onReinsertRequested = [&] { ++reinserts; };
    auto click = [&](QPointF at) {
        QWidget* view = panel.floatingView();
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view, &press);
        QCoreApplication::sendEvent(view, &release);
    };
    complete("x");
    const QPointF reinsert = layout().reinsert.center();
    const QPointF close = layout().close.center();
    click(reinsert);
    EXPECT_EQ(reinserts, 1);
    EXPECT_FALSE(panel.stateModel().mode().isHidden());
    click(layout().capsule.topLeft() + QPointF(20, 5));  // not on a button
    EXPECT_EQ(reinserts, 1);
    click(close);
    EXPECT_TRUE(panel.stateModel().mode().isHidden());
    EXPECT_TRUE(panel.ignoresMouseEvents());
    record();
    click(reinsert);
    EXPECT_EQ(reinserts, 1);
}

TEST(OceanWaveformViewTest, TwelveLevelsFromOneLevel) {
    offscreenApplication();
    struct Case {
        const char* name;
        float level;
        bool recording;
        bool locked;
        float first;
        float middle;  // the fifth weight is 1.0
    };
    const Case cases[] = {
        {"recording at 0.5", 0.5f, true, false, 0.175f, 0.5f},
        {"not recording", 0.9f, false, false, 0.1f, 0.1f},
        {"locked lifts every bar", 0.5f, true, true, 0.235f, 0.56f},
        {"locked, not recording", 0.5f, false, true, 0.1f, 0.14f},
        {"loud clamps to 1", 5.0f, true, false, 0.35f, 1.0f},
        {"silence floors at 0.1", 0.0f, true, false, 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto levels = OceanWaveformView::levelsFor(c.level, c.recording, c.locked);
        ASSERT_EQ(levels.size(), 12u);
        EXPECT_NEAR(levels[0], c.first, 1e-6);
        EXPECT_NEAR(levels[4], c.middle, 1e-6);
        for (float v : levels) {
            EXPECT_GE(v, 0.1f);
            EXPECT_LE(v, 1.0f);
        }
    }
    OceanWaveformView view(0.5f, true, false);
    EXPECT_EQ(view.levels().size(), 12u);
    EXPECT_EQ(view.barWidth(), 3.0);
    EXPECT_EQ(view.spacing(), 2.5);
    EXPECT_EQ(view.maxHeight(), 26.0);
}

TEST(OceanWaveformViewTest, BarHeights) {
    struct Case {
        const char* name;
        std::size_t index, count;
        float level;
        double maxHeight, expected;
    };
    const Case cases[] = {
        {"level 0 still 4 high", 7, 16, 0.0f, 24, 4},
        {"floor of 0.1 before the minimum", 7, 16, 0.1f, 100, 0.1 * 100 * (1 - 0.35 * 0.5 / 8)},
        {"one bar has factor 1", 0, 1, 1.0f, 24, 24},
        {"outermost of 16", 0, 16, 1.0f, 24, 24 * (1 - 0.35 * 7.5 / 8)},
        {"last of 16 mirrors the first", 15, 16, 1.0f, 24, 24 * (1 - 0.35 * 7.5 / 8)},
        {"middle of 16", 8, 16, 1.0f, 24, 24 * (1 - 0.35 * 0.5 / 8)},
        {"above 1 clamps", 8, 16, 3.0f, 24, 24 * (1 - 0.35 * 0.5 / 8)},
        {"two bars", 1, 2, 1.0f, 20, 20 * (1 - 0.35 * 0.5 / 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(OceanWaveformView::barHeight(c.index, c.count, c.level, c.maxHeight), c.expected, 1e-5);
    }
    // With 16 bars the outermost reach about two thirds of the middle ones.
    EXPECT_NEAR(OceanWaveformView::barHeight(0, 16, 1, 24) / OceanWaveformView::barHeight(7, 16, 1, 24), 0.687, 0.01);
}

// A change of levels eases out (not a jump) and arrives; nobody watching means no ease,
// and hiding a running ease lands it at once with no frames left to come.
TEST(OceanWaveformViewTest, LevelsEaseOutAndArriveOrJumpWhenHidden) {
    offscreenApplication();
    QWidget window;
    const std::vector<float> quiet(16, 0.1f), loud(16, 0.9f);
    auto* meter = new OceanWaveformView(quiet, 3, 2.5, 24, &window);
    auto settle = [&] {
        QElapsedTimer clock;
        clock.start();
        while (meter->isEasing() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    meter->setLevels(loud);  // not shown yet
    EXPECT_EQ(meter->shownLevels(), loud);
    EXPECT_FALSE(meter->isEasing());

    window.show();
    meter->setLevels(quiet);
    EXPECT_TRUE(meter->isEasing());
    EXPECT_EQ(meter->shownLevels(), loud);  // starts where it was
    settle();
    EXPECT_FALSE(meter->isEasing());
    EXPECT_EQ(meter->shownLevels(), quiet);

    // Updates faster than the ease: each starts where the last had got to, never beyond.
    for (int i = 0; i < 5; ++i) {
        meter->setLevels(i % 2 ? quiet : loud);
        for (float v : meter->shownLevels()) {
            EXPECT_GE(v, 0.1f - 1e-6f);
            EXPECT_LE(v, 0.9f + 1e-6f);
        }
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_EQ(meter->shownLevels(), loud);

    meter->setLevels(quiet);
    window.hide();
    EXPECT_FALSE(meter->isEasing());
    EXPECT_EQ(meter->shownLevels(), quiet);
}

// The wave is drawn from frames of its cycle: the frame for a time repeats every cycle,
// and what the view paints is the wave of its frame's time.
TEST(OceanProcessingWaveViewTest, DrawsTheFrameOfItsCycle) {
    offscreenApplication();
    const double cycle = OceanProcessingWaveView::cycleSeconds();
    std::set<int> seen;
    for (int k = 0; k < 400; ++k) {
        const double t = 1000 + cycle * k / 400;
        const int frame = OceanProcessingWaveView::frameAt(t);
        ASSERT_GE(frame, 0);
        ASSERT_LT(frame, OceanProcessingWaveView::framesPerCycle);
        EXPECT_EQ(OceanProcessingWaveView::frameAt(t + 7 * cycle), frame);
        seen.insert(frame);
    }
    EXPECT_EQ(int(seen.size()), OceanProcessingWaveView::framesPerCycle);
    EXPECT_GE(OceanProcessingWaveView::framesPerCycle / cycle, 29.0);  // 30 frames a second of motion
    EXPECT_EQ(OceanProcessingWaveView::frameAt(-cycle / 2), OceanProcessingWaveView::frameAt(cycle / 2));

    OceanProcessingWaveView wave;
    const QSize size = OceanProcessingWaveView::canvasSize;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int before = OceanProcessingWaveView::frameAt(OceanProcessingWaveView::timelineSeconds());
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        wave.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        if (OceanProcessingWaveView::frameAt(OceanProcessingWaveView::timelineSeconds()) != before)
            continue;  // the frame moved on while drawing
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            OceanProcessingWaveView::paintWave(painter, QRectF(QPointF(), QSizeF(size)),
                                               before * cycle / OceanProcessingWaveView::framesPerCycle);
        }
        int differing = 0, ink = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                differing += colourDistance(drawn.pixelColor(x, y), expected.pixelColor(x, y)) > 8 ? 1 : 0;
                ink += qAlpha(drawn.pixel(x, y)) > 128 ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(ink, 56);  // a stroke across the whole width
        return;
    }
    FAIL() << "the wave's frame kept moving while it was drawn";
}

TEST(OceanProcessingWaveViewTest, AnimatesOnlyWhileVisibleAndStaysInsideItsCanvas) {
    offscreenApplication();
    QWidget window;
    auto* wave = new OceanProcessingWaveView(&window);
    EXPECT_EQ(wave->size(), QSize(56, 20));
    EXPECT_EQ(wave->phase(), 0.0);
    EXPECT_FALSE(wave->isAnimating());
    window.show();
    EXPECT_TRUE(wave->isAnimating());
    EXPECT_GE(OceanProcessingWaveView::frameIntervalMs, 1000 / 30);
    window.hide();
    EXPECT_FALSE(wave->isAnimating());
    for (double t : {0.0, 0.37, 123456.789})
        for (int x = 0; x <= 56; ++x) {
            const double y = OceanProcessingWaveView::waveY(x, 56, 20, t);
            EXPECT_GE(y, 10 - 7.2 - 1e-9);
            EXPECT_LE(y, 10 + 7.2 + 1e-9);
        }
    // The amplitude falls to zero at both ends.
    EXPECT_NEAR(OceanProcessingWaveView::waveY(0, 56, 20, 1.0), 10, 1e-9);
    EXPECT_NEAR(OceanProcessingWaveView::waveY(56, 56, 20, 1.0), 10, 1e-9);
}

TEST(ShortcutKeycapBadgeTest, TokensAreJoinedWithSingleSpaces) {
    offscreenApplication();
    ShortcutKeycapBadge badge(QStringList{QStringLiteral("Alt"), QStringLiteral("⇧"), QStringLiteral("V")}, true);
    EXPECT_EQ(badge.text(), QStringLiteral("Alt ⇧ V"));
    EXPECT_TRUE(badge.isHighlighted());
    EXPECT_GT(badge.sizeHint().width(), 14);
}

TEST(InstrumentCardTest, PadsItsContentBySixteen) {
    offscreenApplication();
    auto* label = new QLabel(QStringLiteral("設定"));
    std::unique_ptr<InstrumentCardModifier> card(instrumentCard(label, true));
    card->resize(200, 100);
    card->show();
    EXPECT_EQ(label->parentWidget(), card.get());
    EXPECT_EQ(label->geometry().topLeft(), QPoint(16, 16));
    EXPECT_TRUE(card->isHighlighted());
}

TEST(SymbolIconTest, EverySymbolOfThePillExistsAndDrawsInItsColour) {
    offscreenApplication();
    for (const char* name : {"arrow.right.circle.fill", "checkmark.circle.fill", "doc.on.clipboard.fill",
                             "arrow.uturn.forward.circle.fill", "xmark"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SymbolIcon::exists(QString::fromLatin1(name)));
        const QImage image = SymbolIcon::image(QString::fromLatin1(name), 24, Qt::red);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb());
                }
            }
        EXPECT_GT(inked, 40);
    }
    EXPECT_FALSE(SymbolIcon::exists(QStringLiteral("no.such.symbol")));
}

} // namespace
