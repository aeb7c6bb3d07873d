/*
 * Asks Spotify for its MPRIS properties over D-Bus and turns each answer into a playback state for
 * onStateChanged. The timer, a property change, a new owner of the bus name, a fetched cover and
 * the delay after a command all lead to refresh(), which keeps a single GetAll in flight. Its
 * answer runs through pollFinished() and stateFromProperties() to deliver(), which adds the cached
 * cover or asks for it. Commands check commandTarget() and go out through call(), and a later poll
 * reads back their effect. No poll is sent before start(), and stop() raises the generation so
 * that late answers are dropped.
 */
#include "Features/Media/MediaMprisPlayers.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace kyrozand {
namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

double unixNow() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e6;
}

// Unwraps by recursion, since a D-Bus variant may hold another: a string inside two QDBusVariants
// comes out as the string. Other types pass through as they are.
QVariant plain(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    return value;
}

// A map nested in a reply arrives as a QDBusArgument still to be decoded, one built in this
// process as a QVariantMap; both are accepted. Anything else gives an empty map, so callers need
// no type check of their own.
QVariantMap plainMap(const QVariant& value) {
    const QVariant v = plain(value);
    QVariantMap map;
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = v.value<QDBusArgument>();
        // Asked before streaming, since an argument that holds no map cannot be read into one.
        if (argument.currentType() != QDBusArgument::MapType)
            return map;
        argument >> map;
    } else if (v.userType() == QMetaType::QVariantMap) {
        map = v.toMap();
    }
    // Unwraps this map's own values only. A map within it stays undecoded until it is passed here
    // itself, as happens with "Metadata".
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = plain(it.value());
    return map;
}

// Takes strings only and converts nothing: the number 5 gives an empty string, not "5".
QString text(const QVariant& value) {
    const QVariant v = plain(value);
    return v.userType() == QMetaType::QString ? v.toString() : QString();
}

// The first artist of an "as" (or a lone "s"); anything else is no artist.
QString firstText(const QVariant& value) {
    const QVariant v = plain(value);
    if (v.userType() == QMetaType::QString)
        return v.toString();
    if (v.userType() == QMetaType::QStringList) {
        const QStringList list = v.toStringList();
        return list.isEmpty() ? QString() : list.front();
    }
    return QString();
}

// Microseconds as any integer type, or a finite double; else nothing.
std::optional<double> micros(const QVariant& value) {
    const QVariant v = plain(value);
    switch (v.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return static_cast<double>(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Read as unsigned, because a count of 2^63 or more would turn negative through
        // toLongLong().
        return static_cast<double>(v.toULongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Checks the D-Bus form of an object path: "/" alone, or names of letters, digits and underscores,
// each led by one slash. "/a/b_1" passes; "", "a/b", "/a/", "/a//b" and "/a-b" do not.
bool isObjectPath(const QString& path) {
    if (path == QLatin1String("/"))
        return true;
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) ||
        path.contains(QLatin1String("//")))
        return false;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (!(u == '/' || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
              (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

// The track a SetPosition names; some players send it as text, which must still be a path.
QString trackIdOf(const QVariantMap& metadata) {
    const QVariant v = plain(metadata.value(QStringLiteral("mpris:trackid")));
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    if (v.userType() == QMetaType::QString && isObjectPath(v.toString()))
        return v.toString();
    // An empty result means there is no track to name, and seek() then sends nothing.
    return QString();
}

// The player chooses the cover's URL, so the scheme is checked here before the fetcher sees it.
// Web addresses and local files pass; "data:" and addresses without a scheme do not.
bool fetchable(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           (scheme == QLatin1String("file") && url.isLocalFile());
}

} // namespace

// Follows the owner of Spotify's bus name from here on, apart from start() and stop(), so
// isRunning() can answer while nothing is polled. Without a connected bus it leaves early and
// Spotify counts as not running.
MediaMprisPlayers::MediaMprisPlayers(QDBusConnection bus, ArtworkFetch fetchArtwork, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), fetchArtwork_(std::move(fetchArtwork)) {
    pollTimer_.setInterval(kPollIntervalMs);
    pollTimer_.setTimerType(Qt::CoarseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, &MediaMprisPlayers::refresh);
    if (!bus_.isConnected())
        return;
    // Set up before the question below is sent, so that an owner change between the two is not
    // missed.
    auto* watcher =
        new QDBusServiceWatcher(kSpotifyBusName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Counted for every owner change, even one that leaves spotifyRunning_ as it was,
                // because it makes an open question out of date.
                ++ownerChanges_;
                const bool running = !newOwner.isEmpty();
                if (std::exchange(spotifyRunning_, running) != running)
                    refresh();
            });
    // The watcher reports changes only; a Spotify that was running already has to be asked for
    // once.
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << kSpotifyBusName;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(question, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, seen = ownerChanges_] {
        pending->deleteLater();
        const QDBusMessage reply = pending->reply();
        // If the question went out at count 0 and the count is now 1, the watcher has newer news
        // and this answer must not overwrite it.
        if (seen != ownerChanges_ || reply.type() != QDBusMessage::ReplyMessage ||
            reply.arguments().isEmpty())
            return;
        const bool running = reply.arguments().front().toBool();
        if (std::exchange(spotifyRunning_, running) != running)
            refresh();
    });
}

MediaMprisPlayers::~MediaMprisPlayers() {
    stop();
}

bool MediaMprisPlayers::isRunning(PlayerApp app) const {
    return app == PlayerApp::spotify && spotifyRunning_;
}

// A repeated call does nothing. The first poll is sent at once, since the timer's first tick is
// 3000 ms away.
void MediaMprisPlayers::start() {
    if (std::exchange(active_, true))
        return;
    // The slot takes no arguments: a signal only prompts a full poll. The timer is still needed,
    // because MPRIS does not announce the advancing position through PropertiesChanged.
    if (bus_.isConnected())
        bus_.connect(kSpotifyBusName, kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(playerPropertiesChanged()));
    pollTimer_.start();
    refresh();
}

void MediaMprisPlayers::stop() {
    if (!std::exchange(active_, false))
        return;
    // A poll in flight carries the old number, say 3 against 4 now, so its answer is not
    // delivered. pollInFlight_ stays set until that answer comes; a start() before then waits for
    // it instead of sending a second question.
    ++generation_;
    if (bus_.isConnected())
        bus_.disconnect(kSpotifyBusName, kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                        this, SLOT(playerPropertiesChanged()));
    pollTimer_.stop();
    pollAgain_ = false;
    activePlayer_.reset();
    artworkIdentity_.reset();
    artworkImage_.reset();
    trackId_.clear();
}

void MediaMprisPlayers::playerPropertiesChanged() {
    refresh();
}

// Starts one poll, or reports nothing at once when the restriction names another player or Spotify
// is not running.
void MediaMprisPlayers::refresh() {
    // An owner change or the delayed refresh after a command can still arrive after stop().
    if (!active_)
        return;
    // One question at a time: a change during a poll asks once more when it is answered.
    if (pollInFlight_) {
        pollAgain_ = true;
        return;
    }
    const bool candidate = !restriction_ || *restriction_ == PlayerApp::spotify;
    if (!candidate || !isRunning(PlayerApp::spotify)) {
        // Reported rather than just returned from, so that the state of a player that has quit
        // does not stay on show.
        activePlayer_.reset();
        report(std::nullopt);
        return;
    }
    QDBusMessage getAll = QDBusMessage::createMethodCall(kSpotifyBusName, kPath, kPropertiesInterface,
                                                         QStringLiteral("GetAll"));
    getAll << kPlayerInterface;
    // Cleared in pollFinished() alone. The time limit turns a missing answer into an error reply,
    // so the flag cannot stay set for good.
    pollInFlight_ = true;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(getAll, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation = generation_] {
        pending->deleteLater();
        pollFinished(pending->reply(), generation);
    });
}

void MediaMprisPlayers::pollFinished(const QDBusMessage& reply, quint64 generation) {
    // Done whatever the generation, or an answer from before stop() would block the polls of the
    // next run.
    pollInFlight_ = false;
    if (generation == generation_ && active_) {
        std::optional<MediaPlaybackState> state;
        // Cleared before the answer is read, so that after a failed poll seek() has no old track
        // to name.
        trackId_.clear();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariantMap properties = plainMap(reply.arguments().front());
            // The position counts from the moment the reply is handled; this time is what
            // extrapolatedElapsed() later measures from.
            state = stateFromProperties(properties, unixNow());
            if (state)
                trackId_ = trackIdOf(plainMap(properties.value(QStringLiteral("Metadata"))));
        }
        // No answer within the limit, an error or nothing playing: the player shows nothing.
        if (state) {
            activePlayer_ = PlayerApp::spotify;
            deliver(std::move(*state));
        } else {
            activePlayer_.reset();
            report(std::nullopt);
        }
    }
    // Several changes during one poll bring just one more. This also runs after an outdated
    // answer, which is how a start() during an old poll gets its first state.
    if (active_ && std::exchange(pollAgain_, false))
        refresh();
}

// The callback may be unset, and calling an empty std::function throws.
void MediaMprisPlayers::report(std::optional<MediaPlaybackState> state) {
    if (onStateChanged)
        onStateChanged(std::move(state));
}

// Reports the state before asking for a cover, so a new track's text does not wait for its
// picture; the refresh after the fetch brings the state again with the cover.
void MediaMprisPlayers::deliver(MediaPlaybackState state) {
    const bool known = artworkIdentity_ && *artworkIdentity_ == state.trackIdentity();
    state.artworkImage = known ? artworkImage_ : nullptr;
    // The report moves the state away, and the fetch still needs its identity and URL.
    const MediaPlaybackState delivered = state;
    report(std::move(state));
    if (!known)
        requestArtwork(delivered);
}

// One fetch at a time. If track B starts while A's cover loads, B is asked for by a later poll,
// such as the one that follows A's cover. A failed fetch is not remembered, so the next poll tries
// again.
void MediaMprisPlayers::requestArtwork(const MediaPlaybackState& state) {
    if (artworkFetchInFlight_ || !fetchArtwork_ || !state.artworkRemoteURL)
        return;
    // Strict parsing makes a malformed address invalid instead of repairing it, and fetchable()
    // then refuses it.
    const QUrl url(*state.artworkRemoteURL, QUrl::StrictMode);
    if (!fetchable(url))
        return;
    artworkFetchInFlight_ = true;
    // The fetch may outlast this object, hence the QPointer; identity and generation are copied as
    // they stand at the request.
    fetchArtwork_(url, [guard = QPointer<MediaMprisPlayers>(this), identity = state.trackIdentity(),
                        generation = generation_](std::shared_ptr<const QImage> image) {
        if (!guard)
            return;
        // Cleared before the other checks, so that a failed or outdated fetch does not hold up
        // later ones.
        guard->artworkFetchInFlight_ = false;
        if (!image || generation != guard->generation_)
            return;
        guard->artworkIdentity_ = identity;
        guard->artworkImage_ = std::move(image);
        guard->refresh();
    });
}

std::optional<MediaPlaybackState> MediaMprisPlayers::stateFromProperties(const QVariantMap& properties,
                                                                         double unixSeconds) {
    const QString status = text(properties.value(QStringLiteral("PlaybackStatus")));
    const QVariantMap metadata = plainMap(properties.value(QStringLiteral("Metadata")));
    // Only "Stopped" counts as stopped. A missing or unknown status with metadata gives a state
    // that is not playing.
    if (status == QLatin1String("Stopped") || metadata.isEmpty())
        return std::nullopt;
    MediaPlaybackState state;
    state.title = text(metadata.value(QStringLiteral("xesam:title")));
    state.artist = firstText(metadata.value(QStringLiteral("xesam:artist")));
    state.album = text(metadata.value(QStringLiteral("xesam:album")));
    state.isPlaying = status == QLatin1String("Playing");
    // Microseconds to seconds: 83500000 becomes 83.5. A missing, wrongly typed or negative
    // position becomes 0.
    state.elapsed = std::max(micros(properties.value(QStringLiteral("Position"))).value_or(0), 0.0) / 1e6;
    state.duration = std::max(micros(metadata.value(QStringLiteral("mpris:length"))).value_or(0), 0.0) / 1e6;
    // MPRIS has shuffle as a plain boolean, so ShuffleMode::albums does not arise here.
    const QVariant shuffle = plain(properties.value(QStringLiteral("Shuffle")));
    state.shuffleMode = shuffle.userType() == QMetaType::Bool && shuffle.toBool()
                            ? MediaPlaybackState::ShuffleMode::songs
                            : MediaPlaybackState::ShuffleMode::off;
    const QString loop = text(properties.value(QStringLiteral("LoopStatus")));
    state.repeatMode = loop == QLatin1String("Track")      ? MediaPlaybackState::RepeatMode::one
                       : loop == QLatin1String("Playlist") ? MediaPlaybackState::RepeatMode::all
                                                           : MediaPlaybackState::RepeatMode::off;
    state.bundleIdentifier = QStringLiteral("spotify");
    state.appName = QStringLiteral("Spotify");
    state.timestamp = unixSeconds;
    // Derived from the status; the player's own Rate property is not read.
    state.playbackRate = state.isPlaying ? 1.0 : 0.0;
    if (const QString art = text(metadata.value(QStringLiteral("mpris:artUrl"))); !art.isEmpty())
        state.artworkRemoteURL = art;
    return state;
}

// Cuts to whole seconds: 83.9 gives 83000000, and a negative time gives 0. NaN and infinity give
// nothing.
std::optional<qint64> MediaMprisPlayers::positionMicros(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::trunc(std::max(seconds, 0.0));
    // 2^63 µs is the first count that no longer fits.
    if (whole * 1e6 >= 9223372036854775808.0)
        return std::nullopt;
    // The limit was tested in floating point first, because casting a double that is out of range
    // is undefined; the product here is exact.
    return static_cast<qint64>(whole) * 1'000'000;
}

// Prefers the restricted player, then the one that last gave a state, then Spotify. A restriction
// to a player that is not running falls through instead of blocking the command.
std::optional<MediaScriptPlayers::PlayerApp> MediaMprisPlayers::commandTarget() const {
    if (restriction_ && isRunning(*restriction_))
        return restriction_;
    if (activePlayer_ && isRunning(*activePlayer_))
        return activePlayer_;
    if (isRunning(PlayerApp::spotify))
        return PlayerApp::spotify;
    return std::nullopt;
}

// The target only decides whether a command is sent; the address is Spotify's bus name in each
// case.
void MediaMprisPlayers::call(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kSpotifyBusName, kPath, interface, method);
    message.setArguments(arguments);
    // The answer only ends the call; what the command did shows in the next poll.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, pending, &QObject::deleteLater);
    // Leaves the player 250 ms to act before it is asked again.
    QTimer::singleShot(kRefreshAfterCommandMs, this, &MediaMprisPlayers::refresh);
}

// Set expects its third argument as a variant, so the value is wrapped; a bare bool would give the
// call another signature.
void MediaMprisPlayers::setProperty(const QString& name, const QVariant& value) {
    call(kPropertiesInterface, QStringLiteral("Set"),
         {kPlayerInterface, name, QVariant::fromValue(QDBusVariant(value))});
}

// Translates the command words to MPRIS methods. An unknown word sends nothing.
void MediaMprisPlayers::tell(const QString& command) {
    if (!commandTarget())
        return;
    if (command == QLatin1String("playpause"))
        call(kPlayerInterface, QStringLiteral("PlayPause"), {});
    else if (command == QLatin1String("next track"))
        call(kPlayerInterface, QStringLiteral("Next"), {});
    else if (command == QLatin1String("previous track"))
        call(kPlayerInterface, QStringLiteral("Previous"), {});
}

void MediaMprisPlayers::seek(double seconds) {
    const std::optional<qint64> position = positionMicros(seconds);
    // SetPosition names the track it means; without one a player would ignore it.
    if (!commandTarget() || !position || trackId_.isEmpty())
        return;
    // The method takes an object path and a signed 64-bit integer, so both are built as exactly
    // these types.
    call(kPlayerInterface, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(trackId_)), QVariant::fromValue(*position)});
}

void MediaMprisPlayers::setShuffle(bool on) {
    if (commandTarget())
        setProperty(QStringLiteral("Shuffle"), on);
}

void MediaMprisPlayers::setRepeat(MediaPlaybackState::RepeatMode mode) {
    if (!commandTarget())
        return;
    // The reverse of the LoopStatus reading in stateFromProperties(); the two must stay in step.
    const QString loop = mode == MediaPlaybackState::RepeatMode::one   ? QStringLiteral("Track")
                         : mode == MediaPlaybackState::RepeatMode::all ? QStringLiteral("Playlist")
                                                                       : QStringLiteral("None");
    setProperty(QStringLiteral("LoopStatus"), loop);
}

} // namespace kyrozand
