#pragma once

// What the stream and the commands agree on: the MPRIS names, the file in which the
// stream keeps the player it shows, and the choice of a player without the stream.

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace kyrozand::mpris {

inline const QString kNamePrefix = QStringLiteral("org.mpris.MediaPlayer2.");
inline const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A player that does not answer within this is treated as having no answer.
inline constexpr int kCallTimeoutMs = 1000;
// More players than this are not followed until one leaves.
inline constexpr int kMaximumPlayers = 32;

[[nodiscard]] bool isPlayerName(const QString& name);

// "$XDG_RUNTIME_DIR/KyroZand/media-player", or nothing without a runtime folder.
[[nodiscard]] std::optional<QString> shownPlayerFile();
// Remembers the player the stream shows (empty: none) for the commands.
void storeShownPlayer(const QString& busName);
// The player remembered, when it is still on the bus.
[[nodiscard]] std::optional<QString> storedShownPlayer(QDBusConnection& bus);

} // namespace kyrozand::mpris
