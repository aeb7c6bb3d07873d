// The Spotify fallback over MPRIS: how player properties read (no bus), and against a
// dbusmock player owning "org.mpris.MediaPlayer2.spotify" on the session's private bus:
// the choice rules, each command in the player's call log, covers through the adapter's
// bounded fetch, and a player that stops answering while the event loop keeps running.
// The player owns a bus name, so the bus cases run in a session of their own
// (media.mpris); elsewhere they skip.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>

#include <cmath>
#include <limits>

#include "Features/Media/MediaArtworkImage.h"
#include "Features/Media/MediaMprisPlayers.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using PlayerApp = MediaScriptPlayers::PlayerApp;
using Repeat = MediaPlaybackState::RepeatMode;
using Shuffle = MediaPlaybackState::ShuffleMode;

// Covers the Spotify fallback in three steps: the pure conversions without a bus,
// MediaMprisPlayers against a mock player, and finally the MusicManager with covers fetched
// through the real adapter. MockSpotify owns the name the fallback looks for and logs what it
// receives. States travel the other way: make() hooks onStateChanged, each delivery is appended to
// a list, and the waiting helpers walk through that list once, in order. Deliveries and process
// output are handled while the event loop runs, so a test waits or spins between an action and its
// check.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

QVariantMap track(const QString& title, const QString& artUrl = {}) {
    QVariantMap metadata{{"xesam:title", title},
                         {"xesam:artist", QStringList{"Art", "Second"}},
                         {"xesam:album", "Alb"},
                         {"mpris:length", qint64(183000000)},
                         {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/t/1"))}};
    if (!artUrl.isEmpty())
        metadata.insert("mpris:artUrl", artUrl);
    return metadata;
}

// Position is 83.5 s in microseconds and the length from track() is 183 s, both typed as 64-bit
// integers as MPRIS has them.
QVariantMap properties(const QString& status, const QVariantMap& metadata) {
    return {{"PlaybackStatus", status},     {"Shuffle", false},     {"LoopStatus", "None"},
            {"Position", qint64(83500000)}, {"Metadata", metadata}, {"Rate", 1.0}};
}

TEST(MediaMprisState, PropertiesReadAsTheFallbackState) {
    const auto state = MediaMprisPlayers::stateFromProperties(properties("Playing", track("Song")), 50);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title, "Song");
    EXPECT_EQ(state->artist, "Art");
    EXPECT_EQ(state->album, "Alb");
    EXPECT_TRUE(state->isPlaying);
    EXPECT_DOUBLE_EQ(state->elapsed, 83.5);
    EXPECT_DOUBLE_EQ(state->duration, 183.0);
    EXPECT_EQ(state->bundleIdentifier, "spotify");
    EXPECT_EQ(state->appName, "Spotify");
    EXPECT_EQ(state->timestamp, 50);
    EXPECT_EQ(state->playbackRate, 1.0);
    EXPECT_FALSE(state->artworkRemoteURL);

    // Each case replaces one property of the playing "Song". With hasState false nothing is
    // returned at all, and the columns after it are not compared. Stopped or without a track there
    // is no state, while Paused keeps one.
    const struct {
        const char* name;
        QVariantMap change;
        bool hasState;
        bool playing;
        double elapsed;
        Shuffle shuffle;
        Repeat repeat;
    } cases[] = {
        {"paused", {{"PlaybackStatus", "Paused"}}, true, false, 83.5, Shuffle::off, Repeat::off},
        {"stopped", {{"PlaybackStatus", "Stopped"}}, false, false, 0, Shuffle::off, Repeat::off},
        {"no track", {{"Metadata", QVariantMap()}}, false, false, 0, Shuffle::off, Repeat::off},
        {"shuffle", {{"Shuffle", true}}, true, true, 83.5, Shuffle::songs, Repeat::off},
        {"loop track", {{"LoopStatus", "Track"}}, true, true, 83.5, Shuffle::off, Repeat::one},
        {"loop playlist", {{"LoopStatus", "Playlist"}}, true, true, 83.5, Shuffle::off, Repeat::all},
        {"loop unknown", {{"LoopStatus", "Forever"}}, true, true, 83.5, Shuffle::off, Repeat::off},
        // Wrongly typed values read as the defaults.
        {"status a number", {{"PlaybackStatus", 3}}, true, false, 83.5, Shuffle::off, Repeat::off},
        {"shuffle a text", {{"Shuffle", "true"}}, true, true, 83.5, Shuffle::off, Repeat::off},
        {"loop a bool", {{"LoopStatus", true}}, true, true, 83.5, Shuffle::off, Repeat::off},
        {"position a text", {{"Position", "83"}}, true, true, 0, Shuffle::off, Repeat::off},
        {"position negative", {{"Position", qint64(-5)}}, true, true, 0, Shuffle::off, Repeat::off},
        {"position unsigned", {{"Position", quint64(2000000)}}, true, true, 2, Shuffle::off, Repeat::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap p = properties("Playing", track("Song"));
        for (auto it = c.change.begin(); it != c.change.end(); ++it)
            p.insert(it.key(), it.value());
        const auto s = MediaMprisPlayers::stateFromProperties(p, 0);
        ASSERT_EQ(s.has_value(), c.hasState);
        if (!s)
            continue;
        EXPECT_EQ(s->isPlaying, c.playing);
        EXPECT_DOUBLE_EQ(s->elapsed, c.elapsed);
        EXPECT_EQ(s->shuffleMode, c.shuffle);
        EXPECT_EQ(s->repeatMode, c.repeat);
    }

    // QVariant would turn several of these into usable values by itself: the text "183" into a
    // number, a list of one text into that text. The type has to be checked instead, so artist,
    // album and length come out empty or zero. Odd fields do not cost the whole state.
    QVariantMap odd = track("");
    odd.insert("xesam:artist", 7);
    odd.insert("xesam:album", QStringList{"x"});
    odd.insert("mpris:length", "183");
    odd.insert("mpris:artUrl", "http://127.0.0.1/a.png");
    const auto typed = MediaMprisPlayers::stateFromProperties(properties("Playing", odd), 0);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->title, "");
    EXPECT_EQ(typed->artist, "");
    EXPECT_EQ(typed->album, "");
    EXPECT_EQ(typed->duration, 0);
    EXPECT_EQ(typed->artworkRemoteURL, "http://127.0.0.1/a.png");
}

TEST(MediaMprisState, SeekPositionsInWholeSecondsWithinSixtyFourBits) {
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is dropped before scaling: 83.9 becomes 83 and then 83000000. The largest
    // signed 64-bit value is 9223372036854775807, so 9223372036854 s still fits in microseconds
    // and 9223372036855 s does not. Negative input goes to 0, while infinity and NaN give no
    // position.
    const struct {
        double seconds;
        std::optional<qint64> micros;
    } cases[] = {
        {83.9, 83000000},
        {0, 0},
        {-4, 0},
        {9223372036854.0, qint64(9223372036854000000)},
        {9223372036855.0, std::nullopt},
        {1e300, std::nullopt},
        {inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MediaMprisPlayers::positionMicros(c.seconds), c.micros);
    }
}

// The one player, made by dbusmock, logging the calls it gets.
class MockSpotify {
public:
    // The bus name is taken from MediaMprisPlayers itself, so mock and fallback cannot disagree on
    // it. The constructor waits for the name and then adds the methods, but there are no player
    // properties until add() is called.
    explicit MockSpotify(const QTemporaryDir& dir) : log_(dir.filePath("spotify.log")) {
        process_.setProgram("/usr/bin/python3");
        process_.setArguments(
            {"-m", "dbusmock", MediaMprisPlayers::kSpotifyBusName, kPath, kPlayer, "-l", log_});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        waitUntil([&] {
            return QDBusConnection::sessionBus()
                .interface()
                ->isServiceRegistered(MediaMprisPlayers::kSpotifyBusName)
                .value();
        });
        for (const char* method : {"PlayPause", "Next", "Previous"})
            addMethod(QString::fromLatin1(method), "", "");
        addMethod("SetPosition", "ox", "");
    }
    ~MockSpotify() { leave(); }

    // Waits up to 3 s for the process to end, and the bus then frees the name. The destructor
    // calls this again after a test that did so itself, which the state check turns into nothing.
    void leave() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(3000);
    }
    // The code is Python that dbusmock runs inside the call. Adding a name a second time replaces
    // its earlier body, which the hanging test uses to make PlayPause sleep.
    void addMethod(const QString& name, const QString& signature, const QString& code) {
        mock("AddMethod", {kPlayer, name, signature, "", code});
    }
    void add(const QVariantMap& values) { mock("AddProperties", {kPlayer, values}); }
    // dbusmock cannot pass a dictionary through UpdateProperties; Set announces it too.
    void set(const QString& name, const QVariant& value) {
        QDBusMessage call = QDBusMessage::createMethodCall(MediaMprisPlayers::kSpotifyBusName, kPath,
                                                           "org.freedesktop.DBus.Properties", "Set");
        call.setArguments({kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // The player's methods called so far, with their arguments, in order; reads left out.
    QStringList calls() const {
        QStringList calls;
        for (const QString& line : readLines(log_)) {
            const QString call = line.section(' ', 1);
            // Drops reads, the mock's own signals and the Metadata changes that the tests make
            // through set(). Sets of Shuffle and LoopStatus stay, since those are commands of the
            // fallback.
            if (!call.startsWith("Get") && !call.startsWith("emit ") && !call.contains(".Player.Metadata "))
                calls << call;
        }
        return calls;
    }

private:
    void mock(const QString& method, const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(MediaMprisPlayers::kSpotifyBusName, kPath, kMock, method);
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QString log_;
    QProcess process_;
};

// A loopback web server over `dir`; its port.
class WebServer {
public:
    explicit WebServer(const QTemporaryDir& dir) {
        process_.setProgram("/usr/bin/python3");
        process_.setArguments(
            {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir.path()});
        process_.start();
        // The system chooses the port, and the server prints it: the text from 6 characters after
        // the start of " port " up to the next space, so "port 40001 (http" gives "40001". Waiting
        // here means url() has a port once the constructor returns.
        waitUntil([&] {
            const QString out = QString::fromUtf8(process_.readAllStandardOutput());
            const qsizetype at = out.indexOf(" port ");
            if (at >= 0)
                port_ = out.mid(at + 6).section(' ', 0, 0);
            return !port_.isEmpty();
        });
    }
    ~WebServer() {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    [[nodiscard]] QString url(const QString& name) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_, name);
    }

private:
    QProcess process_;
    QString port_;
};

class MediaMprisBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_MEDIA_MPRIS_SESSION"))
            GTEST_SKIP() << "runs in the media.mpris session";
    }

    // A controller whose covers come from `fetch` (none when empty), recording what it delivers.
    std::unique_ptr<MediaMprisPlayers> make(MediaMprisPlayers::ArtworkFetch fetch = {}) {
        auto players = std::make_unique<MediaMprisPlayers>(QDBusConnection::sessionBus(), std::move(fetch));
        // The callback keeps a pointer to the fixture, which outlives the controller because that
        // is local to the test body. An empty optional is recorded as well: it means that there is
        // no state to show.
        players->onStateChanged = [this](std::optional<MediaPlaybackState> state) {
            delivered.push_back(std::move(state));
        };
        return players;
    }
    // Waits for a delivery that `accept`s, from the next one on.
    bool deliveredSoon(const std::function<bool(const std::optional<MediaPlaybackState>&)>& accept,
                       int ms = 5000) {
        return waitUntil(
            [&] {
                // Each delivery is judged once. The search stops at the first that fits and leaves
                // later ones for the next call, and it also takes unread deliveries that came in
                // before the wait began.
                while (seen < delivered.size())
                    if (accept(delivered[seen++]))
                        return true;
                return false;
            },
            ms);
    }
    bool titledSoon(const QString& title, int ms = 5000) {
        return deliveredSoon([&](const auto& s) { return s && s->title == title; }, ms);
    }
    bool noneSoon(int ms = 5000) {
        return deliveredSoon([](const auto& s) { return !s.has_value(); }, ms);
    }

    QTemporaryDir dir;
    // Keeps the deliveries in order, so back() is the newest; seen is the index of the first one
    // not yet judged.
    std::vector<std::optional<MediaPlaybackState>> delivered;
    std::size_t seen = 0;
};

TEST_F(MediaMprisBus, ChoiceRulesAndEveryCommandInThePlayersLog) {
    auto players = make();
    EXPECT_FALSE(players->isRunning(PlayerApp::spotify));
    MockSpotify spotify(dir);
    spotify.add(properties("Paused", track("Song")));
    ASSERT_TRUE(waitUntil([&] { return players->isRunning(PlayerApp::spotify); }));
    EXPECT_FALSE(players->isRunning(PlayerApp::appleMusic)) << "no Linux player answers for it";

    // Restricted to the other player, nothing shows, yet a command still reaches the one running.
    players->setRestriction(PlayerApp::appleMusic);
    players->start();
    ASSERT_TRUE(noneSoon());
    EXPECT_FALSE(players->activePlayer());
    players->tell("playpause");
    ASSERT_TRUE(waitUntil([&] { return spotify.calls() == QStringList{"PlayPause"}; }));

    players->setRestriction(PlayerApp::spotify);
    players->refresh();
    ASSERT_TRUE(titledSoon("Song"));
    EXPECT_EQ(players->activePlayer(), PlayerApp::spotify);
    EXPECT_FALSE(delivered.back()->isPlaying);
    EXPECT_DOUBLE_EQ(delivered.back()->elapsed, 83.5);

    // The player's change notification shows at once, well before the 3 s poll.
    QElapsedTimer clock;
    clock.start();
    spotify.set("Metadata", track("Other"));
    ASSERT_TRUE(titledSoon("Other", 2500));
    EXPECT_LT(clock.elapsed(), 2500);

    players->setRestriction(std::nullopt);
    players->tell("next track");
    players->tell("previous track");
    // Neither an unknown command nor a position too large for 64 bits may reach the player, so
    // both are missing from the expected log.
    players->tell("something else");
    players->seek(83.9);
    players->seek(1e300);
    players->setShuffle(true);
    players->setRepeat(Repeat::one);
    players->setRepeat(Repeat::all);
    players->setRepeat(Repeat::off);
    // The log runs from the start of the player, so the list begins with the PlayPause sent under
    // the restriction.
    const QStringList expected{
        "PlayPause",
        "Next",
        "Previous",
        "SetPosition \"/t/1\" 83000000",
        "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Shuffle True",
        "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.LoopStatus \"Track\"",
        "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.LoopStatus \"Playlist\"",
        "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.LoopStatus \"None\""};
    EXPECT_TRUE(waitUntil([&] { return spotify.calls().size() >= expected.size(); }));
    // Leaves time for a call too many to be logged, which the exact comparison then catches. Order
    // counts as well.
    spin(300);
    EXPECT_EQ(spotify.calls().join('\n').toStdString(), expected.join('\n').toStdString());
    // Each command is followed by a poll a quarter second later, which shows its effect.
    ASSERT_TRUE(deliveredSoon(
        [](const auto& s) { return s && s->repeatMode == Repeat::off && s->shuffleMode == Shuffle::songs; }));

    // The player leaving is the end of its state.
    spotify.leave();
    ASSERT_TRUE(noneSoon());
    EXPECT_FALSE(players->isRunning(PlayerApp::spotify));
    EXPECT_FALSE(players->activePlayer());
    players->stop();
}

TEST_F(MediaMprisBus, APlayerThatStopsAnsweringLosesItsStateWhileTheLoopRuns) {
    auto players = make();
    MockSpotify spotify(dir);
    spotify.add(properties("Playing", track("Song")));
    // The player hangs in its command, so the poll after it gets no answer either.
    spotify.addMethod("PlayPause", "", "time.sleep(4)");
    ASSERT_TRUE(waitUntil([&] { return players->isRunning(PlayerApp::spotify); }));
    players->start();
    ASSERT_TRUE(titledSoon("Song"));

    QElapsedTimer clock;
    clock.start();
    // The timer fires every 10 ms while the loop runs, and the longest time between two beats is
    // kept. If waiting for the player blocked the loop, that gap would grow to about the 2 s of
    // the poll.
    qint64 longestGap = 0;
    qint64 last = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(10);
    players->tell("playpause");
    // The player is still active right after the command: it is the unanswered poll that drops it.
    EXPECT_TRUE(players->activePlayer());
    // Gives up before the 4 s sleep ends, so the loss cannot be confused with the recovery. The
    // expected time is about 0.25 + 2 = 2.25 s.
    ASSERT_TRUE(noneSoon(3900));
    const qint64 lost = clock.elapsed();
    // The poll 0.25 s after the command waits its 2 s, and not much more.
    EXPECT_GE(lost, 2000);
    EXPECT_LT(lost, 3900);
    EXPECT_FALSE(players->activePlayer());
    EXPECT_LT(longestGap, 500) << "the event loop kept running while the player hung";
    // Polls never overlap: changes while one waits ask only once more.
    for (int i = 0; i < 5; ++i)
        players->refresh();
    EXPECT_TRUE(players->isPolling());
    // Once the player answers again, its state comes back.
    ASSERT_TRUE(titledSoon("Song", 6000));
    players->stop();
}

TEST_F(MediaMprisBus, CoversWithinAndOverTheirBoundsThroughTheManager) {
    // Under 4 MiB of PNG, made of noise so it does not compress; and more than 4 MiB.
    QImage noise(1100, 1000, QImage::Format_RGB32);
    // 1100 x 1000 pixels of 3 random bytes come to 3300000 bytes plus a little overhead, between 3
    // MiB (3145728) and 4 MiB (4194304). The fourth byte of each pixel is unused in this format,
    // so it adds nothing to the PNG.
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random->generate();
    }
    const QByteArray png = imageBytes(noise);
    // The size depends on the encoder, so it is checked first: the cover should be close to the
    // bound yet within it.
    ASSERT_GT(png.size(), 3 * 1024 * 1024);
    ASSERT_LE(png.size(), 4 * 1024 * 1024);
    QFile within(dir.filePath("within.png"));
    ASSERT_TRUE(within.open(QIODevice::WriteOnly));
    within.write(png);
    within.close();
    QFile over(dir.filePath("over.png"));
    ASSERT_TRUE(over.open(QIODevice::WriteOnly));
    // The file starts with the same valid PNG and is padded to 4 MiB plus one byte, 4194305. Its
    // size is thus the one reason to refuse it.
    over.write(png);
    over.write(QByteArray(4 * 1024 * 1024 + 1 - png.size(), '\0'));
    over.close();
    WebServer web(dir);

    // The adapter stays silent (the fallback begins at the probe) but fetches covers.
    const QString adapter = QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-media-adapter");
    // The script passes artwork calls on to the real adapter and otherwise sleeps without writing
    // a line. exec replaces the shell, so a signal sent to the process reaches the adapter or the
    // sleep itself.
    const QString executable = writeScript(
        dir, "adapter",
        QStringLiteral("if [ \"$1\" = artwork ]; then exec '%1' \"$@\"; fi\nexec sleep 600\n").arg(adapter));
    TestSettings settings;
    settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
    kyrozand::testing::ManualScheduler scheduler;
    MusicManager::Parts parts;
    parts.transport = std::make_unique<MediaAdapterTransport>(executable);
    // The fetch lambda holds a plain pointer to the transport, so the transport has to be made
    // first. Moving the parts moves the owning unique_ptr but not the object, so the pointer stays
    // valid as long as the manager keeps the transport.
    parts.scriptPlayers = std::make_unique<MediaMprisPlayers>(
        QDBusConnection::sessionBus(), [transport = parts.transport.get()](const QUrl& url, auto done) {
            transport->fetchArtwork(url, std::move(done));
        });
    MusicManager manager(settings.defaults, scheduler, std::move(parts));

    MockSpotify spotify(dir);
    spotify.add(properties("Playing", track("Within", web.url("within.png"))));
    ASSERT_TRUE(waitUntil([&] { return manager.scriptPlayers().isRunning(PlayerApp::spotify); }));
    manager.start();
    // The manager's timers run on the manual scheduler, so its 5 s pass at once. The bus, the web
    // server and the adapter still take real time, which is why the checks on their results wait.
    scheduler.advance(5s);
    ASSERT_TRUE(manager.usingScriptFallback());
    // The cover is fetched separately and may come after the title, so the wait is for the image.
    ASSERT_TRUE(waitUntil([&] { return manager.playback() && manager.playback()->artworkImage; }));
    EXPECT_EQ(manager.playback()->title, "Within");
    EXPECT_EQ(manager.playback()->artworkImage->width(), MediaArtworkImage::kShownSide);

    // A command from the manager goes to the player in fallback.
    manager.togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return spotify.calls().contains("PlayPause"); }));

    spotify.set("Metadata", track("Over", web.url("over.png")));
    ASSERT_TRUE(waitUntil([&] { return manager.playback() && manager.playback()->title == "Over"; }));
    // A missing image cannot be waited for, so the test gives the fetch 1.5 s of real time. The
    // check also shows that the cover of "Within" does not stay behind under the new title.
    spin(1500);
    EXPECT_FALSE(manager.playback()->artworkImage) << "a cover over 4 MiB is not shown";

    spotify.set("Metadata", track("Missing", web.url("missing.png")));
    ASSERT_TRUE(waitUntil([&] { return manager.playback() && manager.playback()->title == "Missing"; }));
    spin(1000);
    EXPECT_FALSE(manager.playback()->artworkImage) << "a 404 is no cover";
    manager.stop();
}

} // namespace
} // namespace kyrozand::test
