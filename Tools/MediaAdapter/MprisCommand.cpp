/*
 * Carries out one command, a verb and a whole number, on one MPRIS player over D-Bus. run() checks
 * the number, lets choosePlayer() pick the target, and then maps the verb to a method call through
 * call() or a property write through set(). Seeking also reads the player's state through
 * property() first. Every call blocks until the answer or the time limit, so no event loop is
 * needed.
 */
#include "MprisCommand.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdio>

#include "MprisPlayers.h"

namespace kyrozand::MprisCommand {
namespace {

// Unwraps by recursion, so a variant inside a variant also comes out as the bare value the callers
// test by type.
QVariant plain(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    return value;
}

// An error, a timeout and an empty answer all give nullopt, so callers cannot tell a missing
// property from a silent player.
std::optional<QVariant> property(QDBusConnection& bus, const QString& player, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(player, mpris::kPath, mpris::kPropertiesInterface,
                                                       QStringLiteral("Get"));
    call << mpris::kPlayerInterface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, mpris::kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return plain(reply.arguments().front());
}

// The stream's choice without its history: a playing player first, else the first.
std::optional<QString> choosePlayer(QDBusConnection& bus) {
    // The stored player wins even when it is paused and another one is playing, so a command acts
    // on what is shown.
    if (const auto stored = mpris::storedShownPlayer(bus))
        return stored;
    if (bus.interface() == nullptr)
        return std::nullopt;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return std::nullopt;
    QStringList players;
    for (const QString& name : names.value())
        if (mpris::isPlayerName(name))
            players << name;
    // The bus promises no order of names; sorting makes both the first playing player and the
    // fallback below repeatable.
    players.sort();
    for (const QString& name : std::as_const(players)) {
        // Players are asked one after another, and a silent one costs up to kCallTimeoutMs before
        // the next is tried.
        const auto status = property(bus, name, QStringLiteral("PlaybackStatus"));
        if (status && status->toString() == QLatin1String("Playing"))
            return name;
    }
    if (players.isEmpty())
        return std::nullopt;
    return players.front();
}

bool call(QDBusConnection& bus, const QString& player, const QString& method,
          const QVariantList& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(player, mpris::kPath, mpris::kPlayerInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, mpris::kCallTimeoutMs);
    // A timeout also comes back as an error message, so true means that the player answered.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(method), qUtf8Printable(reply.errorMessage()));
        return false;
    }
    return true;
}

bool set(QDBusConnection& bus, const QString& player, const QString& name, const QVariant& value) {
    QDBusMessage message = QDBusMessage::createMethodCall(player, mpris::kPath, mpris::kPropertiesInterface,
                                                          QStringLiteral("Set"));
    // Set takes its value as a D-Bus variant; without the wrapper the bare bool or string would go
    // out under another signature.
    message << mpris::kPlayerInterface << name << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = bus.call(message, QDBus::Block, mpris::kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "Set %s: %s\n", qUtf8Printable(name), qUtf8Printable(reply.errorMessage()));
        return false;
    }
    return true;
}

// The whole text must be a number: "12x" and an empty string give nullopt, which keeps them apart
// from a valid 0.
std::optional<qint64> number(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Returns 2 for a command that makes no sense, and 1 when there is no player or it did not accept
// the call.
int run(QDBusConnection& bus, const QStringList& arguments) {
    if (arguments.size() != 2)
        return 2;
    const std::optional<qint64> n = number(arguments[1]);
    if (!n)
        return 2;
    const std::optional<QString> player = choosePlayer(bus);
    if (!player) {
        std::fprintf(stderr, "No player.\n");
        return 1;
    }
    const QString& verb = arguments[0];
    if (verb == QLatin1String("send")) {
        // The position in this list is the command number: 0 is Play, 2 is PlayPause, 5 is
        // Previous. Reordering it would change what callers trigger.
        static const QStringList methods{QStringLiteral("Play"),      QStringLiteral("Pause"),
                                         QStringLiteral("PlayPause"), QStringLiteral("Stop"),
                                         QStringLiteral("Next"),      QStringLiteral("Previous")};
        if (*n < 0 || *n >= methods.size())
            return 2;
        return call(bus, *player, methods[static_cast<int>(*n)]) ? 0 : 1;
    }
    if (verb == QLatin1String("seek")) {
        const qint64 target = std::max<qint64>(*n, 0);
        // SetPosition needs the track's id; without one the player is moved by the
        // difference from where it is.
        if (const auto metadata = property(bus, *player, QStringLiteral("Metadata"))) {
            QVariantMap map;
            // A map received over D-Bus usually arrives still marshalled as a QDBusArgument and
            // has to be streamed out; a ready map is converted directly.
            if (metadata->userType() == qMetaTypeId<QDBusArgument>())
                metadata->value<QDBusArgument>() >> map;
            else
                map = metadata->toMap();
            // The id is accepted as an object path or as a plain string, but must begin with "/"
            // as object paths do.
            const QVariant track = plain(map.value(QStringLiteral("mpris:trackid")));
            QString path;
            if (track.userType() == qMetaTypeId<QDBusObjectPath>())
                path = track.value<QDBusObjectPath>().path();
            else if (track.userType() == QMetaType::QString)
                path = track.toString();
            // Once SetPosition is sent its result is final: a refusal gives 1 and Seek is not
            // tried.
            if (!path.isEmpty() && path.startsWith(QLatin1Char('/')))
                return call(bus, *player, QStringLiteral("SetPosition"),
                            {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(target)})
                           ? 0
                           : 1;
        }
        const auto position = property(bus, *player, QStringLiteral("Position"));
        // Seek takes a signed offset: from 45000000 to a target of 30000000 it is -15000000. An
        // unanswered Position counts as 0, which makes the offset the target itself.
        const qint64 current = position ? position->toLongLong() : 0;
        return call(bus, *player, QStringLiteral("Seek"), {QVariant::fromValue(target - current)}) ? 0 : 1;
    }
    // Only 1 turns shuffle off; 2 and 3 both turn it on.
    if (verb == QLatin1String("shuffle"))
        return set(bus, *player, QStringLiteral("Shuffle"), *n != 1) ? 0 : 1;
    if (verb == QLatin1String("repeat")) {
        // 1 falls through to None, as does a number outside 2 and 3.
        const QString loop = *n == 2   ? QStringLiteral("Track")
                             : *n == 3 ? QStringLiteral("Playlist")
                                       : QStringLiteral("None");
        return set(bus, *player, QStringLiteral("LoopStatus"), loop) ? 0 : 1;
    }
    return 2;
}

} // namespace kyrozand::MprisCommand
