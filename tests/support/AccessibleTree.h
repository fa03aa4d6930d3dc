#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelora::testing {

// One accessible of an application as a screen reader finds it on the accessibility bus.
struct AccessibleTreeNode {
    std::string role;  // AT-SPI's role name: "push button", "list item", "label", ...
    std::string name;
    std::string description;
    std::vector<std::string> states;               // "showing", "focusable", "enabled", ...
    std::optional<std::array<int, 4>> extents;     // x, y, width, height on the screen
    std::vector<std::string> actions;              // "Press", "SetFocus", ...
    std::optional<std::string> text;               // its text interface's whole text
    int childCount = 0;                            // as the bus says, also when not read
    std::vector<AccessibleTreeNode> children;

    bool has(const std::string& state) const;
    // Depth-first, this object first: the first, or every, object for which `match` holds.
    const AccessibleTreeNode* find(const std::function<bool(const AccessibleTreeNode&)>& match) const;
    std::vector<const AccessibleTreeNode*> findAll(const std::function<bool(const AccessibleTreeNode&)>& match) const;
    // Every name, description and text in the tree below and including this object.
    std::vector<std::string> allTexts() const;
    // The tree, indented, for a failure message.
    std::string dump(int depth = 0) const;
};

// The application of process `pid` as pelora-accessible-tree reads it from the bus. The
// application answers from its own main loop: `pump` runs that loop a little (for this
// process itself, processing its events) and is called until the tree is written or
// `timeout` passes; then the test fails (throws std::runtime_error with the reader's log).
AccessibleTreeNode readAccessibleTree(pid_t pid, const std::function<void()>& pump,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(90));

}  // namespace pelora::testing
