#include "Modules/ModuleRunnerJob.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include "Support/ChildOutputLog.h"
#include "Support/ChildProcess.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

using zand::ModuleProblem;
using zand::ModuleRequest;
using zand::ModuleResponse;
using zand::ModuleTextMap;

// --- outcome -------------------------------------------------------------------

ModuleRunOutcome::ModuleRunOutcome() : value_(std::make_exception_ptr(ModuleRunCancelled())) {}
ModuleRunOutcome::ModuleRunOutcome(ModuleTextMap state) : value_(std::move(state)) {}
ModuleRunOutcome::ModuleRunOutcome(std::exception_ptr failure) : value_(std::move(failure)) {}

bool ModuleRunOutcome::cancelled() const {
    if (succeeded())
        return false;
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(value_));
    } catch (const ModuleRunCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

const ModuleTextMap& ModuleRunOutcome::state() const {
    if (!succeeded())
        std::rethrow_exception(std::get<std::exception_ptr>(value_));
    return std::get<ModuleTextMap>(value_);
}

std::string ModuleRunOutcome::errorText() const {
    if (succeeded())
        return {};
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(value_));
    } catch (const ModuleRunCancelled&) {
        return {};
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The module run failed.";
    }
}

// --- the job ---------------------------------------------------------------------

// What the worker, the job and its cancellation share. `lock` guards every field and
// is held only for short decisions, never while reading, writing or waiting.
struct ModuleExecutionShared {
    std::mutex lock;
    int process = -1; // pidfd of the runner while it is launched and until it is reaped
    bool cancelled = false;
    bool timedOut = false;
    ModuleExecution* owner = nullptr; // cleared when the job goes away

    // Signals reach exactly our runner through its pidfd, which stays valid until the
    // worker reaps it, so a reused process id can never be hit. `lock` is held.
    void killLocked() const { ChildProcess::sendSignal(process, SIGKILL); }
};

namespace {

const char* const kCouldNotStart = "Module runner could not start. Reinstall the packaged KyroZand app.";

using ChildProcess::Pipe;
using ChildProcess::reap;
using ChildProcess::setNonBlocking;

// Starts the runner with its standard input and output on the pipes, standard error
// on `errors` (the null device when none), no arguments and only PATH. It leads a
// session of its own, so that nothing it does reaches the app's process group or
// terminal.
pid_t spawnRunner(const std::string& executable, int input, int output, int errors) {
    ChildProcess::SpawnRequest request;
    request.executable = executable;
    request.arguments = {executable};
    request.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    request.standardInput = input;
    request.standardOutput = output;
    request.standardError = errors;
    request.newSession = true;
    return ChildProcess::spawn(request);
}

// Whatever way the run ends, the runner is dead and reaped afterwards.
class ProcessGuard {
public:
    explicit ProcessGuard(ModuleExecutionShared& shared) : shared_(shared) {}
    ~ProcessGuard() {
        int process;
        {
            std::lock_guard guard(shared_.lock);
            shared_.killLocked();
            process = std::exchange(shared_.process, -1);
        }
        if (process >= 0) {
            (void)reap(process);
            (void)close(process);
        }
    }

private:
    ModuleExecutionShared& shared_;
};

ModuleTextMap runBlocking(ModuleExecutionShared& shared, const std::string& executable,
                          std::chrono::milliseconds timeout, const ModuleRequest& request) {
    const std::string encoded = zand::json::encodeDocument(request);
    if (encoded.size() > ModuleExecution::maximumRequestBytes)
        throw ModuleProblem("Module request is too large.");

    Pipe input, output;
    if (!input.open() || !output.open())
        throw ModuleProblem(kCouldNotStart);

    // A runner that crashes may say why on its standard error (a sanitizer's report
    // does): kept in the runner's log and named in the sentence.
    const auto errors = ChildOutputLog::start(ChildOutputLog::runnerFile());
    ProcessGuard guard(shared);
    int process; // the guard alone takes it out of `shared` again
    {
        std::lock_guard lock(shared.lock);
        if (shared.cancelled)
            throw ModuleRunCancelled();
        const pid_t pid = spawnRunner(executable, input.read.get(), output.write.get(),
                                      errors ? errors->childEnd() : ChildProcess::nullDevice);
        if (errors)
            errors->closeChildEnd();
        if (pid < 0)
            throw ModuleProblem(kCouldNotStart);
        shared.process = ChildProcess::openPidfd(pid);
        if (shared.process < 0)
            throw ModuleProblem(kCouldNotStart);
        process = shared.process;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    input.read.reset();
    output.write.reset();
    setNonBlocking(input.write.get());
    setNonBlocking(output.read.get());

    std::string collected;
    std::size_t written = 0;
    bool outputOpen = true;
    bool exited = false;
    bool deadlinePassed = false;
    if (encoded.empty())
        input.write.reset();

    // Reads what is there; false at end of output. Past the limit the runner is
    // killed and the run ends without waiting for it.
    auto readChunk = [&]() -> bool {
        char buffer[ModuleExecution::readBytes];
        const ssize_t n = read(output.read.get(), buffer, sizeof buffer);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            throw std::system_error(errno, std::generic_category(),
                                    "Reading the module runner's answer failed");
        }
        collected.append(buffer, static_cast<std::size_t>(n));
        if (collected.size() > ModuleExecution::maximumOutputBytes) {
            {
                std::lock_guard lock(shared.lock);
                shared.cancelled = true;
                shared.killLocked();
            }
            throw ModuleProblem("Module output exceeded its limit.");
        }
        return true;
    };

    while (outputOpen || !exited) {
        int wait = -1;
        if (!deadlinePassed) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                deadlinePassed = true;
                // A runner that ended by itself just as time ran out has its answer in
                // the pipe; only one still running took too long.
                pollfd ended{process, POLLIN, 0};
                if (poll(&ended, 1, 0) == 1)
                    continue;
                std::lock_guard lock(shared.lock);
                shared.timedOut = true;
                shared.killLocked();
                continue;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd fds[3] = {{outputOpen ? output.read.get() : -1, POLLIN, 0},
                         {input.write.get(), POLLOUT, 0},
                         {exited ? -1 : process, POLLIN, 0}};
        if (poll(fds, 3, wait) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Waiting for the module runner failed");
        }
        // The writer: a runner that stops reading or has gone only ends the writing.
        if (fds[1].revents != 0) {
            const std::size_t chunk = std::min<std::size_t>(encoded.size() - written, 65536);
            const ssize_t n = write(input.write.get(), encoded.data() + written, chunk);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == encoded.size())
                input.write.reset();
        }
        if (fds[0].revents != 0)
            outputOpen = readChunk();
        if (fds[2].revents != 0) {
            exited = true;
            input.write.reset();
            // What the runner wrote is all in the pipe now. A descendant that still
            // holds its output open must not keep the run waiting.
            while (outputOpen) {
                const std::size_t before = collected.size();
                outputOpen = readChunk();
                if (outputOpen && collected.size() == before)
                    outputOpen = false;
            }
        }
    }

    bool cancelled, timedOut;
    int finished;
    {
        std::lock_guard lock(shared.lock);
        finished = std::exchange(shared.process, -1);
        cancelled = shared.cancelled;
        timedOut = shared.timedOut;
    }
    const siginfo_t status = reap(finished);
    (void)close(finished);

    if (cancelled)
        throw ModuleRunCancelled();
    const auto stopped = [&errors](std::string sentence) {
        // The runner is gone, so its end of the pipe is closed unless a descendant
        // still holds it; that one is not waited for.
        if (errors && errors->waitForEnd(std::chrono::milliseconds(500)) && errors->bytes() > 0)
            sentence += " Its error output is in " +
                        ChildOutputLog::shown(ChildOutputLog::runnerFile()).toStdString() + ".";
        return ModuleProblem(std::move(sentence));
    };
    if (timedOut)
        throw stopped("Module took too long and was stopped. Previous state was kept.");
    if (status.si_code != CLD_EXITED || status.si_status != 0)
        throw stopped("Module stopped unexpectedly. Previous state was kept.");
    ModuleResponse response;
    try {
        response = zand::json::decodeDocument<ModuleResponse>(collected);
    } catch (const std::exception&) {
        throw ModuleProblem("Module returned an unreadable response. Previous state was kept.");
    }
    // The runner's sentence reaches the user unchanged, whatever else it sent.
    if (response.error)
        throw ModuleProblem(*response.error);
    if (!response.state)
        throw ModuleProblem("Module did not return state.");
    zand::ModulePackage::validateState(*response.state);
    return std::move(*response.state);
}

// Runs block their worker for up to the time limit, so they get threads of their own
// rather than holding up work queued on the application's shared pool. The store
// allows four at a time.
Q_GLOBAL_STATIC(QThreadPool, runnerWorkerPool)

QThreadPool* runnerWorkers() {
    static QThreadPool* pool = [] {
        QThreadPool* p = runnerWorkerPool();
        p->setMaxThreadCount(std::max(4, p->maxThreadCount()));
        // A run costs a process start; a thread per run is nothing beside it, and an
        // idle program keeps no threads that wake later only to expire.
        p->setExpiryTimeout(0);
        return p;
    }();
    return pool;
}

} // namespace

ModuleExecution::ModuleExecution(QString executable, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), shared_(std::make_shared<ModuleExecutionShared>()), executable_(std::move(executable)),
      timeout_(timeout) {
    // A runner that exits before reading its request must not take the program down.
    ChildProcess::ignoreBrokenPipes();
    shared_->owner = this;
}

ModuleExecution::~ModuleExecution() {
    std::lock_guard lock(shared_->lock);
    shared_->owner = nullptr;
    shared_->cancelled = true;
    shared_->killLocked();
}

QString ModuleExecution::installedRunnerPath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/kyrozand/ZandModuleRunner"));
}

void ModuleExecution::run(ModuleRequest request, std::function<zand::ModulePackage()> package) {
    if (std::exchange(started_, true))
        return;
    runnerWorkers()->start([shared = shared_, executable = QFile::encodeName(executable_).toStdString(),
                            timeout = timeout_, request = std::move(request),
                            package = std::move(package)]() mutable {
        ModuleRunOutcome outcome;
        try {
            if (package)
                request.package = package();
            outcome = ModuleRunOutcome(runBlocking(*shared, executable, timeout, request));
        } catch (...) {
            outcome = ModuleRunOutcome(std::current_exception());
        }
        // Posted while the lock keeps the job alive; a job deleted before the event
        // is delivered takes the event with it.
        std::lock_guard lock(shared->lock);
        // Handed over behind a pointer: moving the outcome's variant through the queued
        // call's functor made GCC 12 see an uninitialised exception pointer that is not.
        if (ModuleExecution* owner = shared->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, result = std::make_shared<const ModuleRunOutcome>(std::move(outcome))] {
                    Q_EMIT owner->finished(*result);
                },
                Qt::QueuedConnection);
    });
}

void ModuleExecution::cancel() {
    std::lock_guard lock(shared_->lock);
    shared_->cancelled = true;
    shared_->killLocked();
}

} // namespace kyrozand
