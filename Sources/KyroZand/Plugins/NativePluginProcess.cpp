#include "Plugins/NativePluginProcess.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

#include "Plugins/NativeApplicationTransport.h"
#include "Plugins/PluginChildWatch.h"
#include "Plugins/PluginSession.h"
#include "Support/ChildOutputLog.h"
#include "Support/ChildProcess.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginCollectionRules.h"
#include "zand/PluginLines.h"

namespace kyrozand {

using ChildProcess::Fd;

// The child's start and end as the watching thread tells them: flags and a descriptor
// that the event loop watches. Kept apart from the channel, so that thread never holds
// (and never destroys) what belongs to the main thread.
struct PluginChildExit {
    std::atomic<bool> started = false;
    std::atomic<bool> exited = false;
    Fd wake;

    void notify() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

// The pipes of one child, served on the main thread by its event loop: the descriptors
// are non-blocking, so a read or a write never waits, and an idle plugin costs no
// thread and no wake-up. `lock` guards `stopped`, `queuedBytes` and `writes`; it is
// never held during a read or a write.
struct PluginChildChannel {
    std::mutex lock;
    bool stopped = false;
    std::int64_t queuedBytes = 0;
    std::deque<std::string> writes;
    Fd input;  // our end of the child's standard input
    Fd output; // our end of the child's standard output
    std::shared_ptr<PluginChildExit> exit = std::make_shared<PluginChildExit>();
    std::shared_ptr<PluginWorkerReports> reports;
    std::shared_ptr<PluginChildWatch> child;

    ~PluginChildChannel() { detach(); }

    // Puts the descriptors under the watch of the current thread's event loop.
    void attach(const std::shared_ptr<PluginChildChannel>& self);
    // One pass over everything that may have happened; called by the event loop.
    void service();
    // Reading had waited for the host to take in what it read: it goes on.
    void resumeReading();

private:
    // Reads what the pipe holds now: all of it, or a few reads' worth per turn. Whether
    // it read anything.
    bool drainOutput(bool all);
    void writeCurrent();
    void finishCurrent();
    void finish();
    void detach();

    zand::PluginLines lines;
    std::vector<zand::PluginMessage> decoded; // kept from read to read, with its memory
    bool reading = true;
    bool paused = false; // reading waits for the host (see `resumeReading`)
    bool writable = true;
    bool finished = false;
    std::string current; // the write under way, taken off `writes`
    std::size_t written = 0;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QSocketNotifier* wakeNotifier = nullptr;
    QTimer* exitGrace = nullptr;
    QTimer* rest = nullptr; // while it runs, the pipe is not watched (see `readRest`)
    // When a read last found lines.
    std::optional<std::chrono::steady_clock::time_point> lastLines;
};

namespace {

constexpr std::size_t readSize = 65'536;
// Reads per turn of the event loop: a plugin that floods its output must not keep the
// main thread from everything else; the rest is read on the next turn.
constexpr int readsPerTurn = 4;
// After a read that found lines soon after the one before, the pipe is left alone this
// long: a plugin that writes line by line would otherwise wake the event loop for every
// line (10,000 wake-ups a second cost more than the lines), while its pipe holds what
// comes meanwhile. An answer waits at most this much longer.
constexpr std::chrono::milliseconds readRest{8};
// Lines further apart than this are not a stream: the rest would only add a wake-up of
// its own to each (an idle plugin's heartbeat, a frame a display refresh apart).
constexpr std::chrono::milliseconds streamGap{2 * readRest};
// A write refused because the child closed its input is most often a child that is
// ending: its end, which the watching thread notices, is what happened. The failure is
// told only if the child is still there a moment later.
constexpr std::chrono::milliseconds exitGraceTime{500};

} // namespace

void PluginChildChannel::attach(const std::shared_ptr<PluginChildChannel>& self) {
    std::weak_ptr<PluginChildChannel> weak = self;
    const auto serve = [weak] {
        // Held for the pass: a report may end the worker that owns the channel.
        if (auto channel = weak.lock())
            channel->service();
    };
    readNotifier = new QSocketNotifier(output.get(), QSocketNotifier::Read);
    QObject::connect(readNotifier, &QSocketNotifier::activated, readNotifier, serve);
    writeNotifier = new QSocketNotifier(input.get(), QSocketNotifier::Write);
    writeNotifier->setEnabled(false);
    QObject::connect(writeNotifier, &QSocketNotifier::activated, writeNotifier, serve);
    wakeNotifier = new QSocketNotifier(exit->wake.get(), QSocketNotifier::Read);
    QObject::connect(wakeNotifier, &QSocketNotifier::activated, wakeNotifier, [flag = exit, serve] {
        std::uint64_t count;
        (void)!::read(flag->wake.get(), &count, sizeof count);
        serve();
    });
    rest = new QTimer;
    rest->setSingleShot(true);
    rest->setTimerType(Qt::PreciseTimer);
    rest->setInterval(readRest);
    QObject::connect(rest, &QTimer::timeout, rest, [weak] {
        auto channel = weak.lock();
        if (channel && !channel->finished && channel->reading && !channel->paused && channel->readNotifier)
            channel->readNotifier->setEnabled(true);
    });
    exitGrace = new QTimer;
    exitGrace->setSingleShot(true);
    exitGrace->setInterval(exitGraceTime);
    QObject::connect(exitGrace, &QTimer::timeout, exitGrace, [weak] {
        auto channel = weak.lock();
        if (!channel || channel->finished)
            return;
        {
            std::lock_guard guard(channel->lock);
            if (channel->stopped || channel->exit->exited)
                return;
        }
        channel->reports->failure(
            {{}, "it closed its standard input while it kept running", "standard input"});
    });
}

void PluginChildChannel::detach() {
    // This may run inside one of their own signals: they go at the next turn.
    for (QObject* object : std::initializer_list<QObject*>{readNotifier, writeNotifier, wakeNotifier}) {
        if (object == nullptr)
            continue;
        static_cast<QSocketNotifier*>(object)->setEnabled(false);
        object->deleteLater();
    }
    for (QTimer* timer : {exitGrace, rest}) {
        if (timer == nullptr)
            continue;
        timer->stop();
        timer->deleteLater();
    }
    readNotifier = writeNotifier = wakeNotifier = nullptr;
    exitGrace = rest = nullptr;
}

// Every byte of `current` and of the queue leaves the count, written or not.
void PluginChildChannel::finishCurrent() {
    if (current.empty())
        return;
    std::lock_guard guard(lock);
    queuedBytes -= static_cast<std::int64_t>(current.size());
    current.clear();
    written = 0;
}

void PluginChildChannel::finish() {
    finished = true;
    detach();
}

bool PluginChildChannel::drainOutput(bool all) {
    char buffer[readSize];
    std::vector<std::size_t> sizes;
    bool read = false;
    for (int turn = 0; reading && (all || turn < readsPerTurn); ++turn) {
        // What the host has not taken in yet is over its budget: the rest waits in the
        // pipe, and the plugin's writes wait once it is full. The last reading after the
        // plugin ended takes what the pipe holds, no more than its size.
        if (!all && !reports->mayRead()) {
            paused = true;
            break;
        }
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN)
                reading = false;
            break;
        }
        try {
            lines.append(std::string_view(buffer, static_cast<std::size_t>(n)), decoded, &sizes);
        } catch (const std::exception& e) {
            reading = false;
            reports->failure(lines.refusal(e));
            break;
        }
        read = true;
        for (std::size_t i = 0; i < decoded.size(); ++i)
            reports->message(std::move(decoded[i]), sizes[i]);
        decoded.clear();
    }
    // At the end of the output the descriptor stays readable: it is no longer watched;
    // nor while reading waits for the host.
    if ((!reading || paused) && readNotifier != nullptr)
        readNotifier->setEnabled(false);
    return read;
}

void PluginChildChannel::resumeReading() {
    if (!paused || finished)
        return;
    paused = false;
    if (reading && readNotifier != nullptr && !(rest != nullptr && rest->isActive()))
        readNotifier->setEnabled(true);
}

void PluginChildChannel::writeCurrent() {
    while (written < current.size()) {
        const ssize_t n = ::write(input.get(), current.data() + written, current.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n < 0) {
            writable = false;
            finishCurrent();
            if (errno == EPIPE)
                exitGrace->start();
            else
                reports->failure(
                    {{}, std::string("writing to it failed: ") + std::strerror(errno), "standard input"});
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    finishCurrent();
}

void PluginChildChannel::service() {
    if (finished)
        return;
    bool stop, childGone, childStarted;
    {
        std::lock_guard guard(lock);
        stop = stopped;
        childGone = exit->exited;
        childStarted = exit->started;
        if (stop) {
            for (const auto& bytes : writes)
                queuedBytes -= static_cast<std::int64_t>(bytes.size());
            writes.clear();
        }
    }
    if (stop) {
        finishCurrent();
        // End of file on the child's input; it was asked to terminate already.
        input.reset();
        finish();
        return;
    }
    if (childGone) {
        drainOutput(true);
        finishCurrent();
        reports->exit();
        finish();
        return;
    }
    if (reading && !paused && !rest->isActive() && drainOutput(false) && reading && !paused) {
        const auto now = std::chrono::steady_clock::now();
        if (lastLines && now - *lastLines < streamGap) {
            readNotifier->setEnabled(false);
            rest->start();
        }
        lastLines = now;
    }
    // Writes wait in the queue until the plugin runs: a plugin that cannot start never
    // reads them, and its failed start is what the user is told, not a refused write.
    // Then they go out until the pipe is full; the event loop says when it has room again.
    while (writable && childStarted) {
        if (current.empty()) {
            std::lock_guard guard(lock);
            if (writes.empty())
                break;
            current = std::move(writes.front());
            writes.pop_front();
        }
        writeCurrent();
        if (!current.empty())
            break;
    }
    writeNotifier->setEnabled(writable && !current.empty());
}

NativePluginProcess::NativePluginProcess()
    : session_(zand::Uuid::random()),
      reports_(std::make_shared<PluginWorkerReports>(PluginWorkerCallbacks{})) {
    ChildProcess::ignoreBrokenPipes();
}

NativePluginProcess::~NativePluginProcess() {
    stop();
}

void NativePluginProcess::setCallbacks(PluginWorkerCallbacks callbacks) {
    reports_ = std::make_shared<PluginWorkerReports>(std::move(callbacks));
}

zand::PluginMessage NativePluginProcess::hello(const std::string& id, const zand::Uuid& session) {
    zand::PluginMessage message("hello", id, session, 0, std::nullopt, std::nullopt,
                                PluginSession::hostFeatures());
    // Read now, from the same variables the collection views read when they draw.
    const auto week = zand::CollectionLocale::currentWeek();
    message.locale = zand::PluginLocale{week.identifier, week.firstWeekday};
    return message;
}

std::vector<std::string> NativePluginProcess::childEnvironment() {
    QString temporary = QDir::tempPath();
    if (!temporary.endsWith(QLatin1Char('/')))
        temporary += QLatin1Char('/');
    std::vector<std::string> variables{std::string("PATH=") + childPath,
                                       "HOME=" + QDir::homePath().toStdString(),
                                       "TMPDIR=" + temporary.toStdString()};
    for (const char* name : localeVariables)
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0')
            variables.push_back(std::string(name) + "=" + value);
    return variables;
}

void NativePluginProcess::start(const std::filesystem::path& binary, const std::string& id,
                                const std::filesystem::path& workingDirectory,
                                const std::optional<std::string>& launchMode) {
    if (launchMode == "application") {
        transport_ = std::make_unique<NativeApplicationTransport>();
        // The transport reports through this worker's slots, so stopping the worker
        // silences it as well.
        std::weak_ptr<PluginWorkerReports> reports = reports_;
        transport_->setCallbacks(PluginWorkerCallbacks{[reports](zand::PluginMessage message, std::size_t bytes) {
                                                           if (auto target = reports.lock())
                                                               target->message(std::move(message), bytes);
                                                       },
                                                       [reports] {
                                                           if (auto target = reports.lock())
                                                               target->exit();
                                                       },
                                                       [reports](PluginWorkerFailure why) {
                                                           if (auto target = reports.lock())
                                                               target->failure(std::move(why));
                                                       },
                                                       {},
                                                       [reports] {
                                                           auto target = reports.lock();
                                                           return !target || target->mayRead();
                                                       }});
        transport_->start(binary, hello(id, session_));
        return;
    }

    auto channel = std::make_shared<PluginChildChannel>();
    channel->reports = reports_;
    channel->exit->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ChildProcess::Pipe input, output;
    if (!channel->exit->wake.valid() || !input.open() || !output.open())
        throw std::system_error(errno, std::generic_category());
    ChildProcess::SpawnRequest request;
    request.executable = binary.string();
    request.arguments = {binary.string(), argument};
    request.environment = childEnvironment();
    request.standardInput = input.read.get();
    request.standardOutput = output.write.get();
    // What the plugin writes to its standard error (a crash, a sanitizer's report) is
    // kept in its own log file rather than lost.
    const auto errorPath = ChildOutputLog::pluginFile(id);
    auto errors = errorPath ? ChildOutputLog::start(*errorPath) : nullptr;
    request.standardError = errors ? errors->childEnd() : ChildProcess::nullDevice;
    request.workingDirectory = workingDirectory.string();
    // Everything the plugin starts is ended with it, also when this program dies. The
    // guard's word on the start comes later, from the watching thread: the main thread
    // never waits for it.
    std::weak_ptr<PluginWorkerReports> reports = reports_;
    channel->child = PluginChildWatch::start(std::move(request),
                                             {[exit = channel->exit] {
                                                  exit->started = true;
                                                  exit->notify();
                                              },
                                              [exit = channel->exit] {
                                                  exit->exited = true;
                                                  exit->notify();
                                              },
                                              [reports](const std::string& error) {
                                                  if (auto target = reports.lock())
                                                      target->startFailed(error);
                                              }},
                                             std::move(errors));
    input.read.reset();
    output.write.reset();
    ChildProcess::setNonBlocking(input.write.get());
    ChildProcess::setNonBlocking(output.read.get());
    channel->input = std::move(input.write);
    channel->output = std::move(output.read);
    channel->attach(channel);
    channel_ = channel;
    send(hello(id, session_));
}

void NativePluginProcess::resumeReading() {
    if (transport_)
        transport_->resumeReading();
    else if (channel_)
        channel_->resumeReading();
}

bool NativePluginProcess::awaitingConnection() const {
    return transport_ && !transport_->connected();
}

void NativePluginProcess::send(const zand::PluginMessage& message) {
    if (transport_) {
        transport_->send(message);
        return;
    }
    std::string bytes = message.encoded();
    if (!channel_)
        throw zand::ModuleProblem(queueUnavailable);
    {
        std::lock_guard guard(channel_->lock);
        const auto size = static_cast<std::int64_t>(bytes.size());
        if (channel_->stopped || channel_->queuedBytes + size > maximumQueuedBytes)
            throw zand::ModuleProblem(queueUnavailable);
        channel_->queuedBytes += size;
        channel_->writes.push_back(std::move(bytes));
    }
    // Written now as far as the pipe takes it; its reports reach the store as jobs of
    // their own, never from inside this call.
    channel_->service();
}

void NativePluginProcess::stop() {
    reports_->clear();
    if (transport_) {
        transport_->stop();
        transport_.reset();
    }
    if (!channel_)
        return;
    {
        std::lock_guard guard(channel_->lock);
        if (channel_->stopped)
            return;
        channel_->stopped = true;
    }
    channel_->service();
    channel_->child->terminate();
}

} // namespace kyrozand
