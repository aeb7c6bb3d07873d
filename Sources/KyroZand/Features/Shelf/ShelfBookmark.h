#pragma once

// The Tray's persistent reference to a file: its path, the device and inode it had
// when the reference was made, and what proves a file found by that number to be the
// same file: its birth time where the file system keeps one, else its size and
// modification time as last seen. Nothing is held open here: there is no access to
// start or stop.
//
// While the path holds the same file the reference is current; while it holds another
// (the file was made anew there), or the same one changed since it was last seen, it
// is stale and should be remade. Once the path is gone, the file is looked for by its
// device and inode in the folder it lay in, so a file renamed in its folder is found at
// its new name, also after a restart (the search reads at most `kFolderScanLimit` names
// of the folder). A file found there by its number counts only when the proof matches:
// a file system hands a freed inode number to the next new file, often in the same
// folder, and that file is another one. A reference made before the proof was kept
// (version 1) proves nothing and finds no file by number. A move to another folder is
// followed while KyroZand runs (ShelfFileHold, ShelfMoveWatcher); one made while
// KyroZand was not running cannot be: Linux keeps no way from an inode back to its
// name, and the whole disk is not searched.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kyrozand::ShelfBookmark {

// A folder of more names than this is searched only as far.
inline constexpr int kFolderScanLimit = 4096;

// A reference to the file or folder at `path` (a path as the Tray keeps it,
// ShelfPath); none when nothing is there.
[[nodiscard]] std::optional<QByteArray> make(const QString& path);

// How many bytes of the reference come before its path (its mark, version, device,
// inode and proof); 0 when it is not a reference with a path.
[[nodiscard]] qsizetype headerSize(const QByteArray& bookmark);
// The same for a reference whose fourth byte (its version) is `version`; 0 for none.
[[nodiscard]] qsizetype headerSizeOfVersion(char version);

// The device and inode a reference names; none when it is damaged.
[[nodiscard]] std::optional<std::pair<quint64, quint64>> identity(const QByteArray& bookmark);

// Whether the file at `path` (as the Tray keeps it) is the one the reference names:
// its device and inode, and its birth time where the reference holds one. For a path
// the kernel reported a rename to; a search by number asks for the whole proof.
[[nodiscard]] bool names(const QByteArray& bookmark, const QString& path);

struct Resolution {
    QString path;
    bool stale = false;
    // A stale reference made anew from what the resolution found, where it could be.
    std::optional<QByteArray> renewed;
};

// Keeps the folder of the last reference resolved open, so references to files of one
// folder (most of a Tray) look up only their own names, and the folder is searched for
// moved files at most once. For one run of many resolutions.
class FolderCache {
public:
    FolderCache() = default;
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // The open folder `folder` (a path ending before its last slash); -1 when it cannot
    // be opened.
    [[nodiscard]] int folder(std::string_view folder);
    // The name in the open folder of the entry with this device and inode whose birth
    // time, or size and modification time, are `proof` (the reference's).
    [[nodiscard]] std::optional<std::string> nameOf(quint64 device, quint64 inode, const QByteArray& proof);

private:
    std::string path_;
    int fd_ = -1;
    bool scanned_ = false;
    // Inode to name, from the folder's listing.
    QHash<quint64, std::string> names_;
};

// The location the reference names; none when it is damaged or the file is gone.
[[nodiscard]] std::optional<Resolution> resolve(const QByteArray& bookmark, FolderCache* folders = nullptr);

} // namespace kyrozand::ShelfBookmark
