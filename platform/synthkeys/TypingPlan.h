#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelora::synthkeys {

// A spare keycode that typing lends characters to: what it types now (nothing while
// nothing is lent to it) and when it was last pressed, counted in presses over the
// session (0 for never).
struct TypingSlot {
    std::optional<char32_t> character;
    std::uint64_t lastPress = 0;
    friend bool operator==(const TypingSlot&, const TypingSlot&) = default;
};

// One step of typing over the slots: first lend some slots new characters, then press
// slots, one press per code point.
struct TypingBatch {
    struct Lend {
        std::size_t slot;
        char32_t codePoint;
        friend bool operator==(const Lend&, const Lend&) = default;
    };
    std::vector<Lend> lends;
    std::vector<std::size_t> presses;
};

// Cuts `text` into batches that each need at most slots.size() distinct characters, in
// text order. A character already lent to a slot keeps it; new characters take slots
// whose character the batch does not need: empty ones first, then the one pressed
// longest ago, so that a slot is lent again as late as possible after its last press.
// `slots` is updated to what each slot types, and when it was pressed, afterwards.
// Empty when `text` is empty or there are no slots.
std::vector<TypingBatch> planTyping(std::u32string_view text, std::vector<TypingSlot>& slots);

}  // namespace pelora::synthkeys
