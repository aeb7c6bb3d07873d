#pragma once

// Keeping damaged store files: each damaged copy stays beside the store under a name of
// its own, so a later damage never replaces an earlier copy, which may hold the user's
// only text.

#include <QDateTime>
#include <QString>

#include <optional>

namespace kyrozand::DamagedFile {

// A name beside `stem` that nothing has yet: `stem` + "-" + the time in UTC
// ("defaults.json.damaged-20261214T160102Z"), then "-2", "-3", … when that is taken.
[[nodiscard]] QString freeName(const QString& stem, const QDateTime& when);

// Moves `path` to `freeName(path + tag, now)` without ever replacing a file there.
// Returns the new name, or nothing with the reason in `error`.
[[nodiscard]] std::optional<QString> moveToOwnName(const QString& path, const QString& tag,
                                                   QString* error = nullptr);

// Clears the fixed backup name `backup` for a newer damaged copy of `source`: a copy
// already there moves to a name of its own (`backup` + "-" + the time) and is kept. One
// that holds the very bytes of `source` stays, since it keeps them already. Anything but
// a regular file under that name is left alone, and the name is not cleared.
struct Room {
    bool ready = false;                 // `backup` may be written now
    std::optional<QString> earlierCopy; // where the earlier copy went, when it moved
    QString error;                      // why not ready
};
[[nodiscard]] Room makeRoom(const QString& backup, const QString& source);

} // namespace kyrozand::DamagedFile
