#include "Features/Shelf/ShelfMoveWatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace kyrozand {

namespace {

constexpr quint32 kWatchMask =
    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A first half whose second never comes (moved out of the watched folders) is dropped
// once this many newer ones wait.
constexpr std::size_t kPendingHalvesLimit = 256;

void logWatch(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand shelf: ") + line;
}

QByteArray joinedPath(const QByteArray& folder, const char* name) {
    QByteArray out = folder;
    if (!out.endsWith('/'))
        out += '/';
    out += name;
    return out;
}

} // namespace

ShelfMoveWatcher::ShelfMoveWatcher(QObject* parent, bool open) : QObject(parent), mayOpen_(open) {
    if (mayOpen_)
        this->open();
}

bool ShelfMoveWatcher::open() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        // Said once: the Tray asks again at each look, and most looks are refused too.
        if (!std::exchange(refusalTold_, true))
            logWatch(QStringLiteral("cannot watch for moved files (%1); moves and deletions are noticed "
                                    "when the Tray is shown or used")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (refusalTold_)
        logWatch(QStringLiteral("watching for moved files again"));
    refusalTold_ = false;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShelfMoveWatcher::readEvents);
    return true;
}

bool ShelfMoveWatcher::reopen() {
    if (fd_ >= 0)
        return true;
    return mayOpen_ && open();
}

ShelfMoveWatcher::~ShelfMoveWatcher() {
    if (fd_ >= 0) {
        delete notifier_;
        ::close(fd_);
    }
}

QSet<QByteArray> ShelfMoveWatcher::watched() const {
    QSet<QByteArray> out;
    for (auto it = watches_.cbegin(); it != watches_.cend(); ++it)
        out.insert(it.key());
    return out;
}

void ShelfMoveWatcher::watch(const QSet<QByteArray>& folders) {
    refused_.clear();
    if (fd_ < 0)
        return;
    const QList<QByteArray> current = watches_.keys();
    for (const QByteArray& folder : current) {
        if (!folders.contains(folder)) {
            const int wd = watches_.value(folder);
            ::inotify_rm_watch(fd_, wd);
            forget(wd);
        }
    }
    for (const QByteArray& folder : folders) {
        if (watches_.contains(folder) || folder.isEmpty())
            continue;
        const int wd = ::inotify_add_watch(fd_, folder.constData(), kWatchMask);
        if (wd < 0) {
            // A folder that is not there any more needs no watch; any other refusal
            // leaves its entries to the Tray's looks.
            if (errno != ENOENT && errno != ENOTDIR)
                refused_.insert(folder);
            // Out of watches: that folder's moves are found only by the search of the
            // old folder. Said once.
            if (errno == ENOSPC && !warned_) {
                warned_ = true;
                logWatch(QStringLiteral("the limit of watched folders is reached; moves out of some "
                                        "folders are not followed"));
            }
            continue;
        }
        // Another path of a folder already watched (a link) shares its watch.
        if (const auto old = folders_.constFind(wd); old != folders_.cend())
            watches_.remove(*old);
        folders_.insert(wd, folder);
        watches_.insert(folder, wd);
    }
}

void ShelfMoveWatcher::forget(int wd) {
    const auto found = folders_.constFind(wd);
    if (found == folders_.cend())
        return;
    watches_.remove(*found);
    folders_.erase(found);
}

void ShelfMoveWatcher::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    QList<std::pair<QByteArray, QByteArray>> moves;
    QList<QByteArray> touchedPaths;
    bool lost = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                lost = true;
                pending_.clear();
                continue;
            }
            if (event->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                // The folder itself is gone or moved: its old path names it no more.
                // The next `watch` takes up whatever lies at that path then.
                if (event->mask & IN_MOVE_SELF) {
                    if (const auto folder = folders_.constFind(event->wd); folder != folders_.cend())
                        touchedPaths.append(*folder);
                    ::inotify_rm_watch(fd_, event->wd);
                }
                forget(event->wd);
                continue;
            }
            const auto folder = folders_.constFind(event->wd);
            if (folder == folders_.cend() || event->len == 0)
                continue;
            const QByteArray path = joinedPath(*folder, event->name);
            if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE))
                touchedPaths.append(path);
            if (event->mask & IN_MOVED_FROM) {
                pending_.push_back({event->cookie, path});
                if (pending_.size() > kPendingHalvesLimit)
                    pending_.pop_front();
            } else if (event->mask & IN_MOVED_TO) {
                const auto half = std::find_if(pending_.begin(), pending_.end(),
                                               [&](const Pending& p) { return p.cookie == event->cookie; });
                if (half == pending_.end())
                    continue; // moved in from a folder not watched
                moves.append({half->path, path});
                pending_.erase(half);
            }
        }
    }
    for (const auto& [from, to] : std::as_const(moves))
        Q_EMIT moved(from, to);
    for (const QByteArray& path : std::as_const(touchedPaths))
        Q_EMIT touched(path);
    if (lost)
        Q_EMIT overflowed();
}

} // namespace kyrozand
