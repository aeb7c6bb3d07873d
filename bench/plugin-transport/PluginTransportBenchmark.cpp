// Plugin to host: 256 KiB of small envelopes, and of 128 KiB snapshot lines, written by
// a child process into its standard output (the host's worker frames and decodes them)
// and sent over loopback TCP after the token line (the host's transport), each beside
// the same bytes copied through a bare pipe or socket in the same run. And the cost of
// one `send` to a plugin that never reads, until its 8 MiB queue is full.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Plugins/NativeApplicationTransport.h"
#include "Plugins/NativePluginProcess.h"
#include "Plugins/PluginChildWatch.h"
#include "Support/ChildProcess.h"
#include "zand/PluginLines.h"
#include "../BenchRun.h"

namespace {

using namespace kyrozand;

constexpr std::size_t kStreamBytes = 256 * 1024;
const std::string kID = "com.example.bench";
const zand::Uuid kSession = zand::Uuid::random();

// Whole lines adding up to at least 256 KiB; `large` makes each a snapshot of ~128 KiB.
std::string stream(bool large, std::size_t* count) {
    std::string bytes;
    std::uint64_t sequence = 0;
    while (bytes.size() < kStreamBytes) {
        zand::PluginMessage message("heartbeat", kID, kSession, ++sequence);
        if (large) {
            message.type = "snapshot";
            zand::PluginSnapshot snapshot("Benchmark", "Live", "Streaming");
            while (zand::json::write(snapshot.toJson()).size() < 128 * 1024 - 400)
                snapshot.fields.emplace_back("Label " + std::to_string(snapshot.fields.size()),
                                             std::string(180, 'v'));
            message.snapshot = snapshot;
        } else {
            message.type = sequence % 2 ? "heartbeat" : "present";
        }
        bytes += message.encoded();
        ++*count;
    }
    return bytes;
}

struct Fixture {
    QTemporaryDir folder;
    std::string data;
    std::size_t count = 0;
    std::string writer; // a script that writes `data` to its standard output
    std::string silent; // a script that never reads

    explicit Fixture(bool large) {
        data = stream(large, &count);
        const std::string file = folder.path().toStdString() + "/stream";
        std::ofstream(file, std::ios::binary) << data;
        writer = folder.path().toStdString() + "/writer";
        std::ofstream(writer) << "#!/bin/sh\nexec cat " << file << "\n";
        ::chmod(writer.c_str(), 0755);
        silent = folder.path().toStdString() + "/silent";
        std::ofstream(silent) << "#!/bin/sh\nexec sleep 60\n";
        ::chmod(silent.c_str(), 0755);
    }
};

Fixture& fixture(bool large) {
    static Fixture small(false), big(true);
    return large ? big : small;
}

// Counts delivered messages; `wait` returns once all have arrived. The host reads a
// child's pipe on the event loop of the thread that started it (this one), so `wait`
// runs that loop; a report from the transport's own thread wakes it.
struct Arrivals {
    std::mutex lock;
    std::size_t received = 0;
    bool failed = false;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();

    PluginWorkerCallbacks callbacks() {
        return PluginWorkerCallbacks{[this](zand::PluginMessage, std::size_t) {
                                         std::lock_guard guard(lock);
                                         ++received;
                                         loop->wakeUp();
                                     },
                                     {},
                                     [this](const PluginWorkerFailure&) {
                                         std::lock_guard guard(lock);
                                         failed = true;
                                         loop->wakeUp();
                                     },
                                     [this](const std::string&) {
                                         std::lock_guard guard(lock);
                                         failed = true;
                                         loop->wakeUp();
                                     },
                                     {}};
    }
    void wait(std::size_t count) {
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (received >= count || failed)
                    return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

void BM_PipeToHost(benchmark::State& state) {
    Fixture& f = fixture(state.range(0) != 0);
    for (auto _ : state) {
        Arrivals arrivals;
        NativePluginProcess worker;
        worker.setCallbacks(arrivals.callbacks());
        worker.start(f.writer, kID, f.folder.path().toStdString(), std::nullopt);
        arrivals.wait(f.count);
        if (arrivals.failed)
            state.SkipWithError("framing failed");
        worker.stop();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_BarePipe(benchmark::State& state) {
    Fixture& f = fixture(state.range(0) != 0);
    for (auto _ : state) {
        ChildProcess::Pipe output;
        output.open();
        ChildProcess::SpawnRequest request;
        request.executable = f.writer;
        request.arguments = {f.writer};
        request.standardOutput = output.write.get();
        const pid_t pid = ChildProcess::spawn(request);
        const int pidfd = ChildProcess::openPidfd(pid);
        output.write.reset();
        std::size_t total = 0;
        char buffer[65536];
        for (ssize_t n; (n = ::read(output.read.get(), buffer, sizeof buffer)) > 0;)
            total += static_cast<std::size_t>(n);
        benchmark::DoNotOptimize(total);
        (void)ChildProcess::reap(pidfd);
        ::close(pidfd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// The benchmark's side of each loopback connection. Its close resets the connection
// rather than ending it in order: thousands of iterations of an orderly close leave a
// socket in TIME_WAIT per iteration (on whichever side closed first), for a minute each,
// until every ephemeral port of the machine is taken and neither the next iteration's
// listener nor any other program can bind one. Every byte has been delivered and
// counted before the close, so the reset loses nothing measured.
int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const linger reset{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void BM_LoopbackToHost(benchmark::State& state) {
    Fixture& f = fixture(state.range(0) != 0);
    for (auto _ : state) {
        Arrivals arrivals;
        NativeApplicationTransport transport;
        transport.setCallbacks(arrivals.callbacks());
        std::uint16_t port = 0;
        transport.listen(
            NativePluginProcess::hello(kID, kSession), [&](NativeApplicationTransport::Environment e) {
                port = static_cast<std::uint16_t>(std::stoi(e.at(NativeApplicationTransport::portVariable)));
            });
        const int fd = connectTo(port);
        sendAll(fd, transport.token() + "\n");
        // The clock runs from the first byte of the stream, once the hello is back.
        char hello[4096];
        (void)::recv(fd, hello, sizeof hello, 0);
        const auto began = std::chrono::steady_clock::now();
        sendAll(fd, f.data);
        arrivals.wait(f.count);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        if (arrivals.failed)
            state.SkipWithError("framing failed");
        ::close(fd);
        transport.stop();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// `framed`: the reader also hands every chunk to `PluginLines`, as the host does, so the
// difference to the host's figure is the transport alone.
void bareLoopback(benchmark::State& state, bool framed) {
    Fixture& f = fixture(state.range(0) != 0);
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        (void)::listen(listener, 4);
        socklen_t length = sizeof address;
        (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::size_t total = 0;
        std::chrono::steady_clock::time_point finished;
        std::thread reader([&] {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::send(peer, "h\n", 2, MSG_NOSIGNAL);
            char buffer[131072];
            zand::PluginLines lines;
            std::size_t messages = 0;
            for (ssize_t n; total < f.data.size() && (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) {
                total += static_cast<std::size_t>(n);
                if (framed)
                    messages += lines.append(std::string_view(buffer, static_cast<std::size_t>(n))).size();
            }
            benchmark::DoNotOptimize(messages);
            finished = std::chrono::steady_clock::now();
            ::close(peer);
        });
        const int fd = connectTo(ntohs(address.sin_port));
        char hello[16];
        (void)::recv(fd, hello, sizeof hello, 0);
        const auto began = std::chrono::steady_clock::now();
        sendAll(fd, f.data);
        reader.join();
        state.SetIterationTime(std::chrono::duration<double>(finished - began).count());
        ::close(fd);
        ::close(listener);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_BareLoopback(benchmark::State& state) {
    bareLoopback(state, false);
}
void BM_BareLoopbackFramed(benchmark::State& state) {
    bareLoopback(state, true);
}

// Each call's time, until the queue refuses; the 99th percentile is the figure.
void BM_SendToSilentPlugin(benchmark::State& state) {
    Fixture& f = fixture(false);
    std::vector<double> calls;
    for (auto _ : state) {
        NativePluginProcess worker;
        worker.start(f.silent, kID, f.folder.path().toStdString(), std::nullopt);
        const zand::PluginMessage message("action", kID, kSession, 0, std::string(4000, 'a'));
        for (;;) {
            const auto began = std::chrono::steady_clock::now();
            try {
                worker.send(message);
            } catch (const std::exception&) {
                break;
            }
            calls.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        }
        worker.stop();
    }
    std::sort(calls.begin(), calls.end());
    state.counters["calls"] = static_cast<double>(calls.size());
    state.counters["p50_us"] = calls.empty() ? 0 : calls[calls.size() / 2];
    state.counters["p99_us"] = calls.empty() ? 0 : calls[calls.size() * 99 / 100];
    state.counters["max_us"] = calls.empty() ? 0 : calls.back();
}

BENCHMARK(BM_BarePipe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipeToHost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BareLoopbackFramed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoopbackToHost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SendToSilentPlugin)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The build tree's guard: the benchmark is not where the program is.
    kyrozand::PluginChildWatch::setGuardProgram(KYROZAND_PLUGIN_GUARD);
    ::benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    return status;
}
