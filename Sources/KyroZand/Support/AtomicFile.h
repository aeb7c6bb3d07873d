#pragma once

// Reading and writing whole files the way every store does: a size limit checked
// before reading, and replacement by a fully written, synced temporary file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include "zand/FileStore.h"

namespace kyrozand::AtomicFile {

struct ReadResult {
    enum class Status { Read, Missing, TooLarge, Failed };
    Status status = Status::Failed;
    QByteArray bytes;
    QString error; // what went wrong, for a log line
};

// Reads the whole file when it is at most `limit` bytes long; a longer one's error says
// the limit ("larger than 64 MiB").
[[nodiscard]] ReadResult read(const QString& path, qint64 limit);

// The same, the bytes as they were read, without the copy into a QByteArray: for a file
// parsed at once and let go (a store's file of tens of megabytes, where the copy cost as
// much as the read).
struct TextRead {
    ReadResult::Status status = ReadResult::Status::Failed;
    std::string bytes;
    QString error;
};
[[nodiscard]] TextRead readText(const QString& path, qint64 limit);

// A size limit as a sentence says it: "64 MiB", "256 KiB", else in bytes.
[[nodiscard]] QString sizeText(qint64 bytes);

// Writes `bytes` to a new temporary file beside `path`, syncs it, renames it over
// `path` and syncs the folder, creating the folder (0700) first. The file gets `mode`.
// When `path` is a symbolic link, its final target is replaced instead, so the link
// stays; a target in a folder that is not the user's own is refused.
// Returns an error description, or nothing on success.
[[nodiscard]] std::optional<QString> write(const QString& path, const QByteArray& bytes,
                                           unsigned mode = 0600);
// The same with the contents in pieces, written one after the other.
[[nodiscard]] std::optional<QString> write(const QString& path, const std::vector<std::string_view>& pieces,
                                           unsigned mode = 0600);

// The same with contents the caller puts out (see `zand::files::ContentWriter`); the
// writer's own failure is returned as it described it. With `written`, it gets the new
// file, still open for reading, after a success.
[[nodiscard]] std::optional<QString> write(const QString& path, const zand::files::ContentWriter& contents,
                                           std::shared_ptr<const zand::files::OpenFile>* written,
                                           unsigned mode = 0600);

} // namespace kyrozand::AtomicFile
