// A module run end to end through the runner job (request encoded, runner spawned,
// locked down, script evaluated, answer read, decoded and validated, outcome back on
// the event loop) beside a bare JavaScriptCore process evaluating the same script.
//
// The whole program keeps to two cores, so that the four concurrent runs compete as
// they would on a small machine.

#include <array>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include "Modules/ModuleRunnerJob.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Both sides evaluate this text: the runner gets it as the package's script, the bare engine on
// its standard input. State values are strings, so `greet` converts both ways: "41" becomes 41,
// then 42, then "42".
const std::string kScript = "function reduce(state, action, settings) {\n"
                            "  if (action === 'greet') return { count: String(Number(state.count) + 1) };\n"
                            "  return state;\n"
                            "}\n";

// The package starts its count at "0" while the request carries "41", so the expected "42" also
// shows that the request's state was used; from the initial state the answer would be "1".
zand::ModuleRequest counterRequest() {
    zand::ModulePackage p;
    p.id = "zq.kyro.counter";
    p.name = "Counter";
    p.version = "1.0.0";
    p.author = "Kyro";
    p.initialState = {{"count", "0"}};
    p.actions = {{"greet", "Greet"}};
    p.script = kScript;
    return zand::ModuleRequest{std::move(p), {{"count", "41"}}, {}, std::string("greet"), std::nullopt};
}

// Runs `count` jobs at once and waits on the event loop for all of them.
void runJobs(int count, const zand::ModuleRequest& request) {
    // Owns the executions until every outcome is in; they must outlive `loop.exec()`, during which
    // `finished` arrives.
    std::vector<std::unique_ptr<ModuleExecution>> jobs;
    int left = count;
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<ModuleExecution>(QStringLiteral(ZAND_MODULE_RUNNER));
        // The handler captures `left` and `loop` by reference, which holds because this function
        // does not return before the last outcome. It relies on `finished` coming from the event
        // loop: a `quit()` before `exec()` has no effect.
        QObject::connect(job.get(), &ModuleExecution::finished, [&](const ModuleRunOutcome& outcome) {
            if (!outcome.succeeded() || outcome.state().at("count") != "42")
                throw std::runtime_error("module run failed: " + outcome.errorText());
            if (--left == 0)
                loop.quit();
        });
        // Every job is started before the loop is entered, so with a count of 4 the runs overlap.
        // Moving the pointer afterwards leaves the object, and so its connection, where it was.
        job->run(request);
        jobs.push_back(std::move(job));
    }
    loop.exec();
}

// Only `pid` and `output` matter once `startBare` returns: `input` is closed by then and its
// number must not be used again.
struct BareProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

BareProcess startBare() {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input pipe. With that
    // end open in the child, its read loop would never see the end of the script and the benchmark
    // would hang.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on descriptors 0 and 1 do not carry the close-on-exec flag, so these two ends
    // survive into the child.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(ZAND_BARE_ENGINE), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    BareProcess p;
    if (posix_spawn(&p.pid, ZAND_BARE_ENGINE, &actions, nullptr, argv, envp) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept `out[1]`, the read loop in `finishBare` would
    // wait forever for an end of file.
    close(in[0]);
    close(out[1]);
    p.input = in[1];
    p.output = out[0];
    (void)write(p.input, kScript.data(), kScript.size());
    // The engine reads to the end of its input before it evaluates anything, so this close is what
    // sets it going.
    close(p.input);
    return p;
}

// Reads to the end of the output first and reaps the child after, so no zombie is left behind from
// one iteration to the next.
void finishBare(const BareProcess& p) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(p.output, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(p.output);
    int status = 0;
    waitpid(p.pid, &status, 0);
    // The exit status is not looked at, since the text decides: an engine that fails exits before
    // writing, which leaves `out` empty and different from the expected answer.
    if (out != R"({"count":"42"})")
        throw std::runtime_error("bare engine failed: " + out);
}

void BM_ModuleRunRoundTrip(benchmark::State& state) {
    const auto request = counterRequest();
    for (auto _ : state)
        runJobs(1, request);
}
// The work happens in a child process, so wall time is the measure; this process's own CPU time
// would miss nearly all of it.
BENCHMARK(BM_ModuleRunRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BareEngineProcess(benchmark::State& state) {
    for (auto _ : state)
        finishBare(startBare());
}
BENCHMARK(BM_BareEngineProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One iteration is the whole batch of four, so the time reported is for four runs together and
// compares with BM_FourConcurrentBareEngines, not with the single run.
void BM_FourConcurrentRoundTrips(benchmark::State& state) {
    const auto request = counterRequest();
    for (auto _ : state)
        runJobs(4, request);
}
BENCHMARK(BM_FourConcurrentRoundTrips)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FourConcurrentBareEngines(benchmark::State& state) {
    for (auto _ : state) {
        // All four are started before the first is waited for, or they would run one after
        // another. Collecting them in order is harmless: a short answer waits in its pipe until
        // its turn.
        std::array<BareProcess, 4> processes;
        for (auto& p : processes)
            p = startBare();
        for (const auto& p : processes)
            finishBare(p);
    }
}
BENCHMARK(BM_FourConcurrentBareEngines)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every worker and child inherits it.
    cpu_set_t twoCores;
    CPU_ZERO(&twoCores);
    CPU_SET(0, &twoCores);
    CPU_SET(1, &twoCores);
    (void)sched_setaffinity(0, sizeof twoCores, &twoCores);

    // QEventLoop needs an application object, so this one is made before any benchmark calls
    // `runJobs`.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
