#include "tests/support/AccessibleEvents.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace pelora::testing {

namespace {

std::filesystem::path outputIn(const TempDir& dir) { return dir.path() / "events.jsonl"; }
std::filesystem::path logIn(const TempDir& dir) { return dir.path() / "listener.log"; }

}  // namespace

AccessibleEventListener::AccessibleEventListener(pid_t pid)
    : listener_({.argv = {PELORA_ACCESSIBLE_EVENTS_PATH, std::to_string(pid), outputIn(dir_).string()},
                 .log = logIn(dir_)}) {}

std::vector<std::string> AccessibleEventListener::lines() const {
    std::ifstream in(outputIn(dir_), std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    // A line still being written has no line feed yet and is read next time.
    while (std::getline(in, line) && !in.eof()) out.push_back(line);
    return out;
}

bool AccessibleEventListener::waitUntilListening(const std::function<void()>& pump, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : lines())
            if (nlohmann::json::parse(line).value("type", "") == "listening") return true;
        pump();
    }
    return false;
}

std::vector<AccessibleEvent> AccessibleEventListener::events() const {
    std::vector<AccessibleEvent> out;
    for (const std::string& line : lines()) {
        const nlohmann::json json = nlohmann::json::parse(line);
        if (json.value("type", "") == "listening") continue;
        out.push_back({json.value("type", ""), json.value("detail1", 0), json.value("role", ""), json.value("name", "")});
    }
    return out;
}

std::optional<AccessibleEvent> AccessibleEventListener::waitFor(const std::function<bool(const AccessibleEvent&)>& match,
                                                                std::size_t skip, const std::function<void()>& pump,
                                                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::vector<AccessibleEvent> heard = events();
        for (std::size_t i = skip; i < heard.size(); ++i)
            if (match(heard[i])) return heard[i];
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        pump();
    }
}

std::string AccessibleEventListener::describe() const {
    std::string out;
    for (const AccessibleEvent& e : events())
        out += e.type + " " + std::to_string(e.detail1) + " [" + e.role + "] \"" + e.name + "\"\n";
    std::ifstream log(logIn(dir_), std::ios::binary);
    std::ostringstream text;
    text << log.rdbuf();
    return out.empty() ? "no events; listener log: " + text.str() : out + text.str();
}

}  // namespace pelora::testing
