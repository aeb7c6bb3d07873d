// A plugin for the host's tests, driven by "Contents/Resources/Scenario.json" of its
// bundle. It speaks over standard input and output, or over the loopback channel when
// the host gave it a port and a token, and writes what it saw (arguments, environment,
// folder, process and session ids, every received line) to a log file in its TMPDIR.
// Process and session ids are written as the system sees them ("pid", "sid", "child",
// "own-session", "hopper": from /proc, whose view a process-id namespace of the
// plugin's own does not change), and "ppid" as the plugin sees its parent (its guard:
// 1 when the guard is the first process of such a namespace).
//
// Scenario keys, all optional:
//   "log"           file name of the log in TMPDIR ("test-plugin.log")
//   "ready"         answer the hello with "ready" (true)
//   "readySequence" the sequence of that "ready" (0)
//   "features"      the features of "ready" (absent: the hello's own list)
//   "steps"         what to send after "ready", in order: {"delayMs": n, "message": {...}}
//                   (header keys filled in unless given; "sequence" counts up from 1) or
//                   {"delayMs": n, "raw": "text"} (sent as one line, "{id}" and
//                   "{session}" replaced, "{invalidUtf8}" becomes the byte 0xFF; over
//                   stdio only)
//   "on"            per message type from the host, steps sent each time one arrives,
//                   e.g. {"action": [...], "volumeCommand": [...]}; in their texts
//                   "{in:/json/pointer}" becomes that value of the received message
//                   (a string as is, anything else as JSON), and a whole string
//                   "{json:/json/pointer}" becomes that value itself; "bus:<operation>" answers
//                   only bus messages of that operation
//   "heartbeatMs"   a "heartbeat" this often after the steps (0: never)
//   "exitAfterSteps" exit with status 3 after the steps
//   "ignoreSigterm" ignore SIGTERM and keep running when the input ends
//   "stderrNoise"   write text to standard error first
//   "readInput"     read the host's messages (true); false leaves them unread
//   "closeInputAfterSteps" close standard input after the steps, log "input closed",
//                   then exit with status 3 after "exitAfterMs" (absent: keep running)
//   "kit"           roles played with the plugin-side kit (see KitRoles.h)
//   "children"      start this many child processes first, in the plugin's own process
//                   group, holding its standard streams; each logs "child <pid>" and
//                   sleeps until it is signalled
//   "childrenIgnoreSigterm" those children ignore SIGTERM
//   "connect"       false: given a port and a token, never connect; only wait
//   "sessionChildren" how many of those children start a session of their own first
//                   (setsid) and one more child in it; these two log "own-session <pid>"
//   "hopper"        start a child that ignores SIGTERM and forks and ends in a loop (a
//                   new process id every 0.1 ms or so); logs "hopper <first pid>"
//   "guard"         once "ready" is sent: "kill" kills the plugin's parent (its guard),
//                   "stop" stops it (SIGSTOP); logs "guard signalled" first
//   "flood"         after the steps, dashboards as fast as the host reads them:
//                   {"count": n, "presentAfter": k, "heartbeats": true}: n snapshots
//                   titled "Flood 1" to "Flood n", a "present" right after the k-th (when
//                   given), a heartbeat after each (when true); logs "flood sent"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "KitRoles.h"
#include "zand/Json.h"
#include "zand/PluginApplicationChannel.h"

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::ofstream logFile;
std::mutex logLock;

void log(const std::string& line) {
    std::lock_guard guard(logLock);
    logFile << line << '\n';
    logFile.flush();
}

// What arrives from the host, from whichever thread reads it.
struct Inbox {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool closed = false;

    void push(std::string line) {
        {
            std::lock_guard guard(lock);
            lines.push_back(std::move(line));
        }
        changed.notify_all();
    }
    void close() {
        {
            std::lock_guard guard(lock);
            closed = true;
        }
        changed.notify_all();
    }
};

// Never destroyed: the detached reader thread may still push a line while the
// program returns from main.
Inbox& inbox = *new Inbox;
std::unique_ptr<zand::PluginApplicationChannel> channel;
std::mutex writeLock;
std::string pluginID;
std::string session;
std::uint64_t sequence = 0;
std::unique_ptr<KitRoles> kit;

// The calling process's id and session as the system sees them: /proc/self is the
// caller as the mounted /proc names it.
struct SystemView {
    pid_t pid = 0;
    pid_t session = 0;
};
SystemView systemView() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    SystemView view;
    view.pid = static_cast<pid_t>(std::stol(stat));
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0;
    rest >> state >> parent >> group >> view.session;
    return view;
}

void sendLine(const std::string& line) {
    if (channel) {
        channel->send(zand::PluginMessage::fromJson(zand::json::parse(line)));
        return;
    }
    std::lock_guard guard(writeLock);
    const std::string bytes = line + "\n";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::string replaced(std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{id}", pluginID},
                                   {"{session}", session},
                                   {"{invalidUtf8}", "\xFF"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

void sendMessage(json message) {
    if (!message.contains("apiVersion"))
        message["apiVersion"] = 1;
    if (!message.contains("pluginID"))
        message["pluginID"] = pluginID;
    if (!message.contains("session"))
        message["session"] = session;
    if (!message.contains("sequence"))
        message["sequence"] = ++sequence;
    else if (message["sequence"].is_number_unsigned())
        sequence = std::max<std::uint64_t>(sequence, message["sequence"].get<std::uint64_t>());
    sendLine(message.dump());
}

// "{in:/pointer}" in `text` replaced from the received message; a whole JSON string
// "\"{json:/pointer}\"" becomes that value as JSON (a number stays a number).
std::string fromReceived(std::string text, const json& received) {
    for (std::size_t at = text.find("\"{json:"); at != std::string::npos;
         at = text.find("\"{json:", at + 1)) {
        const std::size_t end = text.find("}\"", at);
        if (end == std::string::npos)
            break;
        std::string value = "null";
        try {
            value = received.at(json::json_pointer(text.substr(at + 7, end - at - 7))).dump();
        } catch (const std::exception&) {
        }
        text.replace(at, end - at + 2, value);
    }
    for (std::size_t at = text.find("{in:"); at != std::string::npos; at = text.find("{in:", at + 1)) {
        const std::size_t end = text.find('}', at);
        if (end == std::string::npos)
            break;
        std::string value;
        try {
            const json& found = received.at(json::json_pointer(text.substr(at + 4, end - at - 4)));
            value = found.is_string() ? found.get<std::string>() : found.dump();
        } catch (const std::exception&) {
        }
        text.replace(at, end - at + 1, value);
    }
    return text;
}

void runSteps(const json& steps, const json& received = json::object()) {
    for (const auto& step : steps) {
        if (const auto delay = step.value("delayMs", 0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (step.contains("raw"))
            sendLine(replaced(fromReceived(step["raw"].get<std::string>(), received)));
        else if (step.contains("message"))
            sendMessage(json::parse(fromReceived(step["message"].dump(), received)));
    }
}

// Waits for the next line from the host; none once the input has ended.
std::optional<std::string> nextLine(std::chrono::milliseconds wait) {
    std::unique_lock guard(inbox.lock);
    inbox.changed.wait_for(guard, wait, [] { return !inbox.lines.empty() || inbox.closed; });
    if (inbox.lines.empty())
        return std::nullopt;
    std::string line = std::move(inbox.lines.front());
    inbox.lines.pop_front();
    return line;
}

bool inputClosed() {
    std::lock_guard guard(inbox.lock);
    return inbox.closed && inbox.lines.empty();
}

// With `helloOnly`, reading stops after the first line: the host's later messages pile
// up unread.
void readStandardInput(bool helloOnly) {
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            inbox.push(pending.substr(0, end));
            pending.erase(0, end + 1);
            if (helloOnly)
                return;
        }
    }
    inbox.close();
}

void handle(const std::string& line, const json& scenario) {
    log("recv " + line);
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded())
        return;
    const std::string type = message.value("type", "");
    if (kit)
        kit->handle(message);
    if (scenario.contains("on") && scenario["on"].contains(type))
        runSteps(scenario["on"][type], message);
    // Bus messages may also be answered per operation, e.g. "bus:execute".
    if (type == "bus" && message.contains("bus") && message["bus"].is_object()) {
        const std::string keyed = "bus:" + message["bus"].value("operation", "");
        if (scenario.contains("on") && scenario["on"].contains(keyed))
            runSteps(scenario["on"][keyed], message);
    }
}

} // namespace

int main(int argc, char** argv) {
    const fs::path executable = fs::absolute(argv[0]);
    json scenario = json::object();
    if (std::ifstream in(executable.parent_path() / "../Resources/Scenario.json"); in)
        scenario = json::parse(in, nullptr, false);
    if (scenario.is_discarded())
        scenario = json::object();

    const char* temporary = std::getenv("TMPDIR");
    const fs::path logPath =
        fs::path(temporary ? temporary : "/tmp") / scenario.value("log", "test-plugin.log");
    logFile.open(logPath, std::ios::app);
    for (int i = 0; i < argc; ++i)
        log(std::string("argv ") + argv[i]);
    for (char** entry = environ; *entry != nullptr; ++entry)
        log(std::string("env ") + *entry);
    log("cwd " + fs::current_path().string());
    log("pid " + std::to_string(systemView().pid));
    log("sid " + std::to_string(systemView().session));
    log("ppid " + std::to_string(::getppid()));

    // Before any thread exists: a child of a threaded program may only call what is
    // safe after fork.
    // Each child tells its own id: the one fork returns is the plugin's view of it.
    for (int i = 0; i < scenario.value("children", 0); ++i) {
        if (::fork() == 0) {
            if (scenario.value("childrenIgnoreSigterm", false))
                std::signal(SIGTERM, SIG_IGN);
            if (i < scenario.value("sessionChildren", 0)) {
                ::setsid();
                (void)::fork();
                log("own-session " + std::to_string(systemView().pid));
            } else {
                log("child " + std::to_string(systemView().pid));
            }
            for (;;)
                ::pause();
        }
    }

    if (scenario.value("hopper", false) && ::fork() == 0) {
        std::signal(SIGTERM, SIG_IGN);
        log("hopper " + std::to_string(systemView().pid));
        const timespec pause{0, 100'000};
        for (;;) {
            // The parent ends at once; the child goes on as the hopper.
            if (::fork() != 0)
                ::_exit(0);
            ::nanosleep(&pause, nullptr);
        }
    }

    kit = std::make_unique<KitRoles>(scenario.value("kit", json::object()), argc, argv,
                                     [](const std::string& line) { log(line); });

    const bool ignoreTerm = scenario.value("ignoreSigterm", false);
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    if (scenario.value("stderrNoise", false))
        std::fputs("noise on standard error\n{\"not\":\"a message\"}\n", stderr);

    // A plugin that will close its input reads only the hello: a read still waiting in
    // another thread would keep the pipe open after the close.
    const bool readInput = scenario.value("readInput", true) && !scenario.contains("closeInputAfterSteps");
    if (!scenario.value("connect", true))
        for (;;)
            ::pause();
    channel = zand::PluginApplicationChannel::make(zand::PluginApplicationChannel::processEnvironment());
    if (channel) {
        channel->start([](std::optional<zand::PluginMessage> message) {
            if (message)
                inbox.push(message->toJson().dump());
            else
                inbox.close();
        });
    } else {
        std::thread(readStandardInput, !readInput).detach();
    }

    // The hello comes first; without one there is nothing to answer.
    std::optional<std::string> hello;
    {
        for (;;) {
            hello = nextLine(std::chrono::seconds(30));
            if (!hello || inputClosed())
                break;
            const json message = json::parse(*hello, nullptr, false);
            if (!message.is_discarded() && message.value("type", "") == "hello")
                break;
        }
    }
    json features = json::array();
    if (hello) {
        log("recv " + *hello);
        const json message = json::parse(*hello, nullptr, false);
        pluginID = message.value("pluginID", "");
        session = message.value("session", "");
        features = message.value("features", json::array());
    }
    if (scenario.contains("features"))
        features = scenario["features"];
    if (scenario.value("ready", true) && hello) {
        json ready{{"type", "ready"}, {"sequence", scenario.value("readySequence", 0)}};
        if (!features.is_null())
            ready["features"] = features;
        sendMessage(ready);
        kit->start(pluginID, [](const json& body) { sendMessage(body); });
    }
    if (const std::string guard = scenario.value("guard", ""); !guard.empty()) {
        // Told first: a plugin that kills its guard does not outlive it for long.
        log("guard signalled");
        ::kill(::getppid(), guard == "kill" ? SIGKILL : SIGSTOP);
    }
    if (scenario.contains("steps"))
        runSteps(scenario["steps"]);
    if (scenario.contains("flood")) {
        const json& flood = scenario["flood"];
        const int count = flood.value("count", 0);
        const int presentAfter = flood.value("presentAfter", -1);
        for (int i = 1; i <= count; ++i) {
            sendMessage(json{{"type", "snapshot"},
                             {"snapshot",
                              {{"title", "Flood " + std::to_string(i)},
                               {"status", "Sent " + std::to_string(i)},
                               {"activity", ""},
                               {"fields", json::array()},
                               {"actions", json::array()}}}});
            if (i == presentAfter)
                sendMessage(json{{"type", "present"}});
            if (flood.contains("with"))
                sendMessage(flood["with"]);
            if (flood.value("heartbeats", false))
                sendMessage(json{{"type", "heartbeat"}});
        }
        log("flood sent");
    }
    if (scenario.contains("closeInputAfterSteps")) {
        const json& close = scenario["closeInputAfterSteps"];
        ::close(STDIN_FILENO);
        log("input closed");
        if (close.contains("exitAfterMs")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(close["exitAfterMs"].get<int>()));
            return 3;
        }
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (scenario.value("exitAfterSteps", false)) {
        if (channel)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 3;
    }

    const auto heartbeat = std::chrono::milliseconds(scenario.value("heartbeatMs", 0));
    auto nextBeat = std::chrono::steady_clock::now() + heartbeat;
    for (;;) {
        // Rounded up: a wait cut short by its fraction of a millisecond ends before the
        // beat is due, and the plugin wakes a second time, a millisecond later, to send it.
        const auto wait =
            heartbeat.count() > 0
                ? std::chrono::ceil<std::chrono::milliseconds>(nextBeat - std::chrono::steady_clock::now())
                : std::chrono::milliseconds(1000);
        // A plugin with windows wakes often enough to keep them drawn.
        const auto limit = kit->needsPumping() ? std::chrono::milliseconds(20) : wait;
        if (auto line = nextLine(std::max(std::min(wait, limit), std::chrono::milliseconds(1))))
            handle(*line, scenario);
        kit->pump();
        if (heartbeat.count() > 0 && std::chrono::steady_clock::now() >= nextBeat) {
            sendMessage(json{{"type", "heartbeat"}});
            nextBeat += heartbeat;
        }
        if (inputClosed() && !ignoreTerm) {
            log("input ended");
            kit.reset();
            return 0;
        }
    }
}
