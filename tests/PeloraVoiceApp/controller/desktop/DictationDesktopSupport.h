#pragma once

// What the whole-dictation tests on the private desktop share: keys through XTest and the
// controller over the desktop's own collaborators with a scripted Japanese recogniser.
#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/controller/DesktopDictationCollaborators.h"
#include "tests/PeloraVoiceApp/controller/desktop/ScriptedJapaneseEngine.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/TargetApplication.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace pelora::dictation_desktop {

class Keyboard {
public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard() {
        if (!display_) return;
        if (held_) set(false);
        XCloseDisplay(display_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    bool ok() const { return display_ != nullptr; }
    // Right Alt by its keycode, as the key itself would arrive.
    void set(bool down) {
        key(XK_Alt_R, down);
        held_ = down;
    }
    // Any key by the keycode it is on. Unsent keys go with the next sent one, as a tool
    // that types a whole combination sends it.
    void key(KeySym keysym, bool down, bool send = true) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
        if (send) XSync(display_, False);
    }

private:
    Display* display_;
    bool held_ = false;
};

// The controller over a scripted recogniser and the desktop's real services, booting. It is
// torn down before the services, and their last posts are let run.
struct BootedController {
    explicit BootedController(std::shared_ptr<JapaneseSpeechRecognizer> recognizer)
        : collaborators(std::make_unique<DesktopDictationCollaborators>(
              std::make_shared<ScriptedJapaneseEngine>(std::move(recognizer)))),
          vm(std::make_unique<AppViewModel>(collaborators->collaborators())) {
        vm->bootEngine();
    }
    ~BootedController() {
        vm.reset();
        collaborators.reset();
        pelora::testing::spinFor(50);
    }
    // Booted, and the front-application tracker has seen `target` in front.
    ::testing::AssertionResult readyFor(const pelora::testing::TargetApplication& target) {
        using pelora::testing::spinUntil;
        if (!spinUntil([&] { return !vm->isLoadingEngine(); }, 30'000))
            return ::testing::AssertionFailure() << "the engine never finished booting";
        if (!spinUntil([&] { return vm->lastExternalApp() && vm->lastExternalApp()->processIdentifier == target.pid(); },
                       30'000))
            return ::testing::AssertionFailure() << "the target never came to the front";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DesktopDictationCollaborators> collaborators;
    std::unique_ptr<AppViewModel> vm;
};

}  // namespace pelora::dictation_desktop
