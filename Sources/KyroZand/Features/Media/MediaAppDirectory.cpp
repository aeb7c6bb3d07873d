/*
 * Resolves an id in three stages: it is vetted as a file name, then looked for in a static cache,
 * and only then is its entry file located and parsed. Failures are stored like successes, so an
 * unknown id costs one disk search until the cache is emptied. The cache has no lock, so lookups
 * and clearing must share one thread.
 */
#include "Features/Media/MediaAppDirectory.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>

namespace kyrozand::MediaAppDirectory {
namespace {

// A desktop entry is a few kilobytes; anything far larger is not one.
constexpr qint64 kEntryLimit = 256 * 1024;

QHash<QString, std::optional<Entry>>& cache() {
    static QHash<QString, std::optional<Entry>> entries;
    return entries;
}

std::optional<Entry> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kEntryLimit)
        return std::nullopt;
    // The read is capped as well, so memory stays bounded whatever size was reported.
    const QByteArray data = file.read(kEntryLimit);
    QString name, icon;
    bool inMainGroup = false;
    for (const QByteArray& raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Another group header ends the main group, so the Name of a "[Desktop Action …]"
            // group is not taken for the application's.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        // The whole key is compared: "Name[de]=Musik" gives "Name[de]", which matches nothing, so
        // the untranslated name is used.
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "Name" && name.isEmpty())
            name = value;
        else if (key == "Icon" && icon.isEmpty())
            icon = value;
    }
    if (name.isEmpty())
        return std::nullopt;
    Entry entry;
    entry.name = name;
    // An absolute path loads that file; anything else is a name for the icon theme.
    if (!icon.isEmpty())
        entry.icon = icon.startsWith(QLatin1Char('/')) ? QIcon(icon) : QIcon::fromTheme(icon);
    return entry;
}

} // namespace

bool isUsableIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return false;
    for (QChar c : identifier) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 ||
            u == 0x2029 || u == 0)
            return false;
    }
    return true;
}

std::optional<Entry> lookup(const QString& identifier) {
    if (!isUsableIdentifier(identifier))
        return std::nullopt;
    auto& entries = cache();
    if (auto found = entries.constFind(identifier); found != entries.constEnd())
        return *found;
    std::optional<Entry> entry;
    const QString path =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QStringLiteral(".desktop"));
    if (!path.isEmpty())
        entry = read(path);
    // A few players at most ever play; the cache stays small.
    if (entries.size() > 64)
        entries.clear();
    // An empty result is stored too, which lets the check above answer for it next time.
    entries.insert(identifier, entry);
    return entry;
}

void clearCache() {
    cache().clear();
}

} // namespace kyrozand::MediaAppDirectory
