/*
 * Collects what a child writes into a pipe and appends it to a size-bounded log file. `start`
 * makes the pipe and a `State` that the object shares with a drain thread; the thread polls, reads
 * and hands each chunk to `append`, which checks folder and file anew and rotates when needed. The
 * drain ends at end-of-file, so the object's own copy of the write end must be closed too, or when
 * `finish` signals the eventfd. `append` is static and can also be called directly; one
 * process-wide lock serialises it.
 */
#include "Support/ChildOutputLog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/AppPaths.h"
#include "zand/Identifiers.h"

namespace kyrozand {

namespace {

// Several children may write into one file (module runs side by side, a plugin's old
// run still draining beside its new one): one writer at a time.
std::mutex& fileLock() {
    static std::mutex lock;
    return lock;
}

// A write may take only part of the bytes, so the rest is retried until none is left; an
// interrupted call is simply repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The folder exists, is no link, is ours and closed to others.
bool privateFolder(const QString& path) {
    if (!AppPaths::makeDirectory(path, 0700))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // `lstat` does not follow a link in the last path component, so a link to a directory fails
    // the `S_ISDIR` test.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

int openLog(const QByteArray& native, int extra) {
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | extra, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The 0600 given to `open` counts only when the file is created; an existing file with group
    // or other bits is narrowed here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Held through a `shared_ptr` by both the object and the thread, so it stays alive for whichever
// ends last.
struct ChildOutputLog::State {
    ChildProcess::Fd readEnd;
    ChildProcess::Fd finish; // eventfd: written once by `finish()`
    QString path;
    std::atomic<std::uint64_t> bytes{0};
    std::mutex lock;
    std::condition_variable endedChanged;
    bool ended = false; // guarded by `lock`
};

QString ChildOutputLog::folder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state) + QStringLiteral("/KyroZand/logs");
}

std::optional<QString> ChildOutputLog::pluginFile(const std::string& id) {
    if (!zand::identifiers::isSafeForNaming(id))
        return std::nullopt;
    return folder() + QStringLiteral("/plugin-") + QString::fromStdString(id) + QStringLiteral(".log");
}

QString ChildOutputLog::runnerFile() {
    return folder() + QStringLiteral("/runner.log");
}

QString ChildOutputLog::shown(const QString& path) {
    const QString home = QDir::homePath();
    // The added slash keeps "/home/anna/x" from matching home "/home/ann"; "/home/ann/x.log"
    // becomes "~/x.log". A home of "/" is left unshortened.
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

bool ChildOutputLog::append(const QString& path, std::string_view bytes) {
    if (bytes.empty())
        return true;
    // Only the tail fits: of 70000 bytes the first 4464 are dropped and 65536 remain.
    if (bytes.size() > keptBytes)
        bytes = bytes.substr(bytes.size() - keptBytes);
    std::lock_guard guard(fileLock());
    if (!privateFolder(path.section(QLatin1Char('/'), 0, -2)))
        return false;
    const QByteArray native = QFile::encodeName(path);
    int fd = openLog(native, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    // 60000 bytes on file plus 6000 new ones pass 65536 and rotate; a sum of exactly 65536 does
    // not.
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) + bytes.size() > keptBytes) {
        // The full file becomes the older part; the newest bytes start a fresh one.
        ::close(fd);
        const QByteArray older = native + ".1";
        struct stat olderSt {};
        // A missing older part is fine and a regular one is replaced by the rename; anything else
        // under that name fails the append.
        if (::lstat(older.constData(), &olderSt) == 0 && !S_ISREG(olderSt.st_mode))
            return false;
        if (::rename(native.constData(), older.constData()) != 0)
            return false;
        fd = openLog(native, O_TRUNC);
        if (fd < 0)
            return false;
    }
    const bool written = writeAll(fd, bytes);
    // `close` stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && written;
}

ChildOutputLog::ChildOutputLog(ChildProcess::Fd childEnd, std::shared_ptr<State> state)
    : childEnd_(std::move(childEnd)), state_(std::move(state)) {
    // Captures the state and not `this`, since the thread may outlive the object.
    drain_ = std::thread([state = state_] {
        char buffer[16384];
        bool finishing = false;
        for (;;) {
            if (!finishing) {
                pollfd fds[2] = {{state->readEnd.get(), POLLIN, 0}, {state->finish.get(), POLLIN, 0}};
                // Without an eventfd only the pipe is polled, and `fds[1].revents` keeps its
                // initial 0.
                const int ready = ::poll(fds, state->finish.valid() ? 2 : 1, -1);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready > 0 && (fds[1].revents & POLLIN)) {
                    // Told to end: take what is there now, never wait for more.
                    finishing = true;
                    ChildProcess::setNonBlocking(state->readEnd.get());
                }
            }
            // Zero means every write end is closed; once finishing, an empty pipe gives EAGAIN
            // instead of blocking, and both leave the loop.
            const ssize_t n = ::read(state->readEnd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Counted before the append and whatever its result: a failing log file must not stop
            // the draining, or the child would block on a full pipe.
            state->bytes += static_cast<std::uint64_t>(n);
            (void)append(state->path, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        state->readEnd.reset();
        std::lock_guard guard(state->lock);
        state->ended = true;
        state->endedChanged.notify_all();
    });
}

std::unique_ptr<ChildOutputLog> ChildOutputLog::start(const QString& path) {
    ChildProcess::Pipe pipe;
    if (!pipe.open())
        return nullptr;
    auto state = std::make_shared<State>();
    state->readEnd = std::move(pipe.read);
    state->finish.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    state->path = path;
    return std::unique_ptr<ChildOutputLog>(new ChildOutputLog(std::move(pipe.write), std::move(state)));
}

ChildOutputLog::~ChildOutputLog() {
    // Our own write end would otherwise keep the pipe from reaching end-of-file. The thread is
    // then detached, as destroying a joinable `std::thread` terminates the program.
    childEnd_.reset();
    if (drain_.joinable())
        drain_.detach();
}

bool ChildOutputLog::waitForEnd(std::chrono::milliseconds limit) {
    childEnd_.reset();
    std::unique_lock guard(state_->lock);
    // The predicate also covers a drain that ended before this call, whose notification is long
    // past.
    return state_->endedChanged.wait_for(guard, limit, [this] { return state_->ended; });
}

void ChildOutputLog::finish() {
    childEnd_.reset();
    if (!state_->finish.valid())
        return;
    // An eventfd takes an 8-byte count. The drain never reads it back, so the signal holds even if
    // the thread is not polling yet.
    const std::uint64_t one = 1;
    (void)!::write(state_->finish.get(), &one, sizeof one);
}

std::uint64_t ChildOutputLog::bytes() const {
    return state_->bytes.load();
}

} // namespace kyrozand
