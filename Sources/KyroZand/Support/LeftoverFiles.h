#pragma once

#include <QDateTime>
#include <QStringList>

namespace kyrozand::LeftoverFiles {

// Removes the temporary files that an interrupted atomic write of one of `storeFiles`
// left beside it (named by `zand::files::temporaryTemplate`, with our mark), when they
// were last changed before `startedAt`. Files of the user's that only look alike stay.
// Only the single running instance may call this: the instance lock guarantees that
// no other process is writing them. A store file that is a symbolic link is written
// beside its target, so that folder is looked at too. Returns how many were removed.
int removeStaleTemporaries(const QStringList& storeFiles, const QDateTime& startedAt);

} // namespace kyrozand::LeftoverFiles
