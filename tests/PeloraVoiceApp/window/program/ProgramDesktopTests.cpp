// The program PeloraVoice2 started for real on the private test desktop: the window the
// desktop sees, one instance per session (a second start brings the first one's window to
// the front and ends; a killed instance's lock does not block the next start), the toolkit's
// own texts in Japanese, and its end while a file or a dictation is being recognised.
#include "platform/synthkeys/SyntheticKeyboard.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTestBed.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TargetApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyWhisperModel.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace pelora::testing;
namespace fs = std::filesystem;

namespace {

// Windows come and go while the tree is walked: an error about one that just went is no fault.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

class XSession {
public:
    explicit XSession(const char* name = nullptr) : display_(XOpenDisplay(name)) { XSetErrorHandler(ignoreXErrors); }
    ~XSession() {
        if (display_) XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    std::string windowClass(Window window) const {
        XClassHint hint{};
        if (!XGetClassHint(display_, window, &hint)) return {};
        std::string name = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return name;
    }
    std::string windowName(Window window) const {
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success && data) {
            name.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return name;
    }
    bool viewable(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }
    int width(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) ? attributes.width : 0;
    }
    // Every mapped top-level client window whose WM_CLASS class is `className` and whose
    // title is `title` ("*": any), the tray icon (a small window of the same class) apart.
    std::vector<Window> clientWindows(const std::string& className, const std::string& title) const {
        std::vector<Window> found, windows;
        collect(DefaultRootWindow(display_), className, title, found, 0);
        for (Window window : found)
            if (width(window) >= 200) windows.push_back(window);
        return windows;
    }
    Window activeWindow() const {
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = 0;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success && data) {
            if (count == 1) window = *reinterpret_cast<Window*>(data);
            XFree(data);
        }
        return window;
    }
    // What the window manager's close button sends.
    void requestClose(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }
    // Whether a small window of this WM_CLASS class is mapped: the icon in the tray.
    bool hasTrayIcon(const std::string& className) const {
        std::vector<Window> found;
        collect(DefaultRootWindow(display_), className, "*", found, 0);
        for (Window window : found)
            if (width(window) < 100) return true;
        return false;
    }
    // What a task bar or pager asks of the window manager: bring the window to the front
    // and give it the focus.
    void requestActivation(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display_);
    }
    // One key down or up through XTest, as the keyboard sends it.
    void setKey(KeySym key, bool down) const {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // The key with `modifier` held, through XTest, to whatever window has the focus.
    void pressChord(KeySym modifier, KeySym key) const {
        const KeyCode held = XKeysymToKeycode(display_, modifier);
        const KeyCode pressed = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, held, True, CurrentTime);
        XTestFakeKeyEvent(display_, pressed, True, CurrentTime);
        XTestFakeKeyEvent(display_, pressed, False, CurrentTime);
        XTestFakeKeyEvent(display_, held, False, CurrentTime);
        XSync(display_, False);
    }
    // Closes the connection of the client that made `window`, as a display that goes away
    // would (the program's own requests then fail).
    void killClientOf(Window window) const {
        XKillClient(display_, window);
        XSync(display_, False);
    }
    XSizeHints sizeHints(Window window) const {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display_, window, &hints, &supplied);
        return hints;
    }

private:
    void collect(Window window, const std::string& className, const std::string& title, std::vector<Window>& found,
                 int depth) const {
        if (depth > 0 && viewable(window) && windowClass(window) == className &&
            (title == "*" || windowName(window) == title)) {
            found.push_back(window);
            return;
        }
        if (depth > 3) return;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) collect(children[i], className, title, found, depth + 1);
        if (children) XFree(children);
    }

    Display* display_;
};

// The first name beginning with `prefix` of an element that process `pid` shows on the
// screen, as a screen reader reads it; none while it shows no such element (or is not on the
// accessibility bus yet).
std::optional<std::string> shownText(pid_t pid, std::string_view prefix) {
    try {
        const AccessibleTreeNode tree =
            readAccessibleTree(pid, [] { std::this_thread::sleep_for(10ms); }, std::chrono::seconds(30));
        const AccessibleTreeNode* found = tree.find([&](const AccessibleTreeNode& object) {
            return object.has("showing") && object.name.starts_with(prefix);
        });
        if (found) return found->name;
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// Every name that process `pid` shows on the screen, for a failure's message.
std::string shownTexts(pid_t pid) {
    std::string texts;
    try {
        const AccessibleTreeNode tree =
            readAccessibleTree(pid, [] { std::this_thread::sleep_for(10ms); }, std::chrono::seconds(30));
        for (const AccessibleTreeNode* node :
             tree.findAll([](const AccessibleTreeNode& object) { return object.has("showing") && !object.name.empty(); }))
            texts += "[" + node->name + "] ";
    } catch (const std::runtime_error& error) {
        texts = error.what();
    }
    return texts;
}

// How long the program may take to show a window or to end: generous, since a loaded
// two-core machine starts a Qt program (and the session services it asks for) slowly.
constexpr auto programWait = 120s;

// The program with no model server within reach (nothing is downloaded).
std::unique_ptr<ChildProcess> startProgram(const fs::path& log,
                                           std::map<std::string, std::optional<std::string>> environment = {}) {
    environment["PELORAVOICE_MODEL_SERVER"] = "http://127.0.0.1:9";
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {PELORA_APP_PATH},
        .environment = std::move(environment),
        .log = log,
    });
}

class ProgramDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideDesktopTestBed()) GTEST_SKIP() << "runs only inside the private test desktop (pelora-desktop-run)";
        ASSERT_NE(x_.display(), nullptr);
    }
    std::vector<Window> mainWindows() const { return x_.clientWindows("PeloraVoice2", "PeloraVoice 2"); }
    Window waitForMainWindow() const {
        std::vector<Window> windows;
        waitUntil(programWait, [&] {
            windows = mainWindows();
            return !windows.empty();
        });
        return windows.empty() ? 0 : windows.front();
    }
    std::string logText() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(logs_.path())) text += readFile(entry.path());
        return text;
    }
    static fs::path instanceFolder() { return fs::path(std::getenv("XDG_RUNTIME_DIR")) / "PeloraVoice2"; }

    // The program over the tests' tiny whisper model (it runs like a real one and hears
    // nothing), its main window in front.
    std::unique_ptr<ChildProcess> startRecognising(const std::string& logName, Window& window) {
        if (!fs::exists(tinyModel())) writeTinyWhisperModel(tinyModel());
        auto program = startProgram(logs_ / (logName + ".log"), {{"PELORAVOICE_SPEECH_MODEL", tinyModel().string()}});
        window = waitForMainWindow();
        if (window != 0) bringToFront(window);
        return program;
    }
    bool bringToFront(Window window) const {
        return waitUntil(20s, [&] {
            if (x_.activeWindow() != window) x_.requestActivation(window);
            return x_.activeWindow() == window;
        });
    }
    // Waits for the program to end after it was asked to; describes a failure, or nothing.
    std::string endsCleanly(ChildProcess& program, bool exitsWithSuccess) {
        const auto asked = std::chrono::steady_clock::now();
        if (!program.waitForExit(20s)) return "still running 20 s after being asked to end; " + logText();
        const auto took = std::chrono::steady_clock::now() - asked;
        const int status = *program.waitStatus();
        if (!WIFEXITED(status)) return "ended by " + describeWaitStatus(status) + "; " + logText();
        if ((WEXITSTATUS(status) == 0) != exitsWithSuccess) return "ended with " + describeWaitStatus(status);
        // The recognition is stopped, not waited for (the rest of it takes far longer).
        if (took > 10s) return "took " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + " s";
        return {};
    }
    fs::path tinyModel() const { return files_ / "ggml-tiny-random.bin"; }
    // Loud noise in bursts of 0.4 s with quiet between them, like syllables: steady noise
    // alone is no speech and would never reach the recogniser.
    fs::path noise(double seconds, int rate) const {
        const fs::path file = files_ / ("noise-" + std::to_string(static_cast<int>(seconds)) + ".wav");
        if (!fs::exists(file)) {
            runChecked({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "anoisesrc=color=pink:amplitude=0.3:sample_rate=" + std::to_string(rate) +
                            ":duration=" + std::to_string(seconds),
                        "-af", "volume='if(lt(mod(t\\,0.6)\\,0.4)\\,1\\,0.05)':eval=frame",
                        "-ac", "1", "-c:a", "pcm_s16le", file.string()});
        }
        return file;
    }

    XSession x_;
    TempDir logs_;
    TempDir files_;
};

TEST_F(ProgramDesktop, MainWindowCarriesTheApplicationsIdentityAndSizes) {
    auto program = startProgram(logs_ / "first.log");
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << logText();
    EXPECT_EQ(x_.windowClass(window), "PeloraVoice2");  // the desktop file's StartupWMClass
    const XSizeHints hints = x_.sizeHints(window);
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 880);
    EXPECT_EQ(hints.min_height, 580);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x_.display(), window, &attributes));
    EXPECT_EQ(attributes.width, 1020);
    EXPECT_EQ(attributes.height, 680);

    // The guard's folder is private.
    struct stat info {};
    ASSERT_EQ(::lstat(instanceFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(instanceFolder() / "instance.lock"), std::to_string(program->pid()) + "\n");
}

// The program loads Qt's own Japanese texts at start: its open-file dialog, a dialog of the
// toolkit, reads Japanese to a screen reader, not "Look in", "File name", "Files of type".
TEST_F(ProgramDesktop, TheOpenFileDialogOfTheToolkitReadsJapanese) {
    auto program = startProgram(logs_ / "dialog.log");
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << logText();
    ASSERT_TRUE(bringToFront(window));
    x_.pressChord(XK_Control_L, XK_o);
    Window dialog = 0;
    ASSERT_TRUE(waitUntil(60s, [&] {
        dialog = x_.activeWindow();
        return dialog != window && x_.windowName(dialog).starts_with("音声・動画ファイルを選択");
    })) << "the file dialog did not come up";
    std::optional<std::string> fileType;
    ASSERT_TRUE(waitUntil(60s, [&] { return (fileType = shownText(program->pid(), "ファイルの種類")).has_value(); }))
        << shownTexts(program->pid());
    const std::string texts = shownTexts(program->pid());
    for (const char* english : {"[Look in:]", "[File name:]", "[Files of type:]", "[Open]", "[Cancel]", "[Detail View]"})
        EXPECT_EQ(texts.find(english), std::string::npos) << english << " in " << texts;
    x_.setKey(XK_Escape, true);
    x_.setKey(XK_Escape, false);
    EXPECT_TRUE(waitUntil(30s, [&] { return !x_.viewable(dialog); }));
}

TEST_F(ProgramDesktop, SecondStartBringsTheFirstWindowToTheFrontAndEnds) {
    auto first = startProgram(logs_ / "first.log");
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << logText();

    // Another application in front of it.
    TargetApplication other = TargetApplication::qt();
    other.activate();
    ASSERT_TRUE(waitUntil(60s, [&] { return x_.activeWindow() == other.window(); }))
        << "active window " << x_.activeWindow() << ", the other application's " << other.window();

    auto second = startProgram(logs_ / "second.log");
    ASSERT_TRUE(second->waitForExit(programWait)) << logText();
    ASSERT_TRUE(second->waitStatus().has_value());
    EXPECT_TRUE(WIFEXITED(*second->waitStatus()) && WEXITSTATUS(*second->waitStatus()) == 0)
        << describeWaitStatus(*second->waitStatus()) << logText();

    EXPECT_TRUE(first->running());
    EXPECT_TRUE(waitUntil(60s, [&] { return x_.activeWindow() == window; }))
        << "active window " << x_.activeWindow() << ", ours " << window;
    EXPECT_EQ(mainWindows().size(), 1u);
}

TEST_F(ProgramDesktop, StartAfterAKilledInstanceTakesOver) {
    auto killed = startProgram(logs_ / "killed.log");
    ASSERT_NE(waitForMainWindow(), 0u) << logText();
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->waitForExit(60s));
    ASSERT_TRUE(waitUntil(60s, [&] { return mainWindows().empty(); }));
    // What the killed one left behind: its socket and its lock file.
    EXPECT_TRUE(fs::exists(instanceFolder() / "instance.socket"));

    auto next = startProgram(logs_ / "next.log");
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << logText();
    EXPECT_TRUE(next->running());
    EXPECT_EQ(readFile(instanceFolder() / "instance.lock"), std::to_string(next->pid()) + "\n");

    // And it is the one a further start now talks to.
    auto further = startProgram(logs_ / "further.log");
    ASSERT_TRUE(further->waitForExit(programWait)) << logText();
    EXPECT_TRUE(WIFEXITED(*further->waitStatus()) && WEXITSTATUS(*further->waitStatus()) == 0) << logText();
    EXPECT_TRUE(next->running());
}

TEST_F(ProgramDesktop, ClosingHidesTheWindowWhileTheTrayHoldsItAndASecondStartShowsIt) {
    auto program = startProgram(logs_ / "tray.log");
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u) << logText();
    ASSERT_TRUE(waitUntil(60s, [&] { return x_.hasTrayIcon("PeloraVoice2"); })) << "no tray icon";

    x_.requestClose(window);
    ASSERT_TRUE(waitUntil(60s, [&] { return mainWindows().empty(); }));
    EXPECT_FALSE(program->waitForExit(1500ms)) << "closing the window ended the program";

    auto second = startProgram(logs_ / "second.log");
    ASSERT_TRUE(second->waitForExit(programWait)) << logText();
    EXPECT_TRUE(WIFEXITED(*second->waitStatus()) && WEXITSTATUS(*second->waitStatus()) == 0)
        << describeWaitStatus(*second->waitStatus()) << logText();
    ASSERT_TRUE(program->running()) << "the first instance ended\n" << logText();
    const Window shown = waitForMainWindow();
    ASSERT_NE(shown, 0u) << logText();
    EXPECT_TRUE(waitUntil(60s, [&] { return x_.activeWindow() == shown; }));
}

TEST_F(ProgramDesktop, WithoutATrayClosingTheWindowQuits) {
    // A desktop of its own without a window manager, hence without a tray.
    DesktopTestBed bare({.windowManager = false, .accessibility = false, .audio = false});
    XSession x(bare.display().c_str());
    ASSERT_NE(x.display(), nullptr);
    auto environment = bare.environment();
    auto program = startProgram(logs_ / "bare.log", environment);
    std::vector<Window> windows;
    ASSERT_TRUE(waitUntil(programWait, [&] {
        windows = x.clientWindows("PeloraVoice2", "PeloraVoice 2");
        return !windows.empty();
    })) << logText();
    x.requestClose(windows.front());
    ASSERT_TRUE(program->waitForExit(programWait)) << logText();
    EXPECT_TRUE(WIFEXITED(*program->waitStatus()) && WEXITSTATUS(*program->waitStatus()) == 0)
        << describeWaitStatus(*program->waitStatus());
}

// Quitting while a long file is being recognised, by each way a program is asked to end:
// the quit command (Ctrl+Q, the same action as the tray's quit item), SIGTERM (what a
// session manager or systemd sends), and the display closing its connection. The program
// ends promptly and without a crash every time.
TEST_F(ProgramDesktop, QuittingWhileAFileIsRecognisedEndsCleanlyAndPromptly) {
    // Four minutes of noise: the tiny model makes long texts of it, window after window.
    const fs::path recording = noise(240, 16000);
    auto keyboard = pelora::synthkeys::xtestKeyboard();

    enum class Quit { command, terminate, displayGone };
    struct Case {
        const char* name;
        Quit quit;
        bool exitsWithSuccess;  // the display's end is a failure the toolkit reports with status 1
    };
    const Case cases[] = {
        {"Ctrl+Q", Quit::command, true},
        {"SIGTERM", Quit::terminate, true},
        {"the display closes the connection", Quit::displayGone, false},
    };
    constexpr int triesEach = 2;
    for (const Case& c : cases) {
        for (int attempt = 1; attempt <= triesEach; ++attempt) {
            SCOPED_TRACE(std::string(c.name) + ", try " + std::to_string(attempt));
            Window window = 0;
            auto program = startRecognising(
                "file-" + std::to_string(static_cast<int>(c.quit)) + "-" + std::to_string(attempt), window);
            ASSERT_NE(window, 0u) << logText();

            x_.pressChord(XK_Control_L, XK_o);
            // Its title is followed by the application's name.
            Window dialog = 0;
            ASSERT_TRUE(waitUntil(30s, [&] {
                dialog = x_.activeWindow();
                return dialog != window && x_.windowName(dialog).starts_with("音声・動画ファイルを選択");
            })) << "the file dialog did not come up";
            {
                auto keys = keyboard->open();
                ASSERT_TRUE(keys);
                std::u32string path;
                for (char ch : recording.string()) path += static_cast<char32_t>(static_cast<unsigned char>(ch));
                ASSERT_TRUE(keys->type(path));
                ASSERT_TRUE(keys->post(pelora::synthkeys::Key::returnKey, true));
                ASSERT_TRUE(keys->post(pelora::synthkeys::Key::returnKey, false));
            }
            ASSERT_TRUE(waitUntil(30s, [&] { return !x_.viewable(dialog); })) << "the dialog did not take the file";
            // Reading the program's accessible tree while it updates its progress takes long on
            // two busy cores: the wait is as long as a program's start.
            ASSERT_TRUE(waitUntil(programWait, [&] { return shownText(program->pid(), "文字起こし中... 認識 ").has_value(); }))
                << "the recognition never showed its progress; the window shows " << shownTexts(program->pid()) << "; "
                << logText();

            switch (c.quit) {
                case Quit::command:
                    ASSERT_TRUE(bringToFront(window));
                    x_.pressChord(XK_Control_L, XK_q);
                    break;
                case Quit::terminate: ::kill(program->pid(), SIGTERM); break;
                case Quit::displayGone: x_.killClientOf(window); break;
            }
            EXPECT_EQ(endsCleanly(*program, c.exitsWithSuccess), "");
            ASSERT_TRUE(waitUntil(10s, [&] { return mainWindows().empty(); }));
        }
    }
}

// The processor time process `pid` has used so far, all its threads together.
std::chrono::milliseconds processorTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the command name, in brackets that may hold anything: state, then 10 more
    // fields, then the user and system times in clock ticks.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The session ending (SIGTERM) while a dictation is recognised, right after the push-to-talk
// key went up over a few seconds of sound. The recogniser runs for a fraction of a second (the
// tiny model), far too briefly to be seen through the accessibility bus: the test waits instead
// for the program to start spending processor time well beyond what it spent while recording.
TEST_F(ProgramDesktop, EndingTheSessionWhileADictationIsRecognisedEndsCleanly) {
    const fs::path sound = noise(3, 48000);
    Window window = 0;
    auto program = startRecognising("dictation", window);
    ASSERT_NE(window, 0u) << logText();
    // The key is heard once the recogniser is loaded; on a busy machine that takes a while.
    ASSERT_TRUE(waitUntil(120s, [&] { return shownText(program->pid(), "準備完了").has_value(); }))
        << "the recogniser never became ready; the sidebar shows "
        << shownText(program->pid(), "音声認識").value_or(shownText(program->pid(), "起動").value_or("no status"))
        << "; " << logText();

    const pid_t pid = program->pid();
    x_.setKey(XK_Alt_R, true);
    const auto pressed = std::chrono::steady_clock::now();
    const auto spentBefore = processorTime(pid);
    const CommandResult played = runCommand({"paplay", "--latency-msec=10", "-d", "micfeed", sound.string()});
    const auto recordingTime = std::chrono::steady_clock::now() - pressed;
    const auto spentRecording = processorTime(pid) - spentBefore;
    x_.setKey(XK_Alt_R, false);
    ASSERT_EQ(played.exitCode, 0) << played.err;

    // Recognising takes several threads' worth for a while; recording took a little.
    const auto released = std::chrono::steady_clock::now();
    const auto spentAtRelease = processorTime(pid);
    const double recordingShare = std::chrono::duration<double>(spentRecording) / recordingTime;
    const bool recognising = waitUntil(60s, [&] {
        const auto since = std::chrono::steady_clock::now() - released;
        return processorTime(pid) - spentAtRelease >
               std::chrono::duration_cast<std::chrono::milliseconds>(since * recordingShare) + 120ms;
    });
    ASSERT_TRUE(recognising) << "the dictation never went to the recogniser; the window shows " << shownTexts(pid)
                             << "; " << logText();

    ::kill(pid, SIGTERM);
    EXPECT_EQ(endsCleanly(*program, true), "");
}

}  // namespace
