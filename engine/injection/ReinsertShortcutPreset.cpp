#include "engine/injection/ReinsertShortcutPreset.h"

#include "engine/injection/ModifierKey.h"

#include <string>

namespace pelora::reinsert_shortcut_preset {

namespace {

struct Row {
    std::string_view rawValue;
    ModifierKey modifier;  // held with Shift
    std::string_view letter;
    std::uint16_t keyCode;
    std::uint64_t modifierFlags;
    std::uint32_t carbonModifiers;
    std::uint32_t x11Keysym;
    std::uint32_t x11ModifierMask;
};

constexpr std::uint32_t keysymV = 0x76, keysymP = 0x70, keysymU = 0x75;

const Row& row(ReinsertShortcutPreset preset) {
    static const Row rows[] = {
        {"option_shift_v", ModifierKey::alt, "V", 9, 0xA0000, 0xA00, keysymV, x11Mod1Mask | x11ShiftMask},
        {"control_shift_p", ModifierKey::control, "P", 35, 0x60000, 0x1200, keysymP, x11ControlMask | x11ShiftMask},
        {"option_shift_p", ModifierKey::alt, "P", 35, 0xA0000, 0xA00, keysymP, x11Mod1Mask | x11ShiftMask},
        {"command_shift_u", ModifierKey::super, "U", 32, 0x120000, 0x300, keysymU, x11Mod4Mask | x11ShiftMask},
    };
    return rows[static_cast<int>(preset)];
}

// What the window shows of a preset, made once from the modifier key names.
struct Labels {
    std::string name;  // "Alt+Shift+V"
    std::array<std::string, 3> keycaps;
};

const Labels& labels(ReinsertShortcutPreset preset) {
    static const std::array<Labels, allCases.size()> all = [] {
        std::array<Labels, allCases.size()> made;
        for (ReinsertShortcutPreset each : allCases) {
            const Row& r = row(each);
            Labels& l = made[static_cast<std::size_t>(each)];
            l.name = std::string(modifier_key::name(r.modifier)) + "+" +
                     std::string(modifier_key::name(ModifierKey::shift)) + "+" + std::string(r.letter);
            l.keycaps = {std::string(modifier_key::keycap(r.modifier)),
                         std::string(modifier_key::keycap(ModifierKey::shift)), std::string(r.letter)};
        }
        return made;
    }();
    return all[static_cast<std::size_t>(preset)];
}

}  // namespace

std::string_view rawValue(ReinsertShortcutPreset preset) { return row(preset).rawValue; }
std::string_view displayName(ReinsertShortcutPreset preset) { return labels(preset).name; }
std::string_view badgeLabel(ReinsertShortcutPreset preset) { return labels(preset).name; }
std::array<std::string_view, 3> keycapTokens(ReinsertShortcutPreset preset) {
    const auto& caps = labels(preset).keycaps;
    return {caps[0], caps[1], caps[2]};
}
std::uint16_t keyCode(ReinsertShortcutPreset preset) { return row(preset).keyCode; }
std::uint64_t modifierFlags(ReinsertShortcutPreset preset) { return row(preset).modifierFlags; }
std::uint32_t carbonModifiers(ReinsertShortcutPreset preset) { return row(preset).carbonModifiers; }
std::uint32_t x11Keysym(ReinsertShortcutPreset preset) { return row(preset).x11Keysym; }
std::uint32_t x11ModifierMask(ReinsertShortcutPreset preset) { return row(preset).x11ModifierMask; }

std::optional<ReinsertShortcutPreset> fromRawValue(std::string_view raw) {
    for (ReinsertShortcutPreset preset : allCases) {
        if (rawValue(preset) == raw) return preset;
    }
    return std::nullopt;
}

}  // namespace pelora::reinsert_shortcut_preset
