#include "Features/Shortcuts/ShortcutsProcess.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace kyrozand {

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
    } else {
        request.newSession = true;
    }
    const pid_t pid = ChildProcess::spawn(request);
    if (pid < 0)
        return failed(errno);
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
    terminating_ = true;
    signalRun(SIGTERM);
}

void ShortcutsProcess::signalRun(int number) {
    // A list shares the program's process group: only the tool itself is signalled.
    if (output_ == Output::discarded)
        ChildProcess::sendSignalToGroup(process_.get(), pid_, number);
    else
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
    // A run asked to end has: what it leaves in its group ends now, while its unreaped
    // end still holds the group's id.
    if (terminating_)
        signalRun(SIGKILL);
    const siginfo_t status = ChildProcess::reap(process_.get());
    process_.reset();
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
