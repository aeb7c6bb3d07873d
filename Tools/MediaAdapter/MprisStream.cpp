/*
 * Turns D-Bus traffic from media players into JSON lines on standard output, driven by signals and
 * asynchronous replies on the Qt event loop. Signals and full reads update the table of players,
 * keyed by bus name. A change that matters to the shown player starts a short timer, and when it
 * fires the position is requested and the line is built from the table once the answer comes.
 * Replies may arrive after a player has left, so each callback looks its player up by name again
 * instead of keeping a pointer. The cover is fetched separately and leads to a further line when
 * its bytes arrive.
 */
#include "MprisStream.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "MprisPlayers.h"

namespace kyrozand {
namespace {

const QString kDBusService = QStringLiteral("org.freedesktop.DBus");

// Unwraps by recursion, so a variant inside a variant also ends as the bare value. Type checks
// such as the one for Double would otherwise see the wrapper type and reject the value.
QVariant plain(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    return value;
}

// QtDBus hands over a nested map still marshalled, as a QDBusArgument, on which toMap() would give
// an empty map. Both forms are accepted, so a map that was already demarshalled can pass through
// again. Anything that is not a map becomes an empty one.
QVariantMap demarshalMap(const QVariant& value) {
    const QVariant v = plain(value);
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariantMap map;
        v.value<QDBusArgument>() >> map;
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = plain(it.value());
        return map;
    }
    return v.toMap();
}

// Players differ in the integer width they send, so each numeric type is taken and text or
// booleans give nullopt. "No number" thus stays distinct from 0.
std::optional<qint64> integer(const QVariant& value) {
    const QVariant v = plain(value);
    switch (v.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // A qint64 ends near 9.223e18 and casting a double beyond that is undefined, so the limit
        // sits just below. NaN and infinities are refused for the same reason. A value of 1500.7
        // becomes 1500.
        if (std::isfinite(d) && std::abs(d) < 9.2e18)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Takes a list or a single string, since players send either for the artist. value(0) yields an
// empty string for an empty list, where indexing would be out of bounds.
QString firstText(const QVariant& value) {
    const QVariant v = plain(value);
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().value(0);
    if (v.userType() == QMetaType::QString)
        return v.toString();
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QStringList list;
        v.value<QDBusArgument>() >> list;
        return list.value(0);
    }
    return {};
}

// The unit is microseconds but the resolution stays one millisecond: the last three digits are
// zero.
qint64 nowMicros() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

void writeOut(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output is fully buffered when it is a pipe, so without the flush a reader would
    // wait until many lines had piled up.
    std::fflush(stdout);
}

} // namespace

MprisStream::MprisStream(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(100);
    connect(&debounce_, &QTimer::timeout, this, &MprisStream::writeLine);
    connect(&artwork_, &ArtworkFetcher::fetched, this, [this](const QUrl& url, const QByteArray& bytes) {
        // An answer for an earlier address can come after the track has changed; storing it would
        // put the old cover on the new track.
        if (url != artworkUrl_)
            return;
        // Empty bytes mean no cover was had. The lines so far already went without one, so no new
        // line is due.
        artworkBytes_ = bytes;
        if (!bytes.isEmpty())
            scheduleLine();
    });
}

bool MprisStream::start() {
    if (!bus_.isConnected())
        return false;
    // The subscriptions come before the scan, so a player that appears while the names are being
    // listed is not missed. If it turns up both ways, the check in addPlayer() drops the second.
    bus_.connect(kDBusService, QStringLiteral("/org/freedesktop/DBus"), kDBusService,
                 QStringLiteral("NameOwnerChanged"), this, SLOT(nameOwnerChanged(QString, QString, QString)));
    // The empty service name accepts the signal from any sender. The handlers then compare the
    // sender with the known owners, which is why Player keeps the owner's unique name.
    bus_.connect(QString(), mpris::kPath, mpris::kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                 this, SLOT(propertiesChanged(QDBusMessage)));
    bus_.connect(QString(), mpris::kPath, mpris::kPlayerInterface, QStringLiteral("Seeked"), this,
                 SLOT(seeked(QDBusMessage)));
    scan();
    // Until a player is found, the app learns at once that nothing plays.
    scheduleLine();
    return true;
}

void MprisStream::scan() {
    // Cleared before the call goes out; addPlayer() sets it again if the table is still full when
    // the names are added.
    skippedPlayers_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kDBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                       kDBusService, QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, mpris::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError())
            return;
        QStringList names = reply.value();
        // Sorting makes the order numbers, which break ties in choose(), independent of the order
        // in which the bus lists the names.
        names.sort();
        for (const QString& name : names) {
            if (mpris::isPlayerName(name) && !players_.contains(name))
                addPlayer(name, QString());
        }
    });
}

void MprisStream::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
    if (!mpris::isPlayerName(name))
        return;
    // A name can pass straight from one owner to another, with both fields filled. Removing first
    // drops the old owner's properties; otherwise addPlayer() would find the name and keep them.
    if (!oldOwner.isEmpty())
        removePlayer(name);
    if (!newOwner.isEmpty())
        addPlayer(name, newOwner);
}

void MprisStream::addPlayer(const QString& busName, const QString& owner) {
    if (players_.contains(busName))
        return;
    if (players_.size() >= mpris::kMaximumPlayers) {
        // Remembers that someone was turned away, so that removePlayer() scans again once a place
        // is free.
        skippedPlayers_ = true;
        return;
    }
    Player player;
    player.busName = busName;
    player.owner = owner;
    player.order = ++nextOrder_;
    players_.insert(busName, player);
    // Only names from a scan come without an owner. Until this answer arrives, signals from the
    // player are ignored because its owner is empty; the full read below does not depend on it, as
    // it is addressed by name.
    if (owner.isEmpty()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kDBusService, QStringLiteral("/org/freedesktop/DBus"),
                                           kDBusService, QStringLiteral("GetNameOwner"));
        call << busName;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, mpris::kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, busName](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QString> reply = *w;
                    auto found = players_.find(busName);
                    if (found == players_.end() || reply.isError())
                        return;
                    found->owner = reply.value();
                });
    }
    load(busName);
}

void MprisStream::removePlayer(const QString& busName) {
    // The entry goes first, so that neither choose() nor the new scan can meet the player that
    // left.
    if (players_.remove(busName) == 0)
        return;
    if (skippedPlayers_)
        scan();
    if (shown_ == busName) {
        // The new scan answers later, so choose() sees just the players already in the table. If
        // none is ready, shown_ stays empty and the next completed load() chooses again.
        shown_.clear();
        choose();
    }
}

// Sends two independent reads, one per interface, whose answers may come in either order. It is
// called for a new player and again by setShown(), so applying an answer twice has to be harmless.
void MprisStream::load(const QString& busName) {
    const auto getAll = [this, busName](const QString& interface, auto apply) {
        QDBusMessage call = QDBusMessage::createMethodCall(busName, mpris::kPath, mpris::kPropertiesInterface,
                                                           QStringLiteral("GetAll"));
        call << interface;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, mpris::kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, busName, apply](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QVariantMap> reply = *w;
                    auto found = players_.find(busName);
                    if (found == players_.end())
                        return;
                    // A failed read is applied as an empty map. The player still counts as loaded
                    // and can be chosen, though it may have no properties to show.
                    apply(*found, reply.isError() ? QVariantMap() : reply.value());
                });
    };
    getAll(mpris::kRootInterface, [this](Player& player, const QVariantMap& values) {
        player.desktopEntry = plain(values.value(QStringLiteral("DesktopEntry"))).toString();
        if (player.busName == shown_)
            scheduleLine();
    });
    getAll(mpris::kPlayerInterface, [this](Player& player, const QVariantMap& values) {
        player.loaded = true;
        // Stops a loop of reads. If this answer turns an already shown player to Playing,
        // setShown() gets refresh = false and sends nothing. If the player becomes shown by it,
        // one more read follows, and its answer finds Playing already set, so no new start is
        // seen.
        player.loadedPlaying = true; // what this answer says is complete: no second read
        applyPlayerProperties(player, values, {});
        player.loadedPlaying = false;
        if (shown_.isEmpty())
            choose();
    });
}

bool MprisStream::isPlaying(const Player& player) {
    return plain(player.properties.value(QStringLiteral("PlaybackStatus"))).toString() ==
           QLatin1String("Playing");
}

// Merges into what is known: a key absent from `changed` keeps its last value unless it is
// invalidated. `player` refers into players_, so nothing called from here may add or remove an
// entry.
void MprisStream::applyPlayerProperties(Player& player, const QVariantMap& changed,
                                        const QStringList& invalidated) {
    // Taken before the merge, because only the step from not playing to playing counts as a start.
    // A new track while playing leaves startedPlaying as it was and does not take over the
    // display.
    const bool wasPlaying = isPlaying(player);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.key() == QLatin1String("Metadata"))
            player.properties.insert(it.key(), demarshalMap(it.value()));
        else
            player.properties.insert(it.key(), plain(it.value()));
    }
    for (const QString& key : invalidated)
        player.properties.remove(key);
    if (!wasPlaying && isPlaying(player)) {
        // A counter rather than a time: a later start gets a higher number even if the system
        // clock is set back.
        player.startedPlaying = ++playingClock_;
        setShown(player.busName, !player.loadedPlaying);
    } else if (player.busName == shown_) {
        followArtwork();
        scheduleLine();
    }
}

void MprisStream::propertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString interface = arguments[0].toString();
    const QVariantMap changed = demarshalMap(arguments[1]);
    const QStringList invalidated = arguments.size() > 2 ? arguments[2].toStringList() : QStringList();
    // The loop goes on after a match, since one connection may own several player names. The
    // sender is a unique name such as ":1.42", not the name used as key.
    for (auto it = players_.begin(); it != players_.end(); ++it) {
        if (it->owner.isEmpty() || it->owner != message.service())
            continue;
        if (interface == mpris::kPlayerInterface) {
            applyPlayerProperties(*it, changed, invalidated);
        } else if (interface == mpris::kRootInterface && changed.contains(QStringLiteral("DesktopEntry"))) {
            it->desktopEntry = plain(changed.value(QStringLiteral("DesktopEntry"))).toString();
            if (it->busName == shown_)
                scheduleLine();
        }
    }
}

// The position in the signal is not used; writeLine() asks for the current one, which also covers
// several seeks merged into one line.
void MprisStream::seeked(const QDBusMessage& message) {
    Player* player = shown();
    if (player != nullptr && !player->owner.isEmpty() && player->owner == message.service())
        scheduleLine();
}

void MprisStream::choose() {
    // A playing player first (the one that started last), else the one that played last,
    // else the first that came.
    const Player* best = nullptr;
    // With A paused (startedPlaying 3) and B playing (1), B wins. With both paused, A wins by 3
    // against 1. With both at 0, the lower order wins. Order numbers are unique, so the result
    // does not depend on the hash's iteration order.
    const auto better = [](const Player& a, const Player* b) {
        if (b == nullptr)
            return true;
        if (isPlaying(a) != isPlaying(*b))
            return isPlaying(a);
        if (a.startedPlaying != b->startedPlaying)
            return a.startedPlaying > b->startedPlaying;
        return a.order < b->order;
    };
    for (const Player& player : std::as_const(players_)) {
        // Before its first full read a player has no known status, so it would be ranked on
        // missing data.
        if (player.loaded && better(player, best))
            best = &player;
    }
    setShown(best ? best->busName : QString());
}

void MprisStream::setShown(const QString& busName, bool refresh) {
    const bool changed = shown_ != busName;
    if (changed) {
        shown_ = busName;
        mpris::storeShownPlayer(busName);
    }
    // A player may have filled in its properties after it was first read: one that
    // becomes shown or starts playing is read afresh, and its line follows the answer.
    if (!busName.isEmpty() && (changed || refresh))
        load(busName);
    // Works from the properties known now, so a line is due even if the read sent above fails; the
    // answer schedules another.
    followArtwork();
    scheduleLine();
}

// The pointer leads into the hash and holds only until players_ changes, so callers use it at once
// and do not store it.
MprisStream::Player* MprisStream::shown() {
    auto found = players_.find(shown_);
    return found == players_.end() ? nullptr : &*found;
}

void MprisStream::followArtwork() {
    const Player* player = shown();
    QUrl url;
    if (player != nullptr) {
        const QVariantMap metadata = player->properties.value(QStringLiteral("Metadata")).toMap();
        url = QUrl(plain(metadata.value(QStringLiteral("mpris:artUrl"))).toString());
    }
    // Position or volume changes leave the address alone, and the bytes already held stay in use.
    // A cover that came back empty is likewise not asked for again until the address changes.
    if (url == artworkUrl_)
        return;
    // Set before the fetch, because the handler of `fetched` compares against it. Clearing the
    // bytes keeps the previous cover out of lines written while the new one loads.
    artworkUrl_ = url;
    artworkBytes_.clear();
    if (url.isEmpty())
        artwork_.cancel();
    else
        artwork_.fetch(url);
}

void MprisStream::scheduleLine() {
    // A running timer is not restarted: changes at 0, 40 and 90 ms give one timeout at about 100
    // ms. Restarting would let a player that changes steadily put off its line without end.
    if (!debounce_.isActive())
        debounce_.start();
}

void MprisStream::writeLine() {
    // Counted even when no player is left, so an answer still awaited cannot write a line after
    // the empty one. If request 7 is waiting when 8 begins, the answer to 7 finds 8 and is
    // dropped.
    const quint64 generation = ++lineGeneration_;
    Player* player = shown();
    if (player == nullptr) {
        emitLine(std::nullopt);
        return;
    }
    // The position is read when the line is written, so elapsed and timestamp agree.
    QDBusMessage call = QDBusMessage::createMethodCall(player->busName, mpris::kPath,
                                                       mpris::kPropertiesInterface, QStringLiteral("Get"));
    call << mpris::kPlayerInterface << QStringLiteral("Position");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, mpris::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != lineGeneration_)
                    return; // a newer line is on its way
                const QDBusPendingReply<QDBusVariant> reply = *w;
                std::optional<qint64> position;
                if (!reply.isError())
                    position = integer(reply.value().variant());
                // A failed read leaves the position empty, and the line goes out without an
                // elapsed time.
                emitLine(position);
            });
}

// Looks the shown player up again, as it may have left or changed while the position was awaited.
// Without a player or metadata the payload stays an empty object. Optional keys are left out when
// the value is missing or of the wrong type, so a reader can tell "unknown" from zero or false.
void MprisStream::emitLine(const std::optional<qint64>& positionMicros) {
    QJsonObject payload;
    const Player* player = shown();
    const QVariantMap metadata =
        player ? player->properties.value(QStringLiteral("Metadata")).toMap() : QVariantMap();
    if (player != nullptr && !metadata.isEmpty()) {
        const QVariantMap& p = player->properties;
        payload.insert(QStringLiteral("title"),
                       plain(metadata.value(QStringLiteral("xesam:title"))).toString());
        const QString artist = firstText(metadata.value(QStringLiteral("xesam:artist")));
        if (!artist.isEmpty())
            payload.insert(QStringLiteral("artist"), artist);
        const QString album = plain(metadata.value(QStringLiteral("xesam:album"))).toString();
        if (!album.isEmpty())
            payload.insert(QStringLiteral("album"), album);
        if (const auto length = integer(metadata.value(QStringLiteral("mpris:length")));
            length && *length > 0)
            payload.insert(QStringLiteral("durationMicros"), *length);
        if (positionMicros)
            payload.insert(QStringLiteral("elapsedTimeMicros"), std::max<qint64>(*positionMicros, 0));
        payload.insert(QStringLiteral("timestampEpochMicros"), nowMicros());
        payload.insert(QStringLiteral("playing"), isPlaying(*player));
        const QVariant rate = plain(p.value(QStringLiteral("Rate")));
        // JSON has no form for NaN or infinity, so such a rate is omitted.
        if (rate.userType() == QMetaType::Double && std::isfinite(rate.toDouble()))
            payload.insert(QStringLiteral("playbackRate"), rate.toDouble());
        const QVariant shuffle = plain(p.value(QStringLiteral("Shuffle")));
        // The type check matters: a player without this property gives an invalid variant, which
        // toBool() would report as false.
        if (shuffle.userType() == QMetaType::Bool)
            payload.insert(QStringLiteral("shuffleMode"), shuffle.toBool() ? 3 : 1);
        const QString loop = plain(p.value(QStringLiteral("LoopStatus"))).toString();
        if (loop == QLatin1String("None"))
            payload.insert(QStringLiteral("repeatMode"), 1);
        else if (loop == QLatin1String("Track"))
            payload.insert(QStringLiteral("repeatMode"), 2);
        else if (loop == QLatin1String("Playlist"))
            payload.insert(QStringLiteral("repeatMode"), 3);
        if (!player->desktopEntry.isEmpty())
            payload.insert(QStringLiteral("bundleIdentifier"), player->desktopEntry);
        if (!artworkBytes_.isEmpty())
            payload.insert(QStringLiteral("artworkData"), QString::fromLatin1(artworkBytes_.toBase64()));
    }
    QJsonObject line;
    line.insert(QStringLiteral("payload"), payload);
    // The compact form has no line breaks of its own, and those inside text are escaped, so one
    // object stays one line.
    writeOut(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace kyrozand
