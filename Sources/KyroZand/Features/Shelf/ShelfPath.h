#pragma once

// A file's path as the file system names it (bytes) and as the Tray keeps it (text).
//
// Linux file names are bytes. Qt's own file functions turn them into text as UTF-8 and
// replace what is not UTF-8, so a name with the bytes FF FE cannot be reached through
// them, and Qt's folder listing leaves such a name out altogether. The Tray keeps every
// path exactly: bytes that are not UTF-8 are kept as the private-use characters
// U+EF80 to U+EFFF (one per byte), and a UTF-8 sequence that would itself spell one of
// those characters is kept byte by byte too, so every path comes back to the same
// bytes. A path that is valid UTF-8, as nearly all are, is kept as its plain text: the
// shelf file stays as it always was for those.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kyrozand::ShelfPath {

// The path kept for the bytes `native`, and the bytes again.
[[nodiscard]] QString fromNative(const QByteArray& native);
[[nodiscard]] QByteArray toNative(const QString& path);
// Whether Qt's own file functions reach `path` (it keeps no byte that is not UTF-8).
[[nodiscard]] bool isPlain(const QString& path);
// The name to show for the last component of `path`: bytes that are not UTF-8 are
// shown as U+FFFD, as file managers show them.
[[nodiscard]] QString displayName(const QString& path);
// The file URL carrying the exact bytes, percent-encoded; and the path a local file URL
// names, exactly as its bytes spell it (none for other URLs).
[[nodiscard]] QUrl toUrl(const QString& path);
[[nodiscard]] std::optional<QString> fromUrl(const QUrl& url);

} // namespace kyrozand::ShelfPath
