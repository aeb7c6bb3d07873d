// The media manager on a manual clock: restarts, the fallback probe, filtering, the
// optimistic commands, the cover carried over within a track, and the volume write.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Features/Media/MediaArtworkImage.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::ManualScheduler;
using PlayerApp = MediaScriptPlayers::PlayerApp;

// Drives a MusicManager with no real player, volume or clock behind it. RecordingPlayers and
// RecordingVolume note what the manager asks of them, a ManualScheduler fires its timers, and a
// shell script takes the adapter's place as a real child process. States come in either as JSON
// lines the script prints or through players->onStateChanged once the manager has entered the
// script fallback. Timers therefore move with scheduler.advance, while whatever the script does
// needs real time through waitUntil or spin. The tests then compare playback(), the recorded calls
// and the argument lines the script left behind.
class RecordingPlayers final : public MediaScriptPlayers {
public:
    bool spotifyRunning = false;
    bool musicRunning = false;
    int runningAsked = 0;
    // One ordered log for all commands, so a test can compare the whole sequence. setRestriction
    // and isRunning stay out of it and have fields of their own.
    QStringList calls;
    std::optional<PlayerApp> restriction;

    void start() override { calls << "start"; }
    void stop() override { calls << "stop"; }
    void refresh() override { calls << "refresh"; }
    void setRestriction(std::optional<PlayerApp> r) override { restriction = r; }
    void tell(const QString& command) override { calls << "tell " + command; }
    void seek(double seconds) override { calls << QStringLiteral("seek %1").arg(seconds); }
    void setShuffle(bool on) override { calls << QStringLiteral("shuffle %1").arg(on); }
    void setRepeat(MediaPlaybackState::RepeatMode mode) override {
        // The enumerator's own number is logged, which need not be the number the adapter is sent
        // for the same mode.
        calls << QStringLiteral("repeat %1").arg(static_cast<int>(mode));
    }
    bool isRunning(PlayerApp app) const override {
        // The override is const, so the count is raised through a cast; the tests use it to tell
        // "asked and found nothing" from "never asked".
        ++const_cast<RecordingPlayers*>(this)->runningAsked;
        return app == PlayerApp::spotify ? spotifyRunning : musicRunning;
    }
};

class RecordingVolume final : public MediaSystemVolume {
public:
    // Holds each value that reaches the system, in order. read() keeps answering 0.3 whatever was
    // written.
    QList<double> writes;
    std::optional<double> read() override { return 0.3; }
    void write(double volume) override { writes << volume; }
};

// The artist is the same for each state, so the title alone tells two tracks apart. Without a
// bundle the state does not say which player it came from.
MediaPlaybackState track(const QString& title, std::optional<QString> bundle = std::nullopt,
                         std::shared_ptr<const QImage> cover = nullptr) {
    MediaPlaybackState state;
    state.title = title;
    state.artist = "Artist";
    state.bundleIdentifier = std::move(bundle);
    state.artworkImage = std::move(cover);
    return state;
}

class MusicManagerTest : public ::testing::Test {
protected:
    TestSettings settings;
    ManualScheduler scheduler;
    QTemporaryDir dir;
    // Built from `dir`, so it has to be declared after it.
    QString record = dir.filePath("argv");
    // Both recorders belong to the manager that make() returns; these pointers are good only while
    // that manager lives.
    RecordingPlayers* players = nullptr;
    RecordingVolume* volume = nullptr;
    // In seconds. Independent of the scheduler: advancing timers does not move it, a test assigns
    // it.
    double now = 1000;

    // A manager whose adapter is `adapterBody` (a missing one when empty).
    std::unique_ptr<MusicManager> make(const QString& streamBody = {}) {
        // Nothing creates this file, so a manager made without a script has an adapter that cannot
        // start.
        QString executable = dir.filePath("missing");
        // Each run of the script appends its arguments as one line to `record`, for a stream and
        // for a command alike. Only a `stream` run goes on to execute the given body.
        if (!streamBody.isEmpty())
            executable =
                writeScript(dir, "adapter",
                            QStringLiteral("echo \"$*\" >> '%1'\nif [ \"$1\" = stream ]; then\n%2\nfi\n")
                                .arg(record, streamBody));
        MusicManager::Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>(executable);
        auto p = std::make_unique<RecordingPlayers>();
        // The plain pointer is taken before the move, after which `p` is empty.
        players = p.get();
        parts.scriptPlayers = std::move(p);
        auto v = std::make_unique<RecordingVolume>();
        volume = v.get();
        parts.systemVolume = std::move(v);
        // Reads `now` at each call, so a later assignment in the test is seen by the manager.
        parts.clock = [this] { return now; };
        return std::make_unique<MusicManager>(settings.defaults, scheduler, std::move(parts));
    }

    // Starts the manager with the fallback allowed and Spotify running, and lets the
    // probe bring the fallback in.
    void enterFallback(MusicManager& manager) {
        // Permission and a running player have to be in place before the probe fires, five seconds
        // after the start.
        settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
        players->spotifyRunning = true;
        manager.start();
        scheduler.advance(5s);
        // A failed ASSERT_TRUE leaves this helper only, and it compiles only in a function that
        // returns void.
        ASSERT_TRUE(manager.usingScriptFallback());
    }

    // Counts every run of the script, commands included, so it equals the number of stream starts
    // only in tests that send no command.
    int launches() const { return static_cast<int>(readLines(record).size()); }
};

TEST_F(MusicManagerTest, AnEndingStreamRestartsAfterOneTwoAndThreeSecondsThenGivesUp) {
    auto manager = make("exit 0");
    manager->start();
    manager->start(); // the second start changes nothing
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The line in `record` is written before the process ends. Waiting for the end too makes
        // sure the restart has been scheduled before the clock moves.
        ASSERT_TRUE(waitUntil([&] { return launches() == n && !manager->transport().isStreaming(); }));
        // Round 2, for example: two launches so far, still two after 1999 ms, a third one at 2000
        // ms.
        scheduler.advance(std::chrono::seconds(n) - 1ms);
        EXPECT_EQ(launches(), n);
        scheduler.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return launches() == n + 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return !manager->transport().isStreaming(); }));
    // Far beyond any of the three delays; the spin after it gives a wrongly started process real
    // time to write its line.
    scheduler.advance(60s);
    spin(100);
    EXPECT_EQ(launches(), 4) << "no fifth start";
    EXPECT_FALSE(manager->usingScriptFallback()) << "the fallback is not allowed";
}

TEST_F(MusicManagerTest, ADeliveredLineResetsTheRestartCount) {
    auto manager = make(R"(printf '{"payload":{"title":"A"}}\n')");
    manager->start();
    // Five rounds exceed the three restarts allowed in a row. Without the reset the second round
    // would need two seconds, the one second given here would start nothing, and the wait of round
    // three would fail.
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(waitUntil([&] { return launches() == n && !manager->transport().isStreaming(); }));
        scheduler.advance(1s);
    }
    // The state outlives the stream that delivered it.
    ASSERT_TRUE(manager->playback());
    EXPECT_EQ(manager->playback()->title, "A");
}

TEST_F(MusicManagerTest, TheProbeEntersTheFallbackOnlyWhenAllowedAndAPlayerRuns) {
    auto manager = make();
    // Set after the manager was made but before it starts, which is early enough.
    settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
    manager->start();
    EXPECT_DOUBLE_EQ(manager->systemVolume(), 0.3) << "read when listening begins";
    scheduler.advance(5s);
    EXPECT_FALSE(manager->usingScriptFallback());
    EXPECT_EQ(players->runningAsked, 2) << "Spotify, then Music";
    // The check repeats every 10 s while no player runs.
    scheduler.advance(9999ms);
    // The second check is due at 15 s; the clock stands at 14.999 s, so neither player has been
    // asked again.
    EXPECT_EQ(players->runningAsked, 2);
    players->musicRunning = true;
    scheduler.advance(1ms);
    EXPECT_TRUE(manager->usingScriptFallback());
    // Entering the fallback starts the players and sends nothing else.
    EXPECT_EQ(players->calls, QStringList{"start"});
    EXPECT_EQ(players->restriction, std::nullopt);
}

TEST_F(MusicManagerTest, WithoutPermissionToFallBackTheProbeDoesNothing) {
    auto manager = make();
    players->spotifyRunning = true;
    manager->start();
    scheduler.advance(30s);
    EXPECT_FALSE(manager->usingScriptFallback());
    // A player does run, but without permission the manager does not even ask. No timer is left
    // either, so the check does not go on repeating.
    EXPECT_EQ(players->runningAsked, 0);
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST_F(MusicManagerTest, CommandsGoToTheAdapterAndShowAtOnce) {
    auto manager =
        make(R"(printf '{"payload":{"title":"T","playing":true,"elapsedTimeMicros":10000000,)"
             R"("timestampEpochMicros":996000000,"playbackRate":1,"shuffleMode":2,"repeatMode":1}}\n'
sleep 5)");
    manager->start();
    // The optimistic changes below need a state to work on. The script's `sleep 5` keeps the
    // stream open meanwhile.
    ASSERT_TRUE(waitUntil([&] { return manager->playback().has_value(); }));
    QSignalSpy changed(manager.get(), &MusicManager::playbackChanged);

    manager->togglePlayPause();
    EXPECT_FALSE(manager->playback()->isPlaying);
    // The adapter said 10 s at time 996, at rate 1. The clock reads 1000, so pausing freezes the
    // position at 10 + (1000 - 996) = 14.
    EXPECT_DOUBLE_EQ(manager->playback()->elapsed, 14);
    EXPECT_DOUBLE_EQ(manager->playback()->timestamp, 1000);
    EXPECT_EQ(manager->playback()->playbackRate, 0);
    now = 1010; // paused: the position stays
    manager->togglePlayPause();
    EXPECT_TRUE(manager->playback()->isPlaying);
    // Ten seconds passed while paused; counting them would give 24.
    EXPECT_DOUBLE_EQ(manager->playback()->elapsed, 14);
    EXPECT_EQ(manager->playback()->playbackRate, 1.0);

    // A position before the beginning is taken as 0, both in the shown state and in the command
    // sent.
    manager->seek(-5);
    EXPECT_EQ(manager->playback()->elapsed, 0);
    manager->seek(42.5);
    EXPECT_EQ(manager->playback()->elapsed, 42.5);
    manager->toggleShuffle();
    EXPECT_EQ(manager->playback()->shuffleMode, MediaPlaybackState::ShuffleMode::off) << "albums goes off";
    manager->toggleShuffle();
    EXPECT_EQ(manager->playback()->shuffleMode, MediaPlaybackState::ShuffleMode::songs);
    for (auto expected : {MediaPlaybackState::RepeatMode::all, MediaPlaybackState::RepeatMode::one,
                          MediaPlaybackState::RepeatMode::off}) {
        manager->cycleRepeatMode();
        EXPECT_EQ(manager->playback()->repeatMode, expected);
    }
    // One signal for each command: two play/pause, two seeks, two shuffles and three repeats.
    EXPECT_EQ(changed.count(), 9);

    // Commands run as processes of their own, so the record is complete only after this wait.
    manager->transport().waitForCommands();
    QStringList sent = readLines(record);
    sent.removeFirst(); // the stream
    // Seeks go out in microseconds, 42.5 s as 42500000. Shuffle off is 1 and songs is 3; repeat
    // all, one and off are 3, 2 and 1.
    EXPECT_EQ(sent, (QStringList{"send 2", "send 2", "seek 0", "seek 42500000", "shuffle 1", "shuffle 3",
                                 "repeat 3", "repeat 2", "repeat 1"}));
    manager->stop();
    EXPECT_FALSE(manager->playback());
}

TEST_F(MusicManagerTest, CommandsGoToTheFallbackWhileItRuns) {
    auto manager = make();
    enterFallback(*manager);
    manager->togglePlayPause(); // no state: sent all the same
    players->onStateChanged(track("T"));
    // A position that is not a number becomes 0 before it reaches the player.
    manager->seek(std::numeric_limits<double>::quiet_NaN());
    manager->toggleShuffle();
    manager->cycleRepeatMode();
    EXPECT_EQ(players->calls, (QStringList{"start", "tell playpause", "seek 0", "shuffle 1", "repeat 2"}));
}

TEST_F(MusicManagerTest, TheChosenPlayerFiltersStates) {
    auto manager = make();
    manager->setRestrictToRaw("spotify");
    enterFallback(*manager);
    // The choice was made before the fallback began and is handed on when it starts.
    EXPECT_EQ(players->restriction, PlayerApp::spotify);
    players->onStateChanged(track("Elsewhere", "com.apple.Music"));
    EXPECT_FALSE(manager->playback());
    players->onStateChanged(track("Mine", "spotify"));
    ASSERT_TRUE(manager->playback());
    players->onStateChanged(track("Unnamed"));
    ASSERT_TRUE(manager->playback()) << "a state that does not say its player passes";
    // Going to any player and back makes two changes of choice. The unnamed state passes as it
    // arrives but does not survive being judged again.
    manager->setRestrictToRaw("any");
    manager->setRestrictToRaw("spotify");
    EXPECT_FALSE(manager->playback()) << "but is cleared when the choice changes";
    EXPECT_EQ(players->restriction, PlayerApp::spotify);
    // A change of choice also asks the players to report afresh.
    EXPECT_TRUE(players->calls.contains("refresh"));
}

// A player that cannot run here is no choice: its stored value reads as any player.
// A change of choice shows what plays now, without waiting for the player's next change.
TEST_F(MusicManagerTest, ANewChoiceShowsThePlayingTrackAtOnce) {
    auto manager = make();
    manager->setRestrictToRaw("appleMusic");
    EXPECT_EQ(manager->filter(), MediaSourceFilter::any);
    enterFallback(*manager);
    EXPECT_EQ(players->restriction, std::nullopt);

    manager->setRestrictToRaw("spotify");
    players->onStateChanged(track("Elsewhere", "vlc"));
    EXPECT_FALSE(manager->playback());
    // No new state comes in between: the manager kept the one it had hidden, and shows it once the
    // choice lets it through.
    manager->setRestrictToRaw("any");
    ASSERT_TRUE(manager->playback());
    EXPECT_EQ(manager->playback()->title, "Elsewhere");
    manager->setRestrictToRaw("spotify");
    EXPECT_FALSE(manager->playback());

    players->onStateChanged(track("Mine", "spotify"));
    // The newest state replaced the hidden one, so "Elsewhere" does not come back.
    manager->setRestrictToRaw("any");
    ASSERT_TRUE(manager->playback());
    EXPECT_EQ(manager->playback()->title, "Mine");
}

TEST_F(MusicManagerTest, ACoverCarriedOverWithinATrackKeepsItsTint) {
    auto manager = make();
    enterFallback(*manager);
    QSignalSpy tints(manager.get(), &MusicManager::artworkTintChanged);
    const auto red = MediaArtworkImage::decodeBase64(coverBase64(QColor(200, 30, 30)).toStdString());
    ASSERT_TRUE(red);
    players->onStateChanged(track("A", std::nullopt, red));
    const QColor redTint = manager->artworkTint();
    // The tint need not equal the cover's colour, so only a clear lead of red over blue is asked
    // for, on a scale from 0 to 1.
    EXPECT_GT(redTint.redF(), redTint.blueF() + 0.2);
    EXPECT_EQ(tints.count(), 1);

    players->onStateChanged(track("A")); // the same track, without its cover
    // Compares the shared pointers, not the pixels.
    EXPECT_EQ(manager->playback()->artworkImage, red) << "the same image object";
    EXPECT_EQ(tints.count(), 1);

    // Nothing plays for a while: the tint stays that of the last cover.
    manager->setMediaEnabled(false);
    EXPECT_FALSE(manager->playback());
    manager->setMediaEnabled(true);
    // Turning media on begins anew, so the fallback returns only after the probe's five seconds.
    scheduler.advance(5s);
    ASSERT_TRUE(manager->usingScriptFallback());
    players->onStateChanged(track("B"));
    EXPECT_EQ(manager->artworkTint(), redTint);
    EXPECT_FALSE(manager->playback()->artworkImage) << "another track does not take the cover";
    const auto blue = MediaArtworkImage::decodeBase64(coverBase64(QColor(30, 30, 200)).toStdString());
    players->onStateChanged(track("C", std::nullopt, blue));
    EXPECT_GT(manager->artworkTint().blueF(), manager->artworkTint().redF() + 0.2);
}

TEST_F(MusicManagerTest, MediaOffAtLaunchStartsNothingUntilTurnedOn) {
    settings.defaults.setBoolean(MusicManager::kEnabledKey, false);
    auto manager = make("sleep 5");
    manager->start();
    spin(100);
    EXPECT_EQ(launches(), 0);
    EXPECT_EQ(scheduler.pending(), 0);
    // The earlier start() is remembered: turning media on is enough to launch the stream.
    manager->setMediaEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return launches() == 1; }));
    // The script would sleep on for five seconds; turning media off ends the stream before that.
    manager->setMediaEnabled(false);
    EXPECT_FALSE(manager->transport().isStreaming());
}

TEST_F(MusicManagerTest, TheVolumeIsWrittenOnceItRests) {
    auto manager = make();
    // Levels above 1 are cut to 1. The level shows at once, though nothing has been written yet,
    // and works without start().
    manager->setSystemVolume(1.4);
    EXPECT_EQ(manager->systemVolume(), 1.0);
    // Each new level restarts the wait, so changes 20 ms apart hold the write back.
    for (double v : {0.1, 0.2, 0.3, 0.4, 0.5}) {
        manager->setSystemVolume(v);
        scheduler.advance(20ms);
    }
    EXPECT_TRUE(volume->writes.isEmpty());
    // Now 80 ms after the last change. One write is made, with the last level; neither 1.0 nor the
    // steps between reach the system.
    scheduler.advance(60ms);
    EXPECT_EQ(volume->writes, QList<double>{0.5});
}

} // namespace
} // namespace kyrozand::test
