#include "PeloraVoiceApp/system/ClipboardAccess.h"

namespace {

class X11ClipboardAccess final : public ClipboardAccess {
public:
    std::uint64_t changeCount() override { return clipboard_.changeCount(); }
    Snapshot snapshot() override { return clipboard_.snapshot(); }
    std::uint64_t writeText(const std::string& text) override { return clipboard_.writeText(text); }
    std::uint64_t restore(const Snapshot& snapshot) override { return clipboard_.restore(snapshot); }
    std::uint64_t fetchCount(std::uint64_t generation) override { return clipboard_.fetchCount(generation); }
    bool holds(std::uint64_t generation, const std::string& text) override {
        return clipboard_.holdsText(generation, text);
    }
    bool keepAfterExit() override { return clipboard_.saveToClipboardManager(); }

private:
    pelora::clipboard::X11Clipboard clipboard_;
};

}  // namespace

std::unique_ptr<ClipboardAccess> makeX11ClipboardAccess() { return std::make_unique<X11ClipboardAccess>(); }
