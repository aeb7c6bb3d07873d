/*
 * Deletes temporaries left beside store files by writes that did not finish.
 * removeStaleTemporaries() works out the folder and name to look for, adding a link's target, and
 * removeIn() scans that folder. A file goes only if its name, type, owner and age all pass.
 */
#include "Support/LeftoverFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

#include "zand/FileStore.h"

namespace kyrozand::LeftoverFiles {

namespace {

// Only temporaries that carry our mark: a user's ".notes.json.backup" beside the store
// is never one of them.
bool isTemporaryOf(const QString& entry, const QString& storeName) {
    return zand::files::isTemporaryOf(QFile::encodeName(entry).toStdString(),
                                      QFile::encodeName(storeName).toStdString());
}

int removeIn(const QString& folder, const QString& storeName, const QDateTime& startedAt) {
    int removed = 0;
    // Hidden is needed to list names that start with a dot, which QDir otherwise leaves out.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (!isTemporaryOf(entry, storeName))
            continue;
        const QString path = folder + QLatin1Char('/') + entry;
        struct stat info {};
        // Only regular files of our own, never what a link points at.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // A file changed at or after startedAt may belong to a write of this run, so it stays.
        if (QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC) >= startedAt)
            continue;
        // A failed unlink is neither counted nor reported, and the scan goes on.
        if (::unlink(QFile::encodeName(path).constData()) == 0) {
            ++removed;
            QTextStream(stderr) << "KyroZand: removed the leftover temporary file " << path << '\n';
        }
    }
    return removed;
}

} // namespace

int removeStaleTemporaries(const QStringList& storeFiles, const QDateTime& startedAt) {
    int removed = 0;
    for (const QString& file : storeFiles) {
        const QFileInfo info(file);
        // Each entry is a folder and a file name joined by a newline, split again below.
        QSet<QString> places{info.absolutePath() + QLatin1Char('\n') + info.fileName()};
        if (info.isSymLink()) {
            // For a link /a/s.json to /b/t.json, temporaries of s.json are sought in /a and those
            // of t.json in /b.
            const QFileInfo target(info.symLinkTarget());
            if (!target.filePath().isEmpty())
                places.insert(target.absolutePath() + QLatin1Char('\n') + target.fileName());
        }
        for (const QString& place : std::as_const(places)) {
            const qsizetype split = place.indexOf(QLatin1Char('\n'));
            removed += removeIn(place.left(split), place.mid(split + 1), startedAt);
        }
    }
    return removed;
}

} // namespace kyrozand::LeftoverFiles
