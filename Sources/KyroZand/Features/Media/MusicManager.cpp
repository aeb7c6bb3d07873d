/*
 * Keeps the current playback state and sends commands to whichever source supplies it: the adapter
 * transport, or the directly driven players when the adapter stays silent or keeps ending. States
 * from both enter through ingest, which remembers them unfiltered, and present, which applies the
 * source filter; publish stores the result and updateDerived follows with cover tint and
 * application icon. Commands also change the shown state at once, ahead of the source's own
 * report. Nothing is listened to before start; after it, switching media off or on stops or
 * resumes listening.
 */
#include "Features/Media/MusicManager.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <cmath>

#include "Features/Media/MediaAppDirectory.h"
#include "Features/Media/MediaArtworkColor.h"
#include "Features/Media/MediaMprisPlayers.h"
#include "Features/Media/MediaPulseVolume.h"
#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

// Seconds since the epoch with microseconds as the fraction, so 1,500,000 microseconds become 1.5.
double systemClock() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e6;
}

} // namespace

// Built on the first call and then reused. The application object should exist by then, since it
// becomes the parent that deletes the manager.
MusicManager& MusicManager::shared() {
    static MusicManager* manager = [] {
        Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>();
        // Covers of the directly driven players come through the adapter, bounded as
        // every cover is; both live as long as the manager.
        parts.scriptPlayers = std::make_unique<MediaMprisPlayers>(
            QDBusConnection::sessionBus(), [transport = parts.transport.get()](const QUrl& url, auto done) {
                transport->fetchArtwork(url, std::move(done));
            });
        parts.systemVolume =
            std::make_unique<MediaPulseVolume>(PulseAudioClient::shared(), MainScheduler::system());
        // Moving the parts passes on ownership but leaves the transport at its address, so the
        // pointer captured above stays valid.
        return new MusicManager(UserDefaults::shared(), MainScheduler::system(), std::move(parts),
                                QCoreApplication::instance());
    }();
    return *manager;
}

MusicManager::MusicManager(UserDefaults& defaults, MainScheduler& scheduler, Parts parts, QObject* parent)
    : QObject(parent), defaults_(defaults), scheduler_(scheduler), transport_(std::move(parts.transport)),
      scriptPlayers_(std::move(parts.scriptPlayers)), volume_(std::move(parts.systemVolume)),
      clock_(parts.clock ? std::move(parts.clock) : std::function<double()>(systemClock)),
      artworkTint_(MediaArtworkColor::noCoverTint()) {
    // A part that was not supplied is replaced by a default one, so the other methods use all
    // three without null checks.
    if (!transport_)
        transport_ = std::make_unique<MediaAdapterTransport>();
    if (!scriptPlayers_)
        scriptPlayers_ = std::make_unique<NoScriptPlayers>();
    if (!volume_)
        volume_ = std::make_unique<NoSystemVolume>();
    transport_->onTrackInfo = [this](std::optional<MediaPlaybackState> state) {
        adapterLine(std::move(state));
    };
    transport_->onTerminated = [this] { adapterTerminated(); };
    scriptPlayers_->onStateChanged = [this](std::optional<MediaPlaybackState> state) {
        ingest(std::move(state), true);
    };
    scriptPlayers_->onPermissionDenied = [this] {
        // Only the first denial is announced; the flag is not cleared again here.
        if (!std::exchange(automationPermissionDenied_, true))
            Q_EMIT fallbackChanged();
    };
}

MusicManager::~MusicManager() {
    // The callbacks capture this, and the parts holding them are destroyed only after this body,
    // so they are detached while the manager is still whole.
    transport_->onTrackInfo = nullptr;
    transport_->onTerminated = nullptr;
    scriptPlayers_->onStateChanged = nullptr;
    scriptPlayers_->onPermissionDenied = nullptr;
}

bool MusicManager::mediaEnabled() const {
    return defaults_.boolean(kEnabledKey).value_or(true);
}

void MusicManager::setMediaEnabled(bool enabled) {
    // Read before the write, since both go through the same key. Every call announces the setting,
    // but listening changes only when the value does and start has run.
    const bool old = mediaEnabled();
    defaults_.setBoolean(kEnabledKey, enabled);
    Q_EMIT settingsChanged();
    if (old == enabled || !started_)
        return;
    if (enabled)
        beginListening();
    else
        stop();
}

QString MusicManager::restrictToRaw() const {
    return defaults_.text(kRestrictToKey).value_or(QStringLiteral("any"));
}

void MusicManager::setRestrictToRaw(const QString& raw) {
    const QString old = restrictToRaw();
    defaults_.setText(kRestrictToKey, raw);
    Q_EMIT settingsChanged();
    if (old != raw)
        restrictionDidChange();
}

bool MusicManager::showVisualizer() const {
    return defaults_.boolean(kShowVisualizerKey).value_or(true);
}

void MusicManager::setShowVisualizer(bool show) {
    defaults_.setBoolean(kShowVisualizerKey, show);
    Q_EMIT settingsChanged();
}

std::optional<MediaScriptPlayers::PlayerApp> MusicManager::restriction() const {
    switch (filter()) {
    case MediaSourceFilter::spotify:
        return MediaScriptPlayers::PlayerApp::spotify;
    case MediaSourceFilter::any:
        break;
    }
    return std::nullopt;
}

void MusicManager::start() {
    // The mark is set even when media is off, so that setMediaEnabled can begin listening later.
    if (std::exchange(started_, true))
        return;
    if (mediaEnabled())
        beginListening();
}

void MusicManager::beginListening() {
    // A fresh session forgets the earlier adapter's record; otherwise an old delivery would keep
    // the probe below from ever starting the fallback.
    adapterEverDelivered_ = false;
    adapterRestartAttempts_ = 0;
    scriptPlayers_->setRestriction(restriction());
    transport_->start();
    scheduleFallbackProbe(std::chrono::milliseconds(5000));
    readSystemVolume();
}

void MusicManager::stop() {
    fallbackProbe_.reset();
    transport_->stop();
    scriptPlayers_->stop();
    setUsingScriptFallback(false);
    // The remembered state goes too, or a later change of the source filter could show it again
    // while media is off.
    incoming_.reset();
    publish(std::nullopt);
}

void MusicManager::adapterLine(std::optional<MediaPlaybackState> state) {
    // Any line counts as a sign of life, even one without a state: it restores the full number of
    // restarts and ends the fallback.
    adapterEverDelivered_ = true;
    adapterRestartAttempts_ = 0;
    if (usingScriptFallback_) {
        // The flag drops before the players stop, so a state they report while stopping is ignored
        // by ingest.
        setUsingScriptFallback(false);
        scriptPlayers_->stop();
    }
    ingest(std::move(state), false);
}

void MusicManager::adapterTerminated() {
    if (!started_ || !mediaEnabled())
        return;
    // Ends one, two and three lead to restarts after 1, 2 and 3 seconds; the fourth in a row
    // without a line between turns to the fallback.
    const int n = ++adapterRestartAttempts_;
    if (n < 4) {
        // Each restart runs once; its handle is dropped as it runs.
        const auto slot = restarts_.emplace(restarts_.end());
        *slot = scheduler_.after(std::chrono::seconds(n), [this, slot] {
            restarts_.erase(slot);
            // Checked again because media may have been switched off during the delay.
            if (started_ && mediaEnabled())
                transport_->start();
        });
        return;
    }
    beginScriptFallbackIfPossible();
}

void MusicManager::scheduleFallbackProbe(std::chrono::milliseconds delay) {
    // The probe acts only if no adapter line has arrived since listening began.
    fallbackProbe_ = scheduler_.after(delay, [this] {
        if (started_ && mediaEnabled() && !adapterEverDelivered_)
            beginScriptFallbackIfPossible();
    });
}

void MusicManager::beginScriptFallbackIfPossible() {
    // The fallback is opt-in: with the key unset or false this returns without scheduling another
    // look.
    if (!defaults_.boolean(kAllowScriptFallbackKey).value_or(false))
        return;
    if (usingScriptFallback_)
        return;
    std::vector<MediaScriptPlayers::PlayerApp> candidates;
    switch (filter()) {
    case MediaSourceFilter::spotify:
        candidates = {MediaScriptPlayers::PlayerApp::spotify};
        break;
    case MediaSourceFilter::any:
        candidates = {MediaScriptPlayers::PlayerApp::spotify, MediaScriptPlayers::PlayerApp::appleMusic};
        break;
    }
    // The list only decides whether to start, and one running candidate is enough. The players are
    // then told the restriction, not which candidate was found.
    for (MediaScriptPlayers::PlayerApp app : candidates) {
        if (scriptPlayers_->isRunning(app)) {
            // Set before start, because ingest drops fallback states while the flag is off,
            // including one delivered during start.
            setUsingScriptFallback(true);
            scriptPlayers_->setRestriction(restriction());
            scriptPlayers_->start();
            return;
        }
    }
    // No candidate runs yet, so another look follows in 10 seconds.
    scheduleFallbackProbe(std::chrono::milliseconds(10000));
}

void MusicManager::setUsingScriptFallback(bool on) {
    if (std::exchange(usingScriptFallback_, on) != on)
        Q_EMIT fallbackChanged();
}

void MusicManager::ingest(std::optional<MediaPlaybackState> state, bool fromFallback) {
    if (fromFallback && !usingScriptFallback_)
        return;
    // Kept as it came, before filtering, so that restrictionDidChange can show a player the old
    // filter hid.
    incoming_ = state;
    present(std::move(state));
}

void MusicManager::present(std::optional<MediaPlaybackState> state) {
    // A state that names no player passes here under any filter; one from a rejected player is
    // shown as no playback.
    if (state && state->bundleIdentifier && filter() != MediaSourceFilter::any &&
        !MediaSourceFilters::accepts(filter(), *state->bundleIdentifier))
        state.reset();
    // Copied before publish overwrites playback_, since updateDerived needs both sides to see what
    // changed.
    std::optional<MediaPlaybackState> previous = playback_;
    // A later report of the same track may lack the cover. Carrying over the same image object
    // also keeps updateDerived from computing the tint again.
    if (state && previous && state->trackIdentity() == previous->trackIdentity() && !state->artworkImage &&
        previous->artworkImage)
        state->artworkImage = previous->artworkImage;
    publish(std::move(state));
    updateDerived(previous, playback_);
}

void MusicManager::publish(std::optional<MediaPlaybackState> state) {
    playback_ = std::move(state);
    Q_EMIT playbackChanged();
}

void MusicManager::updateDerived(const std::optional<MediaPlaybackState>& previous,
                                 const std::optional<MediaPlaybackState>& current) {
    if (!current) {
        const bool hadIcon = !sourceAppIcon_.isNull();
        sourceAppIcon_ = QIcon();
        iconCacheBundleID_.reset();
        if (hadIcon)
            Q_EMIT sourceAppIconChanged();
        return;
    }
    const QImage* newImage = current->artworkImage.get();
    const QImage* oldImage = previous ? previous->artworkImage.get() : nullptr;
    // Image objects are compared, not pixels, so an equal picture in a new object is measured
    // again, but a signal follows only if the tint differs.
    if (newImage != oldImage) {
        const QColor tint = MediaArtworkColor::tint(newImage);
        if (tint != artworkTint_) {
            artworkTint_ = tint;
            Q_EMIT artworkTintChanged();
        }
    }
    if (!current->bundleIdentifier) {
        if (iconCacheBundleID_) {
            iconCacheBundleID_.reset();
            sourceAppIcon_ = QIcon();
            Q_EMIT sourceAppIconChanged();
        }
        return;
    }
    if (iconCacheBundleID_ == current->bundleIdentifier)
        return;
    // Recorded before the lookup and whatever its outcome, so an application the directory does
    // not know is not looked up again on every state.
    iconCacheBundleID_ = current->bundleIdentifier;
    const auto entry = MediaAppDirectory::lookup(*current->bundleIdentifier);
    sourceAppIcon_ = entry ? entry->icon : QIcon();
    Q_EMIT sourceAppIconChanged();
}

void MusicManager::restrictionDidChange() {
    scriptPlayers_->setRestriction(restriction());
    if (playback_ && filter() != MediaSourceFilter::any &&
        (!playback_->bundleIdentifier ||
         !MediaSourceFilters::accepts(filter(), *playback_->bundleIdentifier)))
        publish(std::nullopt);
    // A player hidden under the old choice may pass the new one: shown now, not at its
    // next change. A state that does not name its player stays cleared, as above.
    if (!playback_ && incoming_ &&
        (filter() == MediaSourceFilter::any ||
         (incoming_->bundleIdentifier && MediaSourceFilters::accepts(filter(), *incoming_->bundleIdentifier))))
        present(*incoming_);
    if (usingScriptFallback_)
        scriptPlayers_->refresh();
}

void MusicManager::togglePlayPause() {
    if (usingScriptFallback_)
        scriptPlayers_->tell(QStringLiteral("playpause"));
    else
        transport_->send(QStringLiteral("toggle_play_pause"));
    if (!playback_)
        return;
    MediaPlaybackState state = *playback_;
    const double now = clock_();
    // The position is worked out while isPlaying and playbackRate still describe the time that has
    // passed; flipping them first would apply the new state to it.
    state.elapsed = state.extrapolatedElapsed(now);
    state.timestamp = now;
    const bool wasPlaying = state.isPlaying;
    state.isPlaying = !wasPlaying;
    // Pausing sets the rate to 0. Resuming keeps a rate above 1, such as 1.5, and turns anything
    // else, such as 0 or 0.5, into 1.
    state.playbackRate = wasPlaying ? 0.0 : (state.playbackRate > 1.0 ? state.playbackRate : 1.0);
    publish(std::move(state));
}

void MusicManager::seek(double seconds) {
    const double t = seconds >= 0 ? seconds : 0.0; // not-a-number gives 0 as well
    if (usingScriptFallback_)
        scriptPlayers_->seek(t);
    else
        transport_->send(QStringLiteral("set_time ") + QString::number(t, 'g', 17));
    if (!playback_)
        return;
    MediaPlaybackState state = *playback_;
    state.elapsed = t;
    state.timestamp = clock_();
    publish(std::move(state));
}

void MusicManager::toggleShuffle() {
    // Worked out once, so the command and the shown state agree. The command is sent even when
    // there is no playback to update.
    const MediaPlaybackState::ShuffleMode next = MediaPlaybackState::nextShuffle(playback_);
    // The direct players take only on or off, so songs means on and any other mode off.
    if (usingScriptFallback_)
        scriptPlayers_->setShuffle(next == MediaPlaybackState::ShuffleMode::songs);
    else
        transport_->send(QStringLiteral("set_shuffle_mode %1").arg(static_cast<int>(next)));
    if (!playback_)
        return;
    MediaPlaybackState state = *playback_;
    state.shuffleMode = next;
    publish(std::move(state));
}

void MusicManager::cycleRepeatMode() {
    const MediaPlaybackState::RepeatMode next = MediaPlaybackState::nextRepeat(playback_);
    if (usingScriptFallback_)
        scriptPlayers_->setRepeat(next);
    else
        transport_->send(QStringLiteral("set_repeat_mode %1").arg(static_cast<int>(next)));
    if (!playback_)
        return;
    MediaPlaybackState state = *playback_;
    state.repeatMode = next;
    publish(std::move(state));
}

void MusicManager::setSystemVolume(double volume) {
    // Shown at once, while the write waits. The delayed write takes systemVolume_ as it stands
    // when it runs, so it sends the clamped value and not the raw argument.
    setSystemVolumeReading(volume);
    // A drag writes once it rests.
    pendingVolumeWrite_ =
        scheduler_.after(std::chrono::milliseconds(80), [this] { volume_->write(systemVolume_); });
}

void MusicManager::readSystemVolume() {
    volume_->readWhenReady([this](std::optional<double> volume) {
        // A missing reading leaves the last known volume in place instead of showing silence.
        if (volume)
            setSystemVolumeReading(*volume);
    });
}

void MusicManager::setSystemVolumeReading(double volume) {
    // Values above 1 become 1, so 1.4 gives 1; negative ones give 0, as does not-a-number, because
    // its comparison with 0 is false.
    const double clamped = volume > 0 ? std::min(volume, 1.0) : 0.0;
    if (std::exchange(systemVolume_, clamped) != clamped)
        Q_EMIT systemVolumeChanged();
}

} // namespace kyrozand
