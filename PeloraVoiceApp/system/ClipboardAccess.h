#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clipboard/X11Clipboard.h"

// The general clipboard as the insertion orchestrator uses it. A snapshot may wait on a
// slow owner (bounded), so it is taken off the main thread.
class ClipboardAccess {
public:
    using Snapshot = pelora::clipboard::ClipboardSnapshot;

    virtual ~ClipboardAccess() = default;
    virtual std::uint64_t changeCount() = 0;
    virtual Snapshot snapshot() = 0;
    // A write or restore returns its generation (0: the clipboard was not taken); a
    // fetch counts for the generation whose data it carried (a paste is one).
    virtual std::uint64_t writeText(const std::string& text) = 0;
    virtual std::uint64_t restore(const Snapshot& snapshot) = 0;
    virtual std::uint64_t fetchCount(std::uint64_t generation) = 0;
    // Whether the clipboard still carries that write's text (ours still, or another owner
    // offering the same text). May wait on that owner (bounded): off the main thread.
    virtual bool holds(std::uint64_t generation, const std::string& text) = 0;
    // Called as the application quits: what we own is offered to a running clipboard
    // manager, which keeps it after we are gone.
    virtual bool keepAfterExit() { return false; }
};

std::unique_ptr<ClipboardAccess> makeX11ClipboardAccess();
