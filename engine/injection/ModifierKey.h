#pragma once

#include <string_view>

namespace pelora {

// The modifier keys the shortcuts are made of, named once, as a PC keyboard labels them:
// the push-to-talk keys and the reinsert presets build every label they show from here.
enum class ModifierKey { alt, control, super, shift };

namespace modifier_key {

// "Alt", "Ctrl", "Super", "Shift".
std::string_view name(ModifierKey key);
// The key as a key cap shows it: "Alt", "Ctrl", "Super", "⇧".
std::string_view keycap(ModifierKey key);

}  // namespace modifier_key

}  // namespace pelora
