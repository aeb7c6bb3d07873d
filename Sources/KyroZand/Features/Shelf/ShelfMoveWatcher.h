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
    explicit ShelfMoveWatcher(QObject* parent = nullptr);
    ~ShelfMoveWatcher() override;

    // False when inotify could not be had (the user's limit of instances reached).
    [[nodiscard]] bool isActive() const { return fd_ >= 0; }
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
    void readEvents();
    void forget(int wd);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QByteArray> folders_;
    QHash<QByteArray, int> watches_;
    // First halves still waiting for their second, newest last; a few are kept.
    struct Pending {
        quint32 cookie = 0;
        QByteArray path;
    };
    std::deque<Pending> pending_;
    bool warned_ = false;
};

} // namespace kyrozand
