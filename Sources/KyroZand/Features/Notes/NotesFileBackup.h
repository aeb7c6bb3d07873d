#pragma once

#include <QString>

#include <optional>

namespace kyrozand::NotesFileBackup {

// Moves an unreadable notes file to `backup` (its name plus ".corrupt") with one rename
// in the same folder: the user's bytes are never copied, so a huge damaged file costs no
// room and no time, and the next start finds nothing left to keep. Only a regular file
// is moved (a FIFO or folder in the file's place is refused and stays). Returns an
// error description, or nothing when the file is in place under `backup` or when
// `source` no longer exists (there is nothing left to keep).
[[nodiscard]] std::optional<QString> moveAside(const QString& source, const QString& backup);

} // namespace kyrozand::NotesFileBackup
