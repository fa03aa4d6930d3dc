// One entry of the desktop application's history, in its keyed JSON.
// Contract: an entry, or RecordCodingError; an entry that was read is written again and
// reads back equal, its time to within 10 µs (a double of seconds since 2001 has steps of
// up to 2 µs at the far dates that are accepted).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "PeloraVoiceApp/controller/HistoryEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelora::HistoryEntry entry;
    try {
        entry = pelora::HistoryEntry::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const pelora::RecordCodingError&) {
        return 0;
    }
    pelora::HistoryEntry back = pelora::HistoryEntry::fromJSON(entry.toJSON());
    if (std::chrono::abs(back.createdAt - entry.createdAt) > std::chrono::microseconds(10)) std::abort();
    back.createdAt = entry.createdAt;
    if (!(back == entry)) std::abort();
    return 0;
}
