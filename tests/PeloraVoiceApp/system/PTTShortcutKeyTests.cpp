#include "PeloraVoiceApp/system/PTTShortcutKey.h"

#include "engine/injection/ReinsertShortcutPreset.h"
#include "tests/support/KeyNameCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using pelora::PTTShortcutKey;
using pelora::ReinsertShortcutPreset;
namespace key = pelora::ptt_shortcut_key;
namespace preset = pelora::reinsert_shortcut_preset;
using pelora::testing::namesOtherDesktopsKeys;

struct Row {
    PTTShortcutKey key;
    const char* raw;
    const char* displayName;
    const char* badge;
    std::uint16_t keyCode;
    std::uint64_t flag;
    std::optional<std::string_view> xkbName;
};

const Row rows[] = {
    {PTTShortcutKey::rightOption, "right_option", "右 Alt (AltGr)", "右 Alt", 61, 0x80000, "RALT"},
    {PTTShortcutKey::fnKey, "fn_key", "Fn (🌐 地球儀キー)", "Fn", 63, 0x800000, std::nullopt},
    {PTTShortcutKey::rightCommand, "right_command", "右 Super", "右 Super", 54, 0x100000, "RWIN"},
    {PTTShortcutKey::leftOption, "left_option", "左 Alt", "左 Alt", 58, 0x80000, "LALT"},
    {PTTShortcutKey::rightControl, "right_control", "右 Ctrl", "右 Ctrl", 62, 0x40000, "RCTL"},
};

TEST(PTTShortcutKey, StoredValuesRoundTripAndMapToPhysicalKeys) {
    ASSERT_EQ(key::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(key::allCases[i], row.key) << row.raw;
        EXPECT_EQ(key::rawValue(row.key), row.raw);
        EXPECT_EQ(key::id(row.key), row.raw);
        EXPECT_EQ(key::fromRawValue(row.raw), row.key) << row.raw;
        EXPECT_EQ(key::displayName(row.key), row.displayName) << row.raw;
        EXPECT_EQ(key::shortBadge(row.key), row.badge) << row.raw;
        EXPECT_EQ(key::keyCode(row.key), row.keyCode) << row.raw;
        EXPECT_EQ(key::requiredFlag(row.key), row.flag) << row.raw;
        EXPECT_EQ(key::xkbKeyName(row.key), row.xkbName) << row.raw;
    }
}

TEST(PTTShortcutKey, OtherStringsDecodeToNothing) {
    for (const char* raw : {"", "Right_Option", "right_option ", "fn", "rightOption"})
        EXPECT_EQ(key::fromRawValue(raw), std::nullopt) << '"' << raw << '"';
}

// ---- the other desktop's key names, nowhere a user reads them ----

std::vector<std::string> everyKeyLabel() {
    std::vector<std::string> labels;
    for (PTTShortcutKey k : key::allCases) {
        labels.emplace_back(key::displayName(k));
        labels.emplace_back(key::shortBadge(k));
    }
    for (ReinsertShortcutPreset p : preset::allCases) {
        labels.emplace_back(preset::displayName(p));
        labels.emplace_back(preset::badgeLabel(p));
        for (std::string_view cap : preset::keycapTokens(p)) labels.emplace_back(cap);
    }
    return labels;
}

TEST(ShownKeyNames, NoLabelOfEitherTableNamesTheOtherDesktopsKeys) {
    for (const std::string& label : everyKeyLabel()) EXPECT_FALSE(namesOtherDesktopsKeys(label)) << label;
    // The check itself sees what it looks for.
    for (const char* old : {"右 Option (⌥ Right)", "右⌘", "⌃⇧P", "⌘⇧U (Command + Shift + U)", "右Option", "Command"})
        EXPECT_TRUE(namesOtherDesktopsKeys(old)) << old;
    // Other words that merely hold the names.
    for (const char* other : {"Options…", "Commander", "option_shift_v", "オプション", "右 Alt (AltGr)"})
        EXPECT_FALSE(namesOtherDesktopsKeys(other)) << other;
}

// The string literals of a C++ source, comments left out (enough of the language for our
// own sources: no raw strings there).
std::vector<std::string> stringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (source[i] == '\'') {
            const std::size_t close = source.find('\'', i + 1 + (source[i + 1] == '\\' ? 1 : 0) + 1);
            if (close == std::string::npos) break;
            i = close;
        } else if (source[i] == '"') {
            std::string literal;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) literal += source[i++];
                literal += source[i];
            }
            literals.push_back(literal);
        }
    }
    return literals;
}

// Every text the application and the engine show is a string literal of their sources.
TEST(ShownKeyNames, NoStringInTheApplicationOrTheEngineNamesTheOtherDesktopsKeys) {
    namespace fs = std::filesystem;
    std::size_t files = 0, literals = 0;
    for (const char* folder : {"PeloraVoiceApp", "engine"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(PELORA_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            ++files;
            for (const std::string& literal : stringLiterals(text.str())) {
                ++literals;
                EXPECT_FALSE(namesOtherDesktopsKeys(literal)) << entry.path().string() << ": \"" << literal << '"';
            }
        }
    }
    EXPECT_GT(files, 100u);
    EXPECT_GT(literals, 1000u);
    // The scanner finds literals past comments and character literals.
    EXPECT_EQ(stringLiterals("// \"a\"\nx = 'q'; y = '\\''; /* \"b\" */ s = \"c\\\"d\";"),
              std::vector<std::string>{"c\\\"d"});
}

// docs/linux-texts.md lists each key label that replaced the other desktop's (the Fn key
// keeps its names, the Shift cap and the letters are the same on both).
TEST(ShownKeyNames, TheLinuxTextsTableListsEveryKeyLabel) {
    std::ifstream in(std::filesystem::path(PELORA_SOURCE_DIR) / "docs" / "linux-texts.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    for (const std::string& label : everyKeyLabel()) {
        if (label == "⇧" || label.size() == 1 || label.starts_with("Fn")) continue;
        EXPECT_NE(text.str().find("\"" + label + "\""), std::string::npos) << label;
    }
}

}  // namespace
