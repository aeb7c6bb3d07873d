#include "Features/Shortcuts/ShortcutsProcess.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Plugins/PluginCgroup.h"
#include "Plugins/PluginChildWatch.h"

namespace kyrozand {

namespace {

std::atomic<ShortcutsProcess::Containment> heldBy{ShortcutsProcess::Containment::unknown};

// Said once a program run, when runs are held less tightly than a namespace would hold
// them: the reason is the system's, the same for every run.
void tellHold(const PluginChildWatch::GuardStart& started) {
    using Hold = PluginChildWatch::Hold;
    heldBy = started.hold == Hold::pidNamespace ? ShortcutsProcess::Containment::pidNamespace
             : started.hold == Hold::cgroup     ? ShortcutsProcess::Containment::cgroup
                                                : ShortcutsProcess::Containment::session;
    if (started.hold == Hold::pidNamespace)
        return;
    static std::once_flag once;
    std::call_once(once, [&] {
        const QString refused = QString::fromStdString(started.namespaceRefused);
        if (started.hold == Hold::cgroup)
            qWarning().noquote()
                << QStringLiteral("KyroZand: shortcuts run in a cgroup of their own, not in a process-id "
                                  "namespace (the kernel refused a user namespace: %1); a process of a "
                                  "shortcut that moves itself out of its cgroup can outlive the run")
                       .arg(refused);
        else
            qWarning().noquote()
                << QStringLiteral(
                       "KyroZand: shortcuts run without a process-id namespace or a cgroup of their "
                       "own (the kernel refused a user namespace: %1; %2); their processes are "
                       "ended by scanning their sessions, and one that leaves its session, or whose "
                       "guard is killed, can outlive the run")
                       .arg(refused, QString::fromStdString(started.cgroupRefused));
    });
}

} // namespace

ShortcutsProcess::Containment ShortcutsProcess::containment() {
    return heldBy;
}

struct ShortcutsProcess::Stream {
    ChildProcess::Fd fd;
    QSocketNotifier* notifier = nullptr;
    QByteArray* sink = nullptr;
    qsizetype limit = 0;
    bool* cut = nullptr;

    // Safe from inside the notifier's own signal.
    void close() {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        notifier = nullptr;
        fd.reset();
    }
};

ShortcutsProcess::ShortcutsProcess(Output output, QObject* parent)
    : QObject(parent), output_(output), out_(std::make_unique<Stream>()), err_(std::make_unique<Stream>()) {
    ChildProcess::ignoreBrokenPipes();
}

ShortcutsProcess::~ShortcutsProcess() {
    out_->close();
    err_->close();
    delete exitNotifier_;
    if (!process_.valid())
        return;
    if (output_ == Output::captured) {
        // A list nobody waits for any more must not linger; it dies at once on SIGKILL.
        ChildProcess::sendSignal(process_.get(), SIGKILL);
        (void)ChildProcess::reap(process_.get());
    }
    // A run goes on by itself; the system reaps it once the program has gone.
}

void ShortcutsProcess::start(const QString& program, const QStringList& arguments) {
    if (finished_ || process_.valid())
        return;
    program_ = program;
    const auto failed = [this, &program](int error) {
        run_.ending = ShortcutsProcessRun::Ending::launchFailed;
        run_.launchError = program + QStringLiteral(" could not be started: ") +
                           QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
        QTimer::singleShot(0, this, &ShortcutsProcess::finish);
    };

    ChildProcess::SpawnRequest request;
    request.executable = QFile::encodeName(program).toStdString();
    request.arguments.push_back(request.executable);
    for (const QString& argument : arguments)
        request.arguments.push_back(argument.toStdString());
    ChildProcess::Pipe out, err;
    if (output_ == Output::captured) {
        if (!out.open() || !err.open())
            return failed(errno);
        request.standardOutput = out.write.get();
        request.standardError = err.write.get();
    }
    pid_t pid = -1;
    if (output_ == Output::captured) {
        pid = ChildProcess::spawn(request);
        if (pid < 0)
            return failed(errno);
    } else {
        // A run is the guard's: it starts the tool (so the tool's own failure to start
        // comes back on the socket), holds everything the run starts, and ends it all
        // with the run.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return failed(errno);
        ChildProcess::Fd theirs(pair[1]);
        lifeline_.reset(pair[0]);
        std::vector<std::string> argv{PluginChildWatch::guardProgram(), "--run", request.executable};
        argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
        request.executable = argv.front();
        request.arguments = std::move(argv);
        request.descriptor3 = theirs.get();
        const auto started = PluginChildWatch::spawnGuard(request);
        if (started.pid < 0) {
            lifeline_.reset();
            return failed(started.error);
        }
        pid = started.pid;
        cgroup_ = started.cgroup;
        ChildProcess::setNonBlocking(lifeline_.get());
        tellHold(started);
    }
    const int pidfd = ChildProcess::openPidfd(pid);
    if (pidfd < 0)
        return failed(errno);
    process_.reset(pidfd);
    pid_ = pid;
    exitNotifier_ = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(exitNotifier_, &QSocketNotifier::activated, this, &ShortcutsProcess::exited);

    if (output_ == Output::captured) {
        const auto watch = [this](Stream& stream, ChildProcess::Pipe& pipe, QByteArray* sink, qsizetype limit,
                                  bool* cut) {
            pipe.write.reset();
            stream.fd = std::move(pipe.read);
            ChildProcess::setNonBlocking(stream.fd.get());
            stream.sink = sink;
            stream.limit = limit;
            stream.cut = cut;
            stream.notifier = new QSocketNotifier(stream.fd.get(), QSocketNotifier::Read, this);
            connect(stream.notifier, &QSocketNotifier::activated, this,
                    [this, &stream] { drain(stream, false); });
        };
        watch(*out_, out, &run_.standardOutput, outputLimit, &tooLarge_);
        watch(*err_, err, &run_.standardError, errorLimit, &run_.standardErrorCut);
    }
}

void ShortcutsProcess::kill() {
    signalRun(SIGKILL);
}

void ShortcutsProcess::terminate() {
    signalRun(SIGTERM);
}

void ShortcutsProcess::signalRun(int number) {
    // A list shares the program's process group: only the tool itself is signalled. A
    // run's guard passes a SIGTERM on to the run and ends what it started; its own end
    // by SIGKILL is the end of everything it holds.
    ChildProcess::sendSignal(process_.get(), number);
}

// Reads what the pipe holds now; at its end (or, with `untilEnd`, when it holds nothing
// more) the stream is closed. Standard output past its limit kills the process.
void ShortcutsProcess::drain(Stream& stream, bool untilEnd) {
    char buffer[16384];
    while (stream.fd.valid()) {
        const ssize_t n = ::read(stream.fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (untilEnd)
                stream.close();
            return;
        }
        if (n <= 0) {
            stream.close();
            return;
        }
        const qsizetype room = stream.limit - stream.sink->size();
        stream.sink->append(buffer, std::min<qsizetype>(room, n));
        if (n > room) {
            *stream.cut = true;
            if (&stream == out_.get()) {
                kill();
                stream.close();
                return;
            }
        }
        if (!untilEnd)
            return; // the notifier calls again while more is there
    }
}

void ShortcutsProcess::exited() {
    exitNotifier_->setEnabled(false);
    exitNotifier_->deleteLater();
    exitNotifier_ = nullptr;
    // Everything the tool wrote is in the pipes now; a child of its own that still
    // holds them open must not keep the result waiting.
    drain(*out_, true);
    drain(*err_, true);
    // A run whose guard was killed may have left processes where a cgroup holds them
    // (a namespace's end is the kernel's kill): they end now.
    if (!cgroup_.empty()) {
        if (!PluginCgroup::members(cgroup_).empty())
            (void)PluginCgroup::kill(cgroup_);
        (void)PluginCgroup::remove(cgroup_, std::chrono::milliseconds(0));
        cgroup_.clear();
    }
    const siginfo_t status = ChildProcess::reap(process_.get());
    process_.reset();
    // The guard says why the tool could not start; then nothing of the run ran.
    if (lifeline_.valid()) {
        char said[64] = {};
        const ssize_t n = ::recv(lifeline_.get(), said, sizeof said - 1, MSG_DONTWAIT);
        lifeline_.reset();
        const QByteArray line = n > 0 ? QByteArray(said, n) : QByteArray();
        if (line.startsWith("failed ")) {
            const int error = std::atoi(said + 7);
            run_.ending = ShortcutsProcessRun::Ending::launchFailed;
            run_.launchError = program_ + QStringLiteral(" could not be started: ") +
                               QString::fromLocal8Bit(std::strerror(error > 0 ? error : EIO)) +
                               QLatin1Char('.');
            finish();
            return;
        }
    }
    if (tooLarge_) {
        run_.ending = ShortcutsProcessRun::Ending::outputTooLarge;
    } else if (status.si_code == CLD_EXITED) {
        run_.ending = ShortcutsProcessRun::Ending::exited;
        run_.exitCode = status.si_status;
    } else {
        run_.ending = ShortcutsProcessRun::Ending::signalled;
        run_.exitCode = status.si_status;
    }
    finish();
}

void ShortcutsProcess::finish() {
    if (std::exchange(finished_, true))
        return;
    Q_EMIT finished(run_);
}

} // namespace kyrozand
