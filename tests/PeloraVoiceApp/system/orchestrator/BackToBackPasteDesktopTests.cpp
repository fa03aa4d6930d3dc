#include <gtest/gtest.h>

#include "tests/PeloraVoiceApp/system/orchestrator/OrchestratorDesktop.h"
#include "tests/support/TargetApplication.h"

using namespace orchestrator;
using pelora::testing::TargetApplication;
using pelora::testing::TempDir;

// With "copy to clipboard" off every paste promises to put back what the user had copied.
// Pasted into again before the first paste's restore is due (a reinsertion, an in-place
// correction), the target gets the text as asked, and the clipboard ends up holding what
// the user had copied, byte for byte, never the dictated text.
TEST(BackToBackPasteDesktopTest, APasteSoonAfterAPastePutsBackWhatTheUserHadCopied) {
    using Step = std::function<bool(Delivery&, const Snapshot&)>;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // for the Qt target, which the policy pastes into
        std::string field;
        Step first;
        std::chrono::milliseconds gap;  // from the first step's end to the second's start
        Step second;
        std::string fieldAfter;
        std::string type, bytes;  // what the user had copied
    };
    const Step dictation = [](Delivery& d, const Snapshot& target) {
        return d.insert("一つ目", target, true).isDirectInsert();
    };
    const Step reinsertion = [](Delivery& d, const Snapshot& target) {
        return d.insert("一つ目", target, true, /*allowDuplicates*/ true).isDirectInsert();
    };
    const std::vector<std::string> line = {"--focus", "line"};
    // A field the accessibility bus sees as read-only: only the keyboard replace, which
    // pastes over a selection, can correct it.
    const std::vector<std::string> keysOnly = {"--keys-only", "", "--focus", "keysonly"};
    const std::string copied = "以前のクリップボード";
    const Case cases[] = {
        {"a reinsertion 0.3 s after the dictation, an image copied", line, "line", dictation, 300ms, reinsertion,
         "一つ目一つ目", "image/png", pngImage()},
        {"two reinsertions 0.45 s apart", line, "line", reinsertion, 450ms, reinsertion, "一つ目一つ目", "UTF8_STRING",
         copied},
        {"an in-place correction right after its paste", keysOnly, "keysonly",
         [](Delivery& d, const Snapshot& target) { return d.insert("思考錯誤です", target, true).isDirectInsert(); },
         0ms, [](Delivery& d, const Snapshot& target) { return d.correct("思考錯誤です", "試行錯誤です", target, true); },
         "試行錯誤です", "UTF8_STRING", copied},
        {"the second paste 2 s after the first", line, "line", dictation, 2s, reinsertion, "一つ目一つ目",
         "UTF8_STRING", copied},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery delivery;
        auto app = TargetApplication::qt({c.arguments, {}, "slack"});
        app.activate();
        auto target = delivery.frontSnapshot(app.pid());
        auto owner = xclipOwn(dir, c.type, c.bytes);
        ASSERT_TRUE(clipboardHolds(c.type, c.bytes)) << "xclip offers what the user copied";
        ASSERT_TRUE(c.first(delivery, target));
        spinFor(c.gap);
        EXPECT_TRUE(c.second(delivery, target));
        EXPECT_TRUE(app.waitForField(c.field, c.fieldAfter)) << app.field(c.field);
        // Once no restore is left to run, nothing changes the clipboard any more.
        EXPECT_TRUE(spin([&] { return !delivery.paster->hasPendingClipboardRestore(); }, 60s));
        EXPECT_TRUE(clipboardHolds(c.type, c.bytes, 0ms))
            << "the clipboard's text: " << xclipRead("UTF8_STRING").value_or("(none)");
        EXPECT_EQ(app.field(c.field), c.fieldAfter);
    }
}
