#include "Plugins/NativePluginProcess.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Plugins/NativeApplicationTransport.h"
#include "Plugins/PluginChildWatch.h"
#include "Plugins/PluginSession.h"
#include "Support/ChildOutputLog.h"
#include "Support/ChildProcess.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginLines.h"

namespace kyrozand {

using ChildProcess::Fd;

// What the main thread shares with the child's thread. `lock` guards `stopped`,
// `queuedBytes`, `writes` and `exited`; it is never held during a read or a write.
struct PluginChildChannel {
    std::mutex lock;
    bool stopped = false;
    bool exited = false;
    std::int64_t queuedBytes = 0;
    std::deque<std::string> writes;
    Fd input;  // our end of the child's standard input
    Fd output; // our end of the child's standard output
    Fd wake;
    std::shared_ptr<PluginWorkerReports> reports;
    std::shared_ptr<PluginChildWatch> child;

    void notify() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }

    void run();
};

namespace {

constexpr std::size_t readSize = 65'536;

} // namespace

void PluginChildChannel::run() {
    zand::PluginLines lines;
    bool reading = true;
    std::string current; // the write under way, taken off `writes`
    std::size_t written = 0;
    bool writable = true;
    // A write refused because the child closed its input is most often a child that is
    // ending: its end, which another thread notices, is what happened. The failure is
    // told only if the child is still there a moment later.
    std::optional<std::chrono::steady_clock::time_point> writeFailedAt;
    constexpr auto exitGrace = std::chrono::milliseconds(500);

    // Every byte of `current` and of the queue leaves the count, written or not.
    const auto finishCurrent = [&] {
        if (current.empty())
            return;
        std::lock_guard guard(lock);
        queuedBytes -= static_cast<std::int64_t>(current.size());
        current.clear();
        written = 0;
    };
    const auto drainOutput = [&] {
        char buffer[readSize];
        while (reading) {
            const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0 || errno != EAGAIN)
                    reading = false;
                return;
            }
            std::vector<zand::PluginMessage> messages;
            try {
                messages = lines.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            } catch (const std::exception&) {
                reading = false;
                reports->failure();
                return;
            }
            for (auto& message : messages)
                reports->message(std::move(message));
        }
    };

    for (;;) {
        bool stop, childGone;
        {
            std::lock_guard guard(lock);
            stop = stopped;
            childGone = exited;
            if (stop) {
                for (const auto& bytes : writes)
                    queuedBytes -= static_cast<std::int64_t>(bytes.size());
                writes.clear();
            } else if (current.empty() && !writes.empty() && writable) {
                current = std::move(writes.front());
                writes.pop_front();
            }
        }
        if (stop) {
            finishCurrent();
            // End of file on the child's input; it was asked to terminate already.
            input.reset();
            return;
        }
        if (childGone) {
            drainOutput();
            finishCurrent();
            reports->exit();
            return;
        }
        int timeout = -1;
        if (writeFailedAt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *writeFailedAt + exitGrace - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                writeFailedAt.reset();
                reports->failure();
            } else {
                timeout = static_cast<int>(left.count()) + 1;
            }
        }
        pollfd fds[3] = {{wake.get(), POLLIN, 0},
                         {reading ? output.get() : -1, POLLIN, 0},
                         {!current.empty() && writable ? input.get() : -1, POLLOUT, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(wake.get(), &count, sizeof count);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            drainOutput();
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            while (written < current.size()) {
                const ssize_t n = ::write(input.get(), current.data() + written, current.size() - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    break;
                if (n < 0) {
                    writable = false;
                    finishCurrent();
                    if (errno == EPIPE)
                        writeFailedAt = std::chrono::steady_clock::now();
                    else
                        reports->failure();
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            if (!current.empty() && written == current.size())
                finishCurrent();
        }
    }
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
    return zand::PluginMessage("hello", id, session, 0, std::nullopt, std::nullopt,
                               PluginSession::hostFeatures());
}

std::vector<std::string> NativePluginProcess::childEnvironment() {
    QString temporary = QDir::tempPath();
    if (!temporary.endsWith(QLatin1Char('/')))
        temporary += QLatin1Char('/');
    return {std::string("PATH=") + childPath, "HOME=" + QDir::homePath().toStdString(),
            "TMPDIR=" + temporary.toStdString()};
}

void NativePluginProcess::start(const std::filesystem::path& binary, const std::string& id,
                                const std::filesystem::path& workingDirectory,
                                const std::optional<std::string>& launchMode) {
    if (launchMode == "application") {
        transport_ = std::make_unique<NativeApplicationTransport>();
        // The transport reports through this worker's slots, so stopping the worker
        // silences it as well.
        std::weak_ptr<PluginWorkerReports> reports = reports_;
        transport_->setCallbacks(PluginWorkerCallbacks{[reports](zand::PluginMessage message) {
                                                           if (auto target = reports.lock())
                                                               target->message(std::move(message));
                                                       },
                                                       [reports] {
                                                           if (auto target = reports.lock())
                                                               target->exit();
                                                       },
                                                       [reports] {
                                                           if (auto target = reports.lock())
                                                               target->failure();
                                                       }});
        transport_->start(binary, hello(id, session_));
        return;
    }

    auto channel = std::make_shared<PluginChildChannel>();
    channel->reports = reports_;
    channel->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ChildProcess::Pipe input, output;
    if (!channel->wake.valid() || !input.open() || !output.open())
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
    const auto errors = errorPath ? ChildOutputLog::start(*errorPath) : nullptr;
    request.standardError = errors ? errors->childEnd() : ChildProcess::nullDevice;
    request.workingDirectory = workingDirectory.string();
    request.newSession = true;
    const pid_t pid = ChildProcess::spawn(request);
    if (errors)
        errors->closeChildEnd();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), binary.filename().string());
    const int pidfd = ChildProcess::openPidfd(pid);
    if (pidfd < 0)
        throw std::system_error(errno, std::generic_category(), binary.filename().string());
    input.read.reset();
    output.write.reset();
    ChildProcess::setNonBlocking(input.write.get());
    ChildProcess::setNonBlocking(output.read.get());
    channel->input = std::move(input.write);
    channel->output = std::move(output.read);
    std::weak_ptr<PluginChildChannel> weak = channel;
    channel->child = PluginChildWatch::watch(pidfd, [weak] {
        if (auto target = weak.lock()) {
            {
                std::lock_guard guard(target->lock);
                target->exited = true;
            }
            target->notify();
        }
    });
    channel_ = channel;
    std::thread([channel] { channel->run(); }).detach();
    send(hello(id, session_));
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
    channel_->notify();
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
    channel_->notify();
    channel_->child->terminate();
}

} // namespace kyrozand
