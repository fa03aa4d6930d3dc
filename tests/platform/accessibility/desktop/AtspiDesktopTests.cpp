// The desktop over libatspi, on the private desktop's accessibility bus.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/accessibility/AccessibilityDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTestBed.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using pelora::testing::ChildProcess;

// An application on the accessibility bus that names `count` new elements in change
// signals (children, property and state changes, as a bridge sends them), once per round:
// round 0 at once, round 1 when the file "go" appears. It notes each round sent in
// "rounds", then stays on the bus (an application that leaves takes its elements with it).
const char* const emitter = R"py(
import os, sys, time
from gi.repository import Gio, GLib
address, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
bus = Gio.DBusConnection.new_for_address_sync(address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
signals = [("ChildrenChanged", "add"), ("PropertyChange", "accessible-name"), ("StateChanged", "showing")]
for round in (0, 1):
    while round == 1 and not os.path.exists(os.path.join(folder, "go")):
        time.sleep(0.02)
    for i in range(count):
        member, detail = signals[i % len(signals)]
        bus.emit_signal(None, "/org/a11y/atspi/accessible/r%de%d" % (round, i), "org.a11y.atspi.Event.Object",
                        member, GLib.Variant("(siiva{sv})", (detail, 1, 0, GLib.Variant("i", 0), {})))
    bus.flush_sync(None)
    with open(os.path.join(folder, "rounds"), "a") as f:
        f.write("%d\n" % round)
while True:
    time.sleep(1)
)py";

std::string accessibilityBusAddress(std::string& failure) {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        failure = std::string("no session bus: ") + (error ? error->message : "");
        g_clear_error(&error);
        return {};
    }
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        failure = std::string("no accessibility bus: ") + (error ? error->message : "");
        g_clear_error(&error);
        return {};
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string result = address;
    g_variant_unref(reply);
    return result;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

}  // namespace

// Applications name a stream of short-lived elements in their change signals (a window's
// widgets made and dropped, list rows refilled). A program that keeps watching the bus all
// day must not keep something for each of them.
TEST(AtspiDesktopDesktop, ChangeSignalsOfShortLivedElementsLeaveNothingBehind) {
    if (!pelora::testing::insideDesktopTestBed()) GTEST_SKIP() << "runs only inside the private test desktop";
    auto desktop = pelora::accessibility::atspiDesktop();
    ASSERT_TRUE(desktop->isTrusted() || (desktop->requestAccess() && desktop->isTrusted()))
        << "the private desktop's accessibility bus is not on";
    std::string failure;
    const std::string address = accessibilityBusAddress(failure);
    ASSERT_FALSE(address.empty()) << failure;

    pelora::testing::TempDir dir;
    constexpr int elements = 6000;  // kept, they come to several MB
    ChildProcess application({.argv = {"/usr/bin/python3", "-c", emitter, address, dir.path().string(),
                                       std::to_string(elements)},
                              .log = dir / "log"});
    auto sent = [&](const char* round) { return readFile(dir / "rounds").find(round) != std::string::npos; };
    // Dispatches what arrived (every call of the desktop does) until `done`, or for `limit`.
    auto dispatchUntil = [&](std::chrono::milliseconds limit, auto done) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            desktop->isTrusted();
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };

    // The first round sets up what an application costs once.
    ASSERT_TRUE(dispatchUntil(60s, [&] { return sent("0\n"); })) << readFile(dir / "log");
    std::size_t last = heapInUse();
    dispatchUntil(10s, [&] {  // until the heap has settled
        const std::size_t now = heapInUse();
        const bool settled = now == last;
        last = now;
        return settled;
    });
    const std::size_t before = heapInUse();

    std::ofstream(dir / "go").close();
    ASSERT_TRUE(dispatchUntil(60s, [&] { return sent("1\n"); })) << readFile(dir / "log");
    // Kept elements show within moments as the desktop dispatches.
    constexpr std::size_t bound = 1 << 20;
    std::size_t grown = 0;
    dispatchUntil(3s, [&] {
        const std::size_t now = heapInUse();
        grown = now > before ? now - before : 0;
        return grown > bound;
    });
    EXPECT_LE(grown, bound) << "the heap grew by " << grown / 1024 << " KiB over " << elements
                            << " signals naming new elements";
}
