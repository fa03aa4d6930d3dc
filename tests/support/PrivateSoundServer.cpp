#include "tests/support/PrivateSoundServer.h"

#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelora::testing {

std::string soundServerScript(const std::filesystem::path& socket) {
    // A microphone delivers its samples all the time, silence or sound, a few milliseconds
    // at a time, so a recording gets its first samples at once. A null sink that nobody asks
    // for less renders two seconds ahead and then sleeps as long, and a recording on its
    // monitor does not wake it: the first samples of a recording came up to two seconds late.
    // A stream of silence into "micfeed" with a short latency keeps it rendering a few
    // milliseconds at a time; what the tests play into "micfeed" is mixed into it. The
    // silence comes from the monitor of a sink nobody plays into: a monitor is no
    // microphone, so the server never falls back onto it when a microphone goes away.
    return "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() + "\n"
           "load-module module-null-sink sink_name=speaker\n"
           "load-module module-null-sink sink_name=micfeed\n"
           "load-module module-remap-source source_name=virtmic master=micfeed.monitor\n"
           "load-module module-null-sink sink_name=silence\n"
           "load-module module-loopback source=silence.monitor sink=micfeed latency_msec=10 source_dont_move=true "
           "sink_dont_move=true\n"
           "set-default-sink speaker\n"
           "set-default-source virtmic\n";
}

namespace {

// The sink's latency now and the latency its streams ask for, in microseconds; none when
// the sink is not listed. The listing is pactl's machine-readable one, in the C locale: its
// wording never depends on the user's language.
struct SinkLatency {
    long now = -1;
    long configured = -1;
};

std::optional<SinkLatency> sinkLatency(const std::map<std::string, std::string>& client, const std::string& sink) {
    const CommandResult listed =
        runCommand({"pactl", "--format=json", "list", "sinks"}, inCLocale(client), std::chrono::seconds(10));
    if (listed.exitCode != 0) return std::nullopt;
    const auto sinks = nlohmann::json::parse(listed.out, nullptr, false);
    if (!sinks.is_array()) return std::nullopt;
    for (const auto& entry : sinks) {
        if (!entry.is_object() || entry.value("name", "") != sink) continue;
        const auto latency = entry.find("latency");
        if (latency == entry.end() || !latency->is_object()) return std::nullopt;
        const auto number = [&](const char* key) {
            const auto value = latency->find(key);
            return value != latency->end() && value->is_number() ? static_cast<long>(value->get<double>()) : -1L;
        };
        return SinkLatency{number("actual"), number("configured")};
    }
    return std::nullopt;
}

}  // namespace

bool microphoneIsDefault(const std::map<std::string, std::string>& client, std::string& answer) {
    const CommandResult r = runCommand({"pactl", "get-default-source"}, inCLocale(client), std::chrono::seconds(10));
    answer = r.out + r.err;
    return r.exitCode == 0 && r.out == "virtmic\n";
}

std::string settleMicrophone(const std::map<std::string, std::string>& client) {
    // The silence asks "micfeed" for a short latency once its loopback runs...
    std::optional<SinkLatency> latency;
    const bool asked = waitUntil(std::chrono::seconds(30), [&] {
        latency = sinkLatency(client, "micfeed");
        return latency && latency->configured >= 0 && latency->configured < 50'000;
    });
    if (!asked) return "the silence never asked micfeed for a short latency";
    // ...but both sinks rendered their first two seconds before that; suspended and
    // resumed, they start again at the new pace.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const auto& [sink, state] : {std::pair{"micfeed", "1"}, {"silence", "1"}, {"silence", "0"}, {"micfeed", "0"}})
            runCommand({"pactl", "suspend-sink", sink, state}, client, std::chrono::seconds(10));
        const bool settled = waitUntil(std::chrono::seconds(2), [&] {
            latency = sinkLatency(client, "micfeed");
            return latency && latency->now >= 0 && latency->now < 100'000;
        });
        if (settled) return {};
    }
    return "micfeed stays " + std::to_string(latency ? latency->now : -1) + " us ahead";
}

PrivateSoundServer::PrivateSoundServer() {
    const auto runtime = root_ / "runtime";
    const auto socket = runtime / "pulse" / "native";
    std::filesystem::create_directories(socket.parent_path());
    std::filesystem::create_directories(root_ / "home");
    writeFile(root_ / "server.pa", soundServerScript(socket));
    address_ = "unix:" + socket.string();
    clientEnvironment_ = {{"PULSE_SERVER", address_},
                          {"HOME", (root_ / "home").string()},
                          {"XDG_RUNTIME_DIR", runtime.string()}};
    start();
}

PrivateSoundServer::~PrivateSoundServer() {
    if (server_) {
        server_->signal(SIGCONT);  // a paused server could not end
        server_->stop();
    }
}

void PrivateSoundServer::start() {
    std::map<std::string, std::optional<std::string>> environment;
    for (const auto& [name, value] : clientEnvironment_) environment[name] = value;
    environment["PULSE_SERVER"] = std::nullopt;
    // Off the session bus: its well-known name belongs to the desktop's own server.
    environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    server_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"pulseaudio", "-n", "-F", (root_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                 "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr"},
        .environment = environment,
        .log = root_ / "pulseaudio.log"});
    std::string info;
    const bool ready = waitUntil(std::chrono::seconds(30), [&] {
        if (!server_->running()) return true;
        return microphoneIsDefault(clientEnvironment_, info);
    });
    if (!ready || !server_->running())
        throw std::runtime_error("the test's sound server did not start: " + info + readFile(root_ / "pulseaudio.log"));
    if (const std::string problem = settleMicrophone(clientEnvironment_); !problem.empty())
        throw std::runtime_error("the test's sound server has no steady microphone: " + problem);
}

void PrivateSoundServer::kill() {
    if (!server_) return;
    server_->signal(SIGKILL);
    server_->stop();
    server_.reset();
}

void PrivateSoundServer::pause() {
    if (server_) server_->signal(SIGSTOP);
}

void PrivateSoundServer::resume() {
    if (server_) server_->signal(SIGCONT);
}

CommandResult PrivateSoundServer::run(const std::vector<std::string>& argv) const {
    return runCommand(argv, clientEnvironment_, std::chrono::seconds(30));
}

}  // namespace pelora::testing
