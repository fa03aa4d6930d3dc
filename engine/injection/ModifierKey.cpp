#include "engine/injection/ModifierKey.h"

namespace pelora::modifier_key {

namespace {

struct Row {
    std::string_view name;
    std::string_view keycap;
};

const Row& row(ModifierKey key) {
    static const Row rows[] = {
        {"Alt", "Alt"},
        {"Ctrl", "Ctrl"},
        {"Super", "Super"},
        {"Shift", "⇧"},
    };
    return rows[static_cast<int>(key)];
}

}  // namespace

std::string_view name(ModifierKey key) { return row(key).name; }
std::string_view keycap(ModifierKey key) { return row(key).keycap; }

}  // namespace pelora::modifier_key
