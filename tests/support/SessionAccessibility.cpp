#include "tests/support/SessionAccessibility.h"

#include "tests/support/RunCommand.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace pelora::testing {

void setAccessibilityEnabled(bool enabled) {
    const auto result =
        runCommand({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                    "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

bool accessibilityEnabled() {
    const auto result = runCommand({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.Status",
                                    "IsEnabled"});
    return result.out.find("true") != std::string::npos;
}

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// AtspiStateType: the bits of GetState's first word that the tests read.
constexpr unsigned stateChecked = 4;
constexpr unsigned stateShowing = 25;
// No window of ours comes near this; a tree that does is a loop.
constexpr std::size_t mostObjects = 20000;

Variant call(GDBusConnection* bus, const std::string& destination, const std::string& path, const char* interface,
             const char* method, GVariant* parameters, const char* replyType = nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(bus, destination.c_str(), path.c_str(), interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
    return Variant(reply);
}

// The accessibility bus, on a connection of its own.
Connection accessibilityBus() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    Connection sessionOwned(session);
    Variant reply = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply) return nullptr;
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return Connection(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

std::vector<std::pair<std::string, std::string>> children(GDBusConnection* bus, const std::string& busName,
                                                          const std::string& path) {
    std::vector<std::pair<std::string, std::string>> found;
    Variant reply = call(bus, busName, path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!reply) return found;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    const gchar* name = nullptr;
    const gchar* object = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &object)) found.emplace_back(name, object);
    g_variant_iter_free(iter);
    return found;
}

std::string stringReply(GDBusConnection* bus, const std::string& busName, const std::string& path,
                        const char* method) {
    Variant reply = call(bus, busName, path, "org.a11y.atspi.Accessible", method, nullptr, "(s)");
    if (!reply) return {};
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return text ? text : "";
}

std::string nameOf(GDBusConnection* bus, const std::string& busName, const std::string& path) {
    Variant reply = call(bus, busName, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    Variant owned(value);
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(value, nullptr);
}

std::vector<std::string> actionsOf(GDBusConnection* bus, const std::string& busName, const std::string& path) {
    std::vector<std::string> names;
    Variant reply = call(bus, busName, path, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))");
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(sss))", &iter);
    const gchar *name = nullptr, *description = nullptr, *keys = nullptr;
    while (g_variant_iter_next(iter, "(&s&s&s)", &name, &description, &keys)) names.emplace_back(name);
    g_variant_iter_free(iter);
    return names;
}

std::optional<unsigned> firstStateWord(GDBusConnection* bus, const std::string& busName, const std::string& path) {
    Variant reply = call(bus, busName, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
    if (!reply) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(au)", &iter);
    guint32 word = 0;
    const bool any = g_variant_iter_next(iter, "u", &word);
    g_variant_iter_free(iter);
    if (!any) return std::nullopt;
    return word;
}

std::optional<pid_t> processOf(GDBusConnection* bus, const std::string& busName) {
    Variant reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), "(u)");
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return static_cast<pid_t>(pid);
}

}  // namespace

std::vector<AccessibleObject> accessibleObjects(pid_t pid) {
    std::vector<AccessibleObject> objects;
    Connection bus = accessibilityBus();
    if (!bus) return objects;
    for (const auto& [busName, path] : children(bus.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
        if (processOf(bus.get(), busName) != pid) continue;
        std::vector<std::pair<std::string, std::string>> pending{{busName, path}};
        while (!pending.empty() && objects.size() < mostObjects) {
            auto [name, object] = std::move(pending.back());
            pending.pop_back();
            AccessibleObject found;
            found.busName = name;
            found.path = object;
            found.role = stringReply(bus.get(), name, object, "GetRoleName");
            found.name = nameOf(bus.get(), name, object);
            found.actions = actionsOf(bus.get(), name, object);
            const unsigned states = firstStateWord(bus.get(), name, object).value_or(0);
            found.checked = states & (1u << stateChecked);
            found.showing = states & (1u << stateShowing);
            objects.push_back(std::move(found));
            auto below = children(bus.get(), name, object);
            // Depth first, children in their order.
            for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
        }
    }
    return objects;
}

bool performAccessibleAction(const AccessibleObject& object, const std::string& action) {
    Connection bus = accessibilityBus();
    if (!bus) return false;
    const auto names = actionsOf(bus.get(), object.busName, object.path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != action) continue;
        Variant reply = call(bus.get(), object.busName, object.path, "org.a11y.atspi.Action", "DoAction",
                             g_variant_new("(i)", static_cast<gint32>(i)), "(b)");
        if (!reply) return false;
        gboolean done = FALSE;
        g_variant_get(reply.get(), "(b)", &done);
        return done;
    }
    return false;
}

}  // namespace pelora::testing
