#pragma once

// The Tray's persistent reference to a file: its path with the device and inode it
// had when the reference was made. Linux has no way to follow a moved file without a
// daemon, so a reference resolves only where it was made: while the path holds the same
// inode it is current, while it holds another (the file was made anew) it is stale and
// should be remade, and once the path is gone it fails, leaving the entry's stored path
// to the repair. Nothing is held open: there is no access to start or stop.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace kyrozand::ShelfBookmark {

// A reference to the file or folder at `path`; none when nothing is there.
[[nodiscard]] std::optional<QByteArray> make(const QString& path);

struct Resolution {
    QString path;
    bool stale = false;
};

// Keeps the folder of the last reference resolved open, so references to files of one
// folder (most of a Tray) look up only their own names. For one run of many resolutions.
class FolderCache {
public:
    FolderCache() = default;
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // The open folder `folder` (a path ending before its last slash); -1 when it cannot
    // be opened.
    [[nodiscard]] int folder(std::string_view folder);

private:
    std::string path_;
    int fd_ = -1;
};

// The location the reference names; none when it is damaged or the path is gone.
[[nodiscard]] std::optional<Resolution> resolve(const QByteArray& bookmark, FolderCache* folders = nullptr);

} // namespace kyrozand::ShelfBookmark
