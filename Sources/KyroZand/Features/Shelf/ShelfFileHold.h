#pragma once

// Keeps hold of the Tray's files while KyroZand runs, so that a file moved anywhere on
// its file system is found at its new place: one `O_PATH` descriptor per file entry,
// whose path the kernel keeps current through every rename and reports in
// `/proc/self/fd`. Such a descriptor opens nothing for reading and takes no lock; it
// keeps the file's inode alive, so while it is held the inode's number cannot pass to
// another file, and a file deleted is seen as deleted (no links left) instead of being
// confused with a newcomer. The descriptor of a file seen deleted is let go at once, so
// its disk space is freed.
//
// What it costs, and where it is not used:
// - a descriptor keeps its file system busy, so an unmount of it fails. Descriptors are
//   therefore held only on the file systems of the root folder and the user's home
//   folder, which stay mounted while the user is logged in; a file on any other mount
//   (a USB stick or disk under /media or /run/media, a network share, a FUSE mount) is
//   followed only between folders that hold Tray files (ShelfMoveWatcher), and is gone
//   when it leaves them;
// - one descriptor per entry: the descriptors are put at numbers of 1024 and up, so the
//   low numbers that programs using `select()` need stay free; the soft limit of open
//   files is raised to what the entries need, up to the hard limit, keeping
//   `kReserve` descriptors for the rest of the program. Entries beyond that are not held
//   (followed as on other mounts).
//
// Main thread only; nothing here waits.

#include <QByteArray>
#include <QHash>

#include <optional>

#include "Features/Shelf/ShelfItem.h"

namespace kyrozand {

class ShelfFileHold final {
public:
    // Descriptors left for everything else the program opens.
    static constexpr int kReserve = 1024;
    // The lowest number a held descriptor takes.
    static constexpr int kLowestNumber = 1024;

    ShelfFileHold();
    ~ShelfFileHold();
    ShelfFileHold(const ShelfFileHold&) = delete;
    ShelfFileHold& operator=(const ShelfFileHold&) = delete;

    // Holds the file or folder now at `path` (bytes as the file system names them) for
    // the entry, in place of what it held before. False when it is not held: another
    // mount, no descriptor to spare, or nothing there.
    bool hold(const zand::Uuid& id, const QByteArray& path);
    void release(const zand::Uuid& id);
    [[nodiscard]] bool isHeld(const zand::Uuid& id) const { return held_.contains(id); }
    [[nodiscard]] qsizetype count() const { return held_.size(); }

    struct Place {
        // The held file has no name left (deleted, or its name replaced): its hold is
        // let go.
        bool gone = false;
        QByteArray path;
    };
    // Where the entry's held file is now; none when it is not held.
    [[nodiscard]] std::optional<Place> place(const zand::Uuid& id);
    // Whether the entry's held file is the one `path` names now (two system calls, no
    // reading of /proc: what a look at every entry asks first).
    [[nodiscard]] bool isAt(const zand::Uuid& id, const QByteArray& path) const;

    // Whether files on the file system of `path` are held (tests).
    [[nodiscard]] bool holdsOn(const QByteArray& path) const;

private:
    [[nodiscard]] bool makeRoom();

    QHash<zand::Uuid, int> held_;
    // The soft limit as last read or set: read again only when the holds reach it.
    qint64 softLimit_ = 0;
    quint64 rootDevice_ = 0;
    quint64 homeDevice_ = 0;
};

} // namespace kyrozand
