#include "PeloraVoiceApp/system/PTTShortcutKey.h"

#include "engine/injection/ModifierKey.h"

#include <string>

namespace pelora::ptt_shortcut_key {

namespace {

struct Row {
    PTTShortcutKey key;
    std::string_view raw;
    // The key's side and modifier; none for the Fn key, which has names of its own.
    std::string_view side;
    std::optional<ModifierKey> modifier;
    // What many layouts print on the same key instead.
    std::string_view alsoLabelled;
    std::uint16_t keyCode;
    std::uint64_t requiredFlag;
    std::optional<std::string_view> xkbKeyName;
};

const Row& row(PTTShortcutKey key) {
    static const std::array<Row, 5> rows{{
        {PTTShortcutKey::rightOption, "right_option", "右", ModifierKey::alt, "AltGr", 61, 0x80000, "RALT"},
        {PTTShortcutKey::fnKey, "fn_key", "", std::nullopt, "", 63, 0x800000, std::nullopt},
        {PTTShortcutKey::rightCommand, "right_command", "右", ModifierKey::super, "", 54, 0x100000, "RWIN"},
        {PTTShortcutKey::leftOption, "left_option", "左", ModifierKey::alt, "", 58, 0x80000, "LALT"},
        {PTTShortcutKey::rightControl, "right_control", "右", ModifierKey::control, "", 62, 0x40000, "RCTL"},
    }};
    return rows[static_cast<std::size_t>(key)];
}

struct Labels {
    std::string displayName;  // "右 Alt (AltGr)"
    std::string shortBadge;   // "右 Alt"
};

// Made once from the modifier key names, so that a key has one name wherever it shows.
const Labels& labels(PTTShortcutKey key) {
    static const std::array<Labels, allCases.size()> all = [] {
        std::array<Labels, allCases.size()> made;
        for (PTTShortcutKey each : allCases) {
            const Row& r = row(each);
            Labels& l = made[static_cast<std::size_t>(each)];
            if (!r.modifier) {
                l = {"Fn (🌐 地球儀キー)", "Fn"};
                continue;
            }
            l.shortBadge = std::string(r.side) + " " + std::string(modifier_key::name(*r.modifier));
            l.displayName = l.shortBadge;
            if (!r.alsoLabelled.empty()) l.displayName += " (" + std::string(r.alsoLabelled) + ")";
        }
        return made;
    }();
    return all[static_cast<std::size_t>(key)];
}

}  // namespace

std::string_view rawValue(PTTShortcutKey key) { return row(key).raw; }
std::string_view displayName(PTTShortcutKey key) { return labels(key).displayName; }
std::string_view shortBadge(PTTShortcutKey key) { return labels(key).shortBadge; }
std::uint16_t keyCode(PTTShortcutKey key) { return row(key).keyCode; }
std::uint64_t requiredFlag(PTTShortcutKey key) { return row(key).requiredFlag; }
std::optional<std::string_view> xkbKeyName(PTTShortcutKey key) { return row(key).xkbKeyName; }

std::optional<PTTShortcutKey> fromRawValue(std::string_view raw) {
    for (PTTShortcutKey key : allCases) {
        if (rawValue(key) == raw) return key;
    }
    return std::nullopt;
}

}  // namespace pelora::ptt_shortcut_key
