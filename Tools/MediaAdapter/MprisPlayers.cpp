/*
 * Recognises MPRIS bus names and keeps the shown player's name in a small file, through which one
 * process tells another. storeShownPlayer() writes it, and storedShownPlayer() believes it only
 * after checking the name and asking the bus.
 */
#include "MprisPlayers.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kyrozand::mpris {

bool isPlayerName(const QString& name) {
    // The prefix alone names no player, and 255 is the longest name D-Bus allows.
    return name.size() > kNamePrefix.size() && name.startsWith(kNamePrefix) && name.size() <= 255;
}

std::optional<QString> shownPlayerFile() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return std::nullopt;
    return runtime + QStringLiteral("/KyroZand/media-player");
}

void storeShownPlayer(const QString& busName) {
    const std::optional<QString> path = shownPlayerFile();
    if (!path)
        return;
    const QString folder = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile replaces the old file only on commit(), so a reader finds the old name or the new
    // one, not half of it.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(busName.toUtf8());
    (void)file.commit();
}

std::optional<QString> storedShownPlayer(QDBusConnection& bus) {
    const std::optional<QString> path = shownPlayerFile();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than a name may have, so an overlong one is refused instead of being cut to
    // fit. The empty text stored for "none" fails the same check.
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    if (!isPlayerName(name) || bus.interface() == nullptr)
        return std::nullopt;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    if (!owned.isValid() || !owned.value())
        return std::nullopt;
    return name;
}

} // namespace kyrozand::mpris
