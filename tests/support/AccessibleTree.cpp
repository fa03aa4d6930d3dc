#include "tests/support/AccessibleTree.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelora::testing {

namespace {

AccessibleTreeNode fromJson(const nlohmann::json& json) {
    AccessibleTreeNode object;
    object.role = json.value("role", "");
    object.name = json.value("name", "");
    object.description = json.value("description", "");
    object.states = json.value("states", std::vector<std::string>{});
    if (json.contains("extents")) object.extents = json["extents"].get<std::array<int, 4>>();
    object.actions = json.value("actions", std::vector<std::string>{});
    if (json.contains("text")) object.text = json["text"].get<std::string>();
    object.childCount = json.value("childCount", 0);
    for (const nlohmann::json& child : json.value("children", nlohmann::json::array()))
        object.children.push_back(fromJson(child));
    return object;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool AccessibleTreeNode::has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

const AccessibleTreeNode* AccessibleTreeNode::find(const std::function<bool(const AccessibleTreeNode&)>& match) const {
    if (match(*this)) return this;
    for (const AccessibleTreeNode& child : children)
        if (const AccessibleTreeNode* found = child.find(match)) return found;
    return nullptr;
}

std::vector<const AccessibleTreeNode*> AccessibleTreeNode::findAll(
    const std::function<bool(const AccessibleTreeNode&)>& match) const {
    std::vector<const AccessibleTreeNode*> found;
    if (match(*this)) found.push_back(this);
    for (const AccessibleTreeNode& child : children) {
        auto below = child.findAll(match);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::vector<std::string> AccessibleTreeNode::allTexts() const {
    std::vector<std::string> texts;
    findAll([&](const AccessibleTreeNode& object) {
        for (const std::string* text : {&object.name, &object.description})
            if (!text->empty()) texts.push_back(*text);
        if (object.text && !object.text->empty()) texts.push_back(*object.text);
        return false;
    });
    return texts;
}

std::string AccessibleTreeNode::dump(int depth) const {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += "[" + role + "] \"" + name + "\"";
    if (!description.empty()) out += " (" + description + ")";
    if (text && *text != name) out += " text=\"" + *text + "\"";
    if (extents)
        out += " @" + std::to_string((*extents)[0]) + "," + std::to_string((*extents)[1]) + " " +
               std::to_string((*extents)[2]) + "x" + std::to_string((*extents)[3]);
    if (childCount != static_cast<int>(children.size())) out += " children " + std::to_string(childCount);
    out += "\n";
    for (const AccessibleTreeNode& child : children) out += child.dump(depth + 1);
    return out;
}

AccessibleTreeNode readAccessibleTree(pid_t pid, const std::function<void()>& pump, std::chrono::milliseconds timeout) {
    TempDir dir;
    const std::filesystem::path output = dir.path() / "tree.json";
    const std::filesystem::path log = dir.path() / "reader.log";
    ChildProcess reader({.argv = {PELORA_ACCESSIBLE_TREE_PATH, std::to_string(pid), output.string()}, .log = log});
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reader.running() && std::chrono::steady_clock::now() < deadline) pump();
    if (reader.running() || !reader.waitStatus() || *reader.waitStatus() != 0 || !std::filesystem::exists(output)) {
        const std::string how = reader.running() ? "did not finish in time" : describeWaitStatus(*reader.waitStatus());
        reader.stop();
        throw std::runtime_error("pelora-accessible-tree " + how + ": " + readWhole(log));
    }
    return fromJson(nlohmann::json::parse(readWhole(output)));
}

}  // namespace pelora::testing
