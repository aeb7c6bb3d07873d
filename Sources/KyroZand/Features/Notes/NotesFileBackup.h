#pragma once

#include <QString>

#include <optional>

namespace kyrozand::NotesFileBackup {

// Copies an unreadable notes file to `backup` (its name plus ".corrupt") without ever
// leaving a half copy there: the bytes go to a new temporary file beside it, are
// synced, and the temporary file is renamed over `backup`. Only a regular file is
// copied, and opening never waits (a FIFO in the file's place is refused at once).
// Returns an error description, or nothing when the copy is in place or when `source`
// no longer exists (there is nothing left to keep).
[[nodiscard]] std::optional<QString> copy(const QString& source, const QString& backup);

} // namespace kyrozand::NotesFileBackup
