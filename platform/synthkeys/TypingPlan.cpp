#include "platform/synthkeys/TypingPlan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pelora::synthkeys {

std::vector<TypingBatch> planTyping(std::u32string_view text, std::vector<TypingSlot>& slots) {
    std::vector<TypingBatch> batches;
    if (slots.empty()) return batches;
    std::uint64_t pressCount = 0;
    for (const TypingSlot& slot : slots) pressCount = std::max(pressCount, slot.lastPress);

    std::size_t start = 0;
    while (start < text.size()) {
        // The longest run from `start` that needs no more characters than there are slots.
        std::unordered_set<char32_t> needed;
        std::size_t end = start;
        while (end < text.size() && (needed.contains(text[end]) || needed.size() < slots.size())) {
            needed.insert(text[end]);
            ++end;
        }

        std::unordered_map<char32_t, std::size_t> slotOf;
        std::vector<std::size_t> free;
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            const std::optional<char32_t>& character = slots[slot].character;
            if (character && needed.contains(*character)) {
                slotOf[*character] = slot;
            } else {
                free.push_back(slot);
            }
        }
        // Empty slots first (never pressed), then the least recently pressed.
        std::stable_sort(free.begin(), free.end(), [&](std::size_t a, std::size_t b) {
            const bool emptyA = !slots[a].character, emptyB = !slots[b].character;
            if (emptyA != emptyB) return emptyA;
            return slots[a].lastPress < slots[b].lastPress;
        });

        TypingBatch batch;
        auto nextFree = free.begin();
        batch.presses.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            const char32_t c = text[i];
            auto found = slotOf.find(c);
            if (found == slotOf.end()) {
                const std::size_t slot = *nextFree++;  // enough by construction of the run
                slots[slot].character = c;
                batch.lends.push_back({slot, c});
                found = slotOf.emplace(c, slot).first;
            }
            slots[found->second].lastPress = ++pressCount;
            batch.presses.push_back(found->second);
        }
        batches.push_back(std::move(batch));
        start = end;
    }
    return batches;
}

}  // namespace pelora::synthkeys
