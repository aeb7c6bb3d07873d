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

// Where the bytes of `source` are kept already: `stem` itself or a name beside it that
// starts with `stem` + "-" (the names `freeName` gives, and older ones of that form),
// holding the very same bytes. Nothing when no kept copy does, or `source` is no
// regular file.
[[nodiscard]] std::optional<QString> keptCopy(const QString& source, const QString& stem);

// Moves `path` to `freeName(path + tag, now)` without ever replacing a file there; when
// a copy kept earlier under `path + tag` or one of its dated names holds the same
// bytes, `path` takes that copy's place instead, so the bytes stay kept once.
// Returns the name they are kept under, or nothing with the reason in `error`.
[[nodiscard]] std::optional<QString> moveToOwnName(const QString& path, const QString& tag,
                                                   QString* error = nullptr);

// Makes room to keep a damaged `source` under the fixed backup name `backup`: a copy
// already there moves to a name of its own (`backup` + "-" + the time) and is kept.
// When any kept copy (`backup` or one of its dated names) holds the very bytes of
// `source`, nothing moves and `keepAs` is that copy's name: moving `source` there only
// replaces the copy with itself. Anything but a regular file under `backup` is left
// alone, and the name is not cleared.
struct Room {
    bool ready = false;                 // `keepAs` may be written now
    QString keepAs;                     // where `source` goes: `backup` or a kept copy of its bytes
    std::optional<QString> earlierCopy; // where the earlier copy went, when it moved
    QString error;                      // why not ready
};
[[nodiscard]] Room makeRoom(const QString& backup, const QString& source);

} // namespace kyrozand::DamagedFile
