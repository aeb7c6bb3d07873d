#pragma once

// Tells of renames and deletions in the folders that hold the Tray's files, while
// KyroZand runs.
//
// One inotify instance watches each folder for the two halves of a rename; the kernel
// gives both halves the same cookie, also when a file goes from one watched folder to
// another, so the pair names the old and the new path. (QFileSystemWatcher says only
// that a folder changed.) The descriptor is read on the main thread when the event
// loop finds it readable. A move out to a folder that is not watched has no second
// half: it is told as a path touched, as a deletion is, and the store asks its hold on
// the file where it went (ShelfFileHold).
//
// The kernel may refuse: the user's inotify instances all taken by other programs, or
// the user's limit of watched folders reached. Then the Tray notices moves and
// deletions only when it looks (ShelfStore::lookAtFiles), and asks for an instance
// again at each look.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

#include <deque>

class QSocketNotifier;

namespace kyrozand {

class ShelfMoveWatcher final : public QObject {
    Q_OBJECT
public:
    // `open` false: the watcher starts refused, as when the kernel has no instance to
    // give, and never asks for one (tests of what the Tray does without it).
    explicit ShelfMoveWatcher(QObject* parent = nullptr, bool open = true);
    ~ShelfMoveWatcher() override;

    // False when inotify could not be had (the user's limit of instances reached).
    [[nodiscard]] bool isActive() const { return fd_ >= 0; }
    // Whether every folder asked for is watched: an instance, and a watch on each.
    [[nodiscard]] bool watchesAll() const { return fd_ >= 0 && refused_.isEmpty(); }
    // Asks the kernel for an instance again when there is none (another program may
    // have let one go); true when there is one now. The caller watches its folders again.
    bool reopen();
    // Watches exactly these folders (paths as the file system names them).
    void watch(const QSet<QByteArray>& folders);
    [[nodiscard]] QSet<QByteArray> watched() const;

Q_SIGNALS:
    // `from` was renamed to `to` (paths as the file system names them).
    void moved(const QByteArray& from, const QByteArray& to);
    // A name in a watched folder was moved away, deleted or replaced, or a watched
    // folder itself moved (paths as the file system names them).
    void touched(const QByteArray& path);
    // Events were lost: any entry may have moved.
    void overflowed();

private:
    bool open();
    void readEvents();
    void forget(int wd);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QByteArray> folders_;
    QHash<QByteArray, int> watches_;
    // Folders asked for that the kernel would not watch (out of watches).
    QSet<QByteArray> refused_;
    bool mayOpen_ = true;
    bool refusalTold_ = false;
    // First halves still waiting for their second, newest last; a few are kept.
    struct Pending {
        quint32 cookie = 0;
        QByteArray path;
    };
    std::deque<Pending> pending_;
    bool warned_ = false;
};

} // namespace kyrozand
