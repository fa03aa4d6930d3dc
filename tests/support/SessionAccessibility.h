#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelora::testing {

// The session's accessibility switch (org.a11y.Status IsEnabled on the accessibility bus),
// as a desktop's settings set it. Setting it fails the calling test when the bus refuses.
void setAccessibilityEnabled(bool enabled);
bool accessibilityEnabled();

// An object of an application as a screen reader meets it on the accessibility bus.
struct AccessibleObject {
    std::string busName;
    std::string path;
    std::string role;  // the role's name: "check box", "push button", "label", ...
    std::string name;
    std::vector<std::string> actions;  // the names of its actions: "Toggle", "Press", ...
    bool checked = false;
    bool showing = false;
};

// Every object of the application whose process is `pid`, its whole tree in tree order;
// empty when that application is not on the bus. Each call waits for the application's
// answers: a program that asks about itself calls it away from the thread that answers
// (its main thread) and keeps that one running.
std::vector<AccessibleObject> accessibleObjects(pid_t pid);

// Performs the action called `action` of `object` over the bus, as a screen reader's
// command does; false when the object has no such action or the application refuses it.
// The same rule about threads applies.
bool performAccessibleAction(const AccessibleObject& object, const std::string& action);

}  // namespace pelora::testing
