#include "platform/text/LeadingMark.h"

#include <gtest/gtest.h>

#include <string>

namespace pelora::text {
namespace {

TEST(LeadingMarkTest, DropsTheMarkAnIconAlreadyShows) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"✅ Editor に直接挿入 (AX)", "Editor に直接挿入 (AX)"},
        {"📋 コピー済み (入力欄が見つかりません)", "コピー済み (入力欄が見つかりません)"},
        {"⏭ スキップ (重複挿入をスキップしました)", "スキップ (重複挿入をスキップしました)"},
        {"✓ 文字起こし完了", "文字起こし完了"},
        {"⚡ MIRK高確度自動補正完了", "MIRK高確度自動補正完了"},
        {"⚠️ 旧バージョン", "旧バージョン"},                      // with its variation selector
        {"\U0001F44D\U0001F3FD 了解", "了解"},                     // with a skin tone
        {"\U0001F468\u200D\U0001F4BB 作業中", "作業中"},           // pictographs joined by ZWJ
        {"✅\u3000全角の空白", "全角の空白"},                      // an ideographic space after it
        {"✅完了", "完了"},                                         // no blank after it
        {"✅  に直接挿入 (AX)", "に直接挿入 (AX)"},                 // an empty target's two blanks
        // Texts that open otherwise stay whole.
        {"AX挿入", "AX挿入"},
        {"※ 注意", "※ 注意"},
        {"【重要】", "【重要】"},
        {"→ 次へ", "→ 次へ"},
        {"12.3s", "12.3s"},
        {"", ""},
        // A mark alone is all there is to say.
        {"✅", "✅"},
        {"✅ ", "✅ "},
        // Not UTF-8 at its start: left as it is.
        {"\xff ✅ x", "\xff ✅ x"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(withoutLeadingMark(c.text)), c.shown) << c.text;
}

}  // namespace
}  // namespace pelora::text
