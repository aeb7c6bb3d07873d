#pragma once

// Follows every MPRIS player on the session bus and writes, for the player it shows,
// one full JSON state per change (changes within 100 ms merged) to standard output.
// Shown is the player that last started playing, else the one shown last; when it
// leaves, the next one, a playing one first.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <optional>

#include "ArtworkFetcher.h"

namespace kyrozand {

class MprisStream final : public QObject {
    Q_OBJECT
public:
    explicit MprisStream(QDBusConnection bus, QObject* parent = nullptr);
    // False when the bus is not there.
    bool start();

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void propertiesChanged(const QDBusMessage& message);
    void seeked(const QDBusMessage& message);

private:
    struct Player {
        QString busName;
        QString owner;
        QVariantMap properties; // of the player interface
        QString desktopEntry;
        quint64 order = 0;
        quint64 startedPlaying = 0; // when it last started playing; 0: never seen starting
        bool loaded = false;
        bool loadedPlaying = false; // set while a full read is applied
    };

    void scan();
    void addPlayer(const QString& busName, const QString& owner);
    void removePlayer(const QString& busName);
    void load(const QString& busName);
    void applyPlayerProperties(Player& player, const QVariantMap& changed, const QStringList& invalidated);
    void choose();
    void setShown(const QString& busName, bool refresh = false);
    void scheduleLine();
    void writeLine();
    void emitLine(const std::optional<qint64>& positionMicros);
    void followArtwork();
    [[nodiscard]] Player* shown();
    [[nodiscard]] static bool isPlaying(const Player& player);

    QDBusConnection bus_;
    QHash<QString, Player> players_;
    bool skippedPlayers_ = false;
    QString shown_;
    quint64 nextOrder_ = 0;
    quint64 playingClock_ = 0;
    QTimer debounce_;
    quint64 lineGeneration_ = 0;
    ArtworkFetcher artwork_;
    QUrl artworkUrl_;
    QByteArray artworkBytes_;
};

} // namespace kyrozand
