// Starts a program, waits for its first window to be mapped (polling the X server
// every 2 ms; xdotool's --sync polls only every half second), then reads its resident
// memory and counts its threads' context switches while it sits idle. Does the same
// for a minimal Qt Widgets program and prints both with their ratios.
//
//   bench_shell_start [--runs N] [--idle-seconds S] [--defaults JSON] [--modules-file PATH]
//                     [--profile FOLDER] [--after-open S] [--program PATH]
//
// --defaults starts each program with that text as its settings file.
// --modules-file starts each program with a copy of that file as its installed modules
// (`module_store_bench --write-modules N PATH` writes one with N modules at the limit).
// --profile starts each program with a copy of FOLDER's config and data folders as its
// XDG_CONFIG_HOME and XDG_DATA_HOME (`bench_full_profile` writes one).
// --after-open then opens the panel by the system-wide key (xdotool, Ctrl+Alt+N), closes
// it by the key 3 s later, and reads the resident memory S seconds after that (the
// minimal window gets the same keys and ignores them).
// --program measures that KyroZand (an installed one, or another build's) in place of
// this build's, so two builds are compared in the same session.
//
// Needs an X display with a window manager (run it inside scripts/test-session).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether a viewable window whose _NET_WM_PID is `pid` exists anywhere in the tree.
bool hasVisibleWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid,
                      int depth = 0) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                       &std::free);
    if (!tree || depth > 3)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_property_reply_t> prop(
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        if (prop && xcb_get_property_value_length(prop.get()) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(prop.get())) == static_cast<uint32_t>(pid)) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                return true;
        }
        if (hasVisibleWindow(c, children[i], pidAtom, pid, depth + 1))
            return true;
    }
    return false;
}

long statusField(const std::string& path, const char* field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + strlen(field), nullptr, 10);
    return 0;
}

// Context switches of each thread, by thread id.
std::map<std::string, long> contextSwitches(pid_t pid) {
    std::map<std::string, long> perThread;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string status = tasks + "/" + entry->d_name + "/status";
            perThread[entry->d_name] = statusField(status, "voluntary_ctxt_switches:") +
                                       statusField(status, "nonvoluntary_ctxt_switches:");
        }
        closedir(dir);
    }
    return perThread;
}

// Wake-ups between two looks: the switches of threads present at both, plus one for
// each thread that ended or began in between (an idle pool thread ends after 30 s).
long wakeUpsBetween(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
    long total = 0;
    for (const auto& [tid, count] : after) {
        auto it = before.find(tid);
        total += it == before.end() ? 1 : count - it->second;
    }
    for (const auto& [tid, count] : before)
        if (after.find(tid) == after.end())
            ++total;
    return total;
}

struct Figures {
    double startMs = -1;
    long rssKiB = 0;
    long wakeUps = 0;
    long afterOpenKiB = 0;
};

void pressHotKey() {
    [[maybe_unused]] int pressed = std::system("xdotool key ctrl+alt+n");
}

Figures measure(const char* binary, int idleSeconds, const std::string& defaults, const std::string& modules,
                const std::string& profile, int afterOpenSeconds) {
    Figures figures;
    char home[] = "/tmp/kyrozand-bench.XXXXXX";
    if (mkdtemp(home) == nullptr)
        return figures;
    if (!profile.empty()) {
        [[maybe_unused]] int copied =
            std::system(("cp -a '" + profile + "/config' '" + profile + "/data' '" + home + "/'").c_str());
    }
    if (!defaults.empty()) {
        const std::string folder = std::string(home) + "/config/KyroZand";
        [[maybe_unused]] int made = std::system(("mkdir -p '" + folder + "'").c_str());
        std::ofstream(folder + "/defaults.json") << defaults;
    }
    if (!modules.empty()) {
        const std::string folder = std::string(home) + "/data/KyroZand";
        [[maybe_unused]] int made = std::system(("mkdir -p '" + folder + "'").c_str());
        std::ifstream in(modules, std::ios::binary);
        std::ofstream(folder + "/modules-v1.json", std::ios::binary) << in.rdbuf();
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    while (Clock::now() - started < std::chrono::seconds(20)) {
        if (hasVisibleWindow(c, root, pidAtom, pid)) {
            figures.startMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let start-up work settle before counting.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.rssKiB = statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    const auto before = contextSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    figures.wakeUps = wakeUpsBetween(before, contextSwitches(pid));
    if (afterOpenSeconds > 0) {
        pressHotKey();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        pressHotKey();
        std::this_thread::sleep_for(std::chrono::seconds(afterOpenSeconds));
        figures.afterOpenKiB = statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    }

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    std::string remove = std::string("rm -rf '") + home + "'";
    [[maybe_unused]] int ignored = std::system(remove.c_str());
    return figures;
}

Figures median(std::vector<Figures> runs) {
    const auto middle = [&runs](auto member) {
        std::vector<double> values;
        for (const Figures& f : runs)
            values.push_back(static_cast<double>(f.*member));
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {middle(&Figures::startMs), static_cast<long>(middle(&Figures::rssKiB)),
            static_cast<long>(middle(&Figures::wakeUps)), static_cast<long>(middle(&Figures::afterOpenKiB))};
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int idleSeconds = 60;
    std::string defaults;
    std::string modules;
    std::string profile;
    int afterOpenSeconds = 0;
    std::string program = KYROZAND_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--defaults") == 0)
            defaults = argv[i + 1];
        else if (std::strcmp(argv[i], "--modules-file") == 0)
            modules = argv[i + 1];
        else if (std::strcmp(argv[i], "--profile") == 0)
            profile = argv[i + 1];
        else if (std::strcmp(argv[i], "--after-open") == 0)
            afterOpenSeconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
    }
    if (getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_shell_start: needs an X display (run it inside scripts/test-session)\n");
        return 2;
    }
    if (runs < 1) {
        std::fprintf(stderr, "bench_shell_start: --runs must be at least 1\n");
        return 2;
    }
    std::vector<Figures> shell, minimal;
    for (int i = 0; i < runs; ++i) {
        minimal.push_back(measure(MINIMAL_BINARY, idleSeconds, defaults, modules, profile, afterOpenSeconds));
        shell.push_back(measure(program.c_str(), idleSeconds, defaults, modules, profile, afterOpenSeconds));
        // A program that never showed its window within 20 s measured nothing.
        if (minimal.back().startMs < 0 || shell.back().startMs < 0) {
            std::fprintf(stderr, "bench_shell_start: run %d: %s showed no window within 20 s\n", i + 1,
                         shell.back().startMs < 0 ? "KyroZand" : "the minimal window");
            return 1;
        }
    }
    const Figures s = median(shell);
    const Figures m = median(minimal);
    std::printf("median of %d runs, %d s idle each\n", runs, idleSeconds);
    std::printf("%-22s %12s %12s %8s\n", "figure", "KyroZand", "minimal Qt", "ratio");
    std::printf("%-22s %12.1f %12.1f %8.2f\n", "start to window (ms)", s.startMs, m.startMs,
                s.startMs / m.startMs);
    std::printf("%-22s %12ld %12ld %8.2f\n", "resident (KiB)", s.rssKiB, m.rssKiB,
                static_cast<double>(s.rssKiB) / static_cast<double>(m.rssKiB));
    std::printf("%-22s %12ld %12ld\n", "wake-ups while idle", s.wakeUps, m.wakeUps);
    if (afterOpenSeconds > 0)
        std::printf("%-22s %12ld %12ld %8.2f   (%d s after an open and a collapse)\n", "resident (KiB)",
                    s.afterOpenKiB, m.afterOpenKiB,
                    static_cast<double>(s.afterOpenKiB) / static_cast<double>(m.afterOpenKiB),
                    afterOpenSeconds);
    for (std::size_t i = 0; i < shell.size() && afterOpenSeconds > 0; ++i)
        std::printf("run %zu: resident after the open %ld KiB against %ld (%.2f)\n", i + 1,
                    shell[i].afterOpenKiB, minimal[i].afterOpenKiB,
                    static_cast<double>(shell[i].afterOpenKiB) /
                        static_cast<double>(minimal[i].afterOpenKiB));
    return 0;
}
