// The player card under the session's X server, fed through a real media manager: its
// adapter is a small script that streams states and records the commands it is given,
// its fallback players are fed by hand.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QSlider>
#include <QTest>

#include <cmath>

#include "Features/Media/MediaPlayerCard.h"
#include "Features/Media/MediaSymbols.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::ManualScheduler;
using Shown = MediaPlayerCard::Shown;

// Stands in for the fallback players. Commands sent through tell and seek are kept as text in
// `told`, seeks as "seek" and a number of seconds, while the other commands are dropped. Spotify
// is the one player reported as running. Nothing here produces a state, so tests push states in
// through feed.
class TellingPlayers final : public MediaScriptPlayers {
public:
    void start() override {}
    void stop() override {}
    void refresh() override {}
    void setRestriction(std::optional<PlayerApp>) override {}
    void tell(const QString& command) override { told << command; }
    void seek(double seconds) override { told << QStringLiteral("seek %1").arg(seconds); }
    void setShuffle(bool) override {}
    void setRepeat(MediaPlaybackState::RepeatMode) override {}
    bool isRunning(PlayerApp app) const override { return app == PlayerApp::spotify; }
    QStringList told;
};

// The length is fixed at 200 seconds, so a position in seconds is easy to turn into a fraction.
// Fields not set here keep their defaults, and tests add an album or modes afterwards.
MediaPlaybackState track(QString title, QString artist, bool playing = true) {
    MediaPlaybackState state;
    state.title = std::move(title);
    state.artist = std::move(artist);
    state.isPlaying = playing;
    state.duration = 200;
    state.appName = QStringLiteral("Spotify");
    return state;
}

// Builds the manager on demand, because each test picks its own adapter: make with a stream line
// for a working one, makeFallback for a missing one. Members are destroyed in reverse order, so
// the manager goes before the settings, scheduler and directory it was built with. Cards are
// locals of the tests and go earlier still.
class MediaPlayerCardTest : public ::testing::Test {
protected:
    TestSettings settings;
    ManualScheduler scheduler;
    QTemporaryDir dir;
    // Built from `dir`, so it must stay declared after it.
    QString record = dir.filePath("argv");
    // Not owned. It is null until make has run and points into an object the manager owns, so it
    // must not be used once the manager is gone.
    TellingPlayers* players = nullptr;
    std::unique_ptr<MusicManager> manager;

    // With no stream line the adapter path names a file that is not created, which is how a
    // missing adapter is played. With one, a script takes its place.
    void make(const QString& streamLine = {}) {
        MediaSymbols::install();
        QString executable = dir.filePath("missing");
        // Called with "stream", the script prints the line once and then holds the stream open by
        // sleeping; exec turns the shell itself into the sleep, so no child is left behind it.
        // Called with anything else, it appends its arguments to the record as one line. The
        // stream line sits in single quotes, so it must not contain one. Both place markers are
        // filled in a single call, so a percent sign with a digit inside the line is not replaced
        // in turn.
        if (!streamLine.isEmpty())
            executable = writeScript(dir, "adapter",
                                     QStringLiteral("if [ \"$1\" = stream ]; then\nprintf '%s\\n' '%1'\n"
                                                    "exec sleep 30\nfi\necho \"$*\" >> '%2'\n")
                                         .arg(streamLine, record));
        MusicManager::Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>(executable);
        // The plain pointer has to be taken before the move, which leaves `p` empty.
        auto p = std::make_unique<TellingPlayers>();
        players = p.get();
        parts.scriptPlayers = std::move(p);
        manager = std::make_unique<MusicManager>(settings.defaults, scheduler, std::move(parts));
    }

    // A manager in the fallback, whose states are handed in by `feed`.
    void makeFallback() {
        // The key has to be stored before start, and the five seconds pass on the manual clock, so
        // no real time is spent waiting for the adapter that is missing.
        make();
        settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
        manager->start();
        scheduler.advance(5s);
        ASSERT_TRUE(manager->usingScriptFallback());
    }

    // Calls the players' callback directly, so the manager and the card have taken the state in by
    // the time this returns, and tests check them without waiting. Needs make to have run first.
    void feed(std::optional<MediaPlaybackState> state) { players->onStateChanged(std::move(state)); }

    // Sizes the card before showing it and then runs the pending events, so layout is done and
    // child sizes can be read as soon as the caller has the card.
    std::unique_ptr<MediaPlayerCard> card(double artworkSize = 142, QSize size = {460, 190}) {
        auto view = std::make_unique<MediaPlayerCard>(*manager, artworkSize);
        view->resize(size);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // Searches the whole tree below the parent by object name and type, and gives null when either
    // does not match.
    template <typename T> static T* child(QWidget& parent, const char* name) {
        return parent.findChild<T*>(QString::fromLatin1(name));
    }

    // The script runs as a process of its own, so the record is complete only after the transport
    // has finished its commands. Each call reads the whole record again, so the list grows through
    // a test.
    QStringList commands() {
        manager->transport().waitForCommands();
        return readLines(record);
    }
};

TEST(MediaSeekBarMath, FractionAndLabels) {
    struct Case {
        double duration, elapsed;
        std::optional<double> scrub;
        double fraction;
        const char *elapsedLabel, *remaining;
    };
    // The fraction is clamped, the labels only partly. 50 of 200 s is 0.25 with 150 s left,
    // "-2:30". At -5 s the elapsed label stops at 0:00, yet the rest counts from the raw value:
    // 205 s, "-3:25". At 500 s elapsed reads 8:20 and the rest stops at 0. A scrub replaces the
    // position: 0.75 of 200 is 150 s, "2:30", and 1.4 counts as 1. Without a duration there is no
    // remaining label, and a scrub leads to 0:00.
    const Case cases[] = {
        {200, 50, {}, 0.25, "0:50", "-2:30"}, {200, -5, {}, 0, "0:00", "-3:25"},
        {200, 500, {}, 1, "8:20", "-0:00"},   {200, 50, 0.75, 0.75, "2:30", "-0:50"},
        {200, 50, 1.4, 1, "3:20", "-0:00"},   {0, 12, {}, 0, "0:12", ""},
        {0, 12, 0.5, 0, "0:00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " " << c.elapsed);
        EXPECT_DOUBLE_EQ(MediaSeekBar::playedFraction(c.duration, c.elapsed, c.scrub), c.fraction);
        const MediaSeekBar::Labels labels = MediaSeekBar::labels(c.duration, c.elapsed, c.scrub);
        EXPECT_EQ(labels.elapsed, QString::fromUtf8(c.elapsedLabel));
        EXPECT_EQ(labels.remaining, QString::fromUtf8(c.remaining));
    }
}

TEST(MediaMarqueeMath, OffsetOverALoopAndOverflow) {
    // 200 wide, gap 28, speed 28, dwell 2: a loop of 228/28 + 2 s.
    const double loop = 228.0 / 28.0 + 2;
    // The text rests for the dwell, then moves left 28 a second. At 3 s it has moved for one
    // second, so -28; one second before the loop ends it is at 28 - 228 = -200. At the loop's end
    // it jumps from -228 to 0, where the second copy has taken the first one's place, and rests
    // again, so 4 s into the next loop it is at -56. Negative times count as rest.
    const std::pair<double, double> cases[] = {
        {0, 0},
        {1.99, 0},
        {2, 0},
        {3, -28},
        {2 + 228.0 / 28.0 - 1, -200},
        {loop - 1e-9, -228},
        {loop, 0},
        {loop + 1, 0},
        {loop + 4, -56},
        {-1, 0},
    };
    for (const auto& [t, x] : cases)
        EXPECT_NEAR(MediaMarqueeText::offset(t, 200, 28, 28, 2), x, 1e-6) << t;
    // One unit over the width still counts as fitting, so a rounding difference in the text's
    // measured width does not set it moving.
    EXPECT_FALSE(MediaMarqueeText::overflows(201, 200));
    EXPECT_TRUE(MediaMarqueeText::overflows(201.5, 200));
}

TEST(MediaPlayerCardMath, SubtitleSourceAndLayout) {
    struct Subtitle {
        const char *title, *artist, *album, *expected;
    };
    // Artist and album are joined by a dash when both are there. An album named like the title is
    // left out, so title T with artist A and album T gives just "A".
    for (const Subtitle& c : {Subtitle{"T", "", "", ""}, Subtitle{"T", "A", "B", "A \u2014 B"},
                              Subtitle{"T", "A", "T", "A"}, Subtitle{"T", "", "B", "B"}}) {
        MediaPlaybackState state;
        state.title = QString::fromUtf8(c.title);
        state.artist = QString::fromUtf8(c.artist);
        state.album = QString::fromUtf8(c.album);
        EXPECT_EQ(MediaPlayerCard::subtitle(state), QString::fromUtf8(c.expected)) << c.artist << c.album;
    }

    // One state is filled step by step, so the order of these checks matters: each source text
    // expected below depends on the fields set so far. The app name comes before the bundle
    // identifier, which comes before the general words.
    MediaPlaybackState state;
    EXPECT_EQ(MediaPlayerCard::sourceText(state), "Now Playing");
    state.bundleIdentifier = QStringLiteral("org.example.player");
    EXPECT_EQ(MediaPlayerCard::sourceText(state), "org.example.player");
    state.appName = QString();
    EXPECT_EQ(MediaPlayerCard::sourceText(state), "") << "a present but empty name wins";
    EXPECT_EQ(MediaPlayerCard::titleText(state), "Unknown title");

    // The first argument is the card's width, the second the side asked for. The numbers fit the
    // width less 250, capped at that side: 346 gives 96, 380 gives 130, 430 would give 180 and is
    // cut to 142.
    EXPECT_EQ(MediaPlayerCard::artworkSide(346, 142), 96);
    EXPECT_EQ(MediaPlayerCard::artworkSide(380, 142), 130);
    EXPECT_EQ(MediaPlayerCard::artworkSide(430, 142), 142);
    EXPECT_EQ(MediaPlayerCard::artworkSide(900, 110), 110);
    EXPECT_EQ(MediaPlayerCard::stackSpacing(346), 12);
    // The wider spacing starts at exactly 430, so half a unit less still gets the narrow one.
    EXPECT_EQ(MediaPlayerCard::stackSpacing(429.5), 12);
    EXPECT_EQ(MediaPlayerCard::stackSpacing(430), 16);

    // Being switched off wins even over a track that plays. A state with neither title nor artist
    // counts like no state, but an artist alone is enough for the player.
    EXPECT_EQ(MediaPlayerCard::choose(false, track("A", "B")), Shown::disabled);
    EXPECT_EQ(MediaPlayerCard::choose(true, track("", "")), Shown::empty);
    EXPECT_EQ(MediaPlayerCard::choose(true, std::nullopt), Shown::empty);
    EXPECT_EQ(MediaPlayerCard::choose(true, track("", "B")), Shown::player);
}

TEST_F(MediaPlayerCardTest, AClickAtAQuarterSeeksOnceAtRelease) {
    // The track is 200 s long and stands at 10 s, both given in microseconds. The script prints
    // this line once, so later changes of position cannot come from the adapter.
    make(
        R"({"payload":{"title":"Song","artist":"Band","playing":true,"durationMicros":200000000,"elapsedTimeMicros":10000000}})");
    manager->start();
    // The state comes in from another process, so the test has to wait for it; the card made after
    // that starts out with the player.
    ASSERT_TRUE(waitUntil([&] { return manager->playback().has_value(); }));
    auto view = card();
    ASSERT_EQ(view->shown(), Shown::player);
    auto* bar = child<MediaSeekBar>(*view, "mediaSeekBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isTicking()) << "a playing bar moves on";

    // At 200 wide and 200 s long, one pixel is one second: a press at 50 is a quarter of the
    // track, 50 s. The events must run before the press so that the new width is in place.
    bar->setFixedWidth(200);
    QApplication::processEvents();
    const int quarter = 50;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(quarter, 6));
    EXPECT_TRUE(bar->isScrubbing());
    // Gives a command sent too early time to show up, so that the empty record below means
    // something.
    spin(50);
    EXPECT_TRUE(commands().isEmpty()) << "nothing is sent while the button is down";
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(quarter, 6));
    EXPECT_FALSE(bar->isScrubbing());
    EXPECT_EQ(commands(), QStringList{"seek 50000000"});
    EXPECT_DOUBLE_EQ(manager->playback()->elapsed, 50) << "shown at once";

    // Drags past both ends clamp to the start and to the whole track.
    for (const auto& [beyond, expected] :
         {std::pair{-40, "seek 0"}, std::pair{bar->width() + 40, "seek 200000000"}}) {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 6));
        // A move event has no button of its own, so the held left button is passed in the second
        // place. It is sent straight to the bar because its position lies 40 pixels outside.
        QMouseEvent move(QEvent::MouseMove, QPointF(beyond, 6), bar->mapToGlobal(QPointF(beyond, 6)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        // The release comes back at the middle, yet the expected seek is the start or the end. The
        // last move decides the position, not the point of release.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 6));
        EXPECT_EQ(commands().last(), QString::fromLatin1(expected));
    }
    // One seek for the click and one for each of the two drags; the presses and moves added none.
    EXPECT_EQ(commands().size(), 3);

    // Previous and next go to the adapter while no fallback is in use.
    QTest::mouseClick(child<MediaControlButton>(*view, "mediaPrevious"), Qt::LeftButton);
    QTest::mouseClick(child<MediaControlButton>(*view, "mediaNext"), Qt::LeftButton);
    // Skips the three seeks above. Here the adapter's numbers are expected, 5 for previous and 4
    // for next; in the fallback the players get words instead.
    EXPECT_EQ(commands().mid(3), (QStringList{"send 5", "send 4"}));
    EXPECT_TRUE(players->told.isEmpty());
    manager->stop();
}

TEST_F(MediaPlayerCardTest, FollowsTheManagerThroughItsThreeStates) {
    makeFallback();
    auto view = card(142, {460, 190});
    EXPECT_EQ(view->shown(), Shown::empty);
    EXPECT_TRUE(child<QWidget>(*view, "mediaAdapterHint")->isVisible()) << "no adapter here";

    // The title is empty but the artist is not, so the player is shown, with a placeholder where
    // the title goes.
    MediaPlaybackState state = track("", "Band", false);
    state.album = QStringLiteral("Record");
    state.shuffleMode = MediaPlaybackState::ShuffleMode::albums;
    state.repeatMode = MediaPlaybackState::RepeatMode::one;
    feed(state);
    ASSERT_EQ(view->shown(), Shown::player);
    EXPECT_EQ(child<MediaMarqueeText>(*view, "mediaTitle")->text(), "Unknown title");
    EXPECT_EQ(child<MediaMarqueeText>(*view, "mediaSubtitle")->text(), "Band \u2014 Record");
    // Read as a reader reads labels, whole, whatever part of them has scrolled into view.
    for (const char* line : {"mediaTitle", "mediaSubtitle"}) {
        QAccessibleInterface* read =
            QAccessible::queryAccessibleInterface(child<MediaMarqueeText>(*view, line));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::StaticText);
        EXPECT_EQ(read->text(QAccessible::Name), child<MediaMarqueeText>(*view, line)->text());
    }
    EXPECT_TRUE(child<QWidget>(*view, "mediaScriptBadge")->isVisible());
    EXPECT_FALSE(child<MediaSeekBar>(*view, "mediaSeekBar")->isTicking()) << "paused";

    // Active buttons take this tint and the others white at 85 percent, so the tint is read from
    // the manager rather than written out.
    const QColor tint = manager->artworkTint();
    struct Button {
        const char* name;
        QString symbol;
        bool active;
    };
    // Shuffling by albums counts as active and keeps the plain shuffle symbol, while repeating one
    // track has a symbol of its own. Play and next have no active state to show here.
    const Button paused[] = {{"mediaShuffle", "shuffle", true},
                             {"mediaPlayPause", "play.fill", false},
                             {"mediaRepeat", "repeat.1", true},
                             {"mediaNext", "forward.fill", false}};
    for (const Button& b : paused) {
        auto* button = child<MediaControlButton>(*view, b.name);
        EXPECT_EQ(button->symbol(), b.symbol) << b.name;
        EXPECT_EQ(button->isActive(), b.active) << b.name;
        QColor rest(Qt::white);
        rest.setAlphaF(0.85F);
        EXPECT_EQ(button->symbolColor(), b.active ? tint : rest) << b.name;
    }

    // The same state goes in again with three fields changed, so each button checked below has to
    // follow the new state and not keep what the first one set.
    state.isPlaying = true;
    state.repeatMode = MediaPlaybackState::RepeatMode::all;
    state.shuffleMode = MediaPlaybackState::ShuffleMode::off;
    feed(state);
    EXPECT_EQ(child<MediaControlButton>(*view, "mediaPlayPause")->symbol(), "pause.fill");
    EXPECT_EQ(child<MediaControlButton>(*view, "mediaRepeat")->symbol(), "repeat");
    EXPECT_TRUE(child<MediaControlButton>(*view, "mediaRepeat")->isActive());
    EXPECT_FALSE(child<MediaControlButton>(*view, "mediaShuffle")->isActive());
    EXPECT_TRUE(child<MediaSeekBar>(*view, "mediaSeekBar")->isTicking());

    // Previous and next go to the player while the fallback is in use.
    QTest::mouseClick(child<MediaControlButton>(*view, "mediaPrevious"), Qt::LeftButton);
    QTest::mouseClick(child<MediaControlButton>(*view, "mediaNext"), Qt::LeftButton);
    // The first round of clicks goes through words, not adapter numbers, and both arrive in the
    // order clicked.
    EXPECT_EQ(players->told, (QStringList{"previous track", "next track"}));

    feed(track("", ""));
    EXPECT_EQ(view->shown(), Shown::empty) << "no title and no artist is nothing playing";

    // The card has to follow without any events being run in between. After the click on the
    // enable button either of the other two states will do, since the check only rules out the
    // disabled one.
    manager->setMediaEnabled(false);
    EXPECT_EQ(view->shown(), Shown::disabled);
    QTest::mouseClick(child<QWidget>(*view, "mediaEnable"), Qt::LeftButton);
    EXPECT_TRUE(manager->mediaEnabled());
    EXPECT_NE(view->shown(), Shown::disabled);
}

TEST_F(MediaPlayerCardTest, TheVolumeSliderHandsEveryMoveToTheManager) {
    makeFallback();
    feed(track("Song", "Band"));
    auto view = card();
    auto* slider = child<QSlider>(*view, "mediaVolume");
    // The slider counts in thousandths: 250 is a volume of 0.25, and a reading of 0.8 puts it at
    // 800. The manager takes the new value at once, before any write.
    slider->setValue(250);
    EXPECT_DOUBLE_EQ(manager->systemVolume(), 0.25);
    manager->setSystemVolumeReading(0.8);
    EXPECT_EQ(slider->value(), 800) << "a reading moves the slider";
}

TEST_F(MediaPlayerCardTest, LongTitlesScrollAndShortOnesStandStill) {
    makeFallback();
    feed(track("Short", "Band"));
    auto view = card();
    auto* title = child<MediaMarqueeText>(*view, "mediaTitle");
    EXPECT_FALSE(title->isScrolling());
    // The widget found above is used again after the new state, so the card must change the text
    // in place and not build a new title. Eighty wide letters are more than the card can hold.
    feed(track(QString(80, QLatin1Char('W')), "Band"));
    EXPECT_TRUE(title->isScrolling());
    view->hide();
    EXPECT_FALSE(title->isScrolling()) << "no timer while hidden";
}

TEST_F(MediaPlayerCardTest, ArtworkAndSpacingAtBothHostSizes) {
    makeFallback();
    MediaPlaybackState state = track("Song with a long title that needs to scroll along", "Band");
    state.album = QStringLiteral("Record");
    feed(state);
    const QString shots = QDir::temp().filePath(QStringLiteral("kyrozand-media-card"));
    QDir().mkpath(shots);
    struct Case {
        double artworkSize;
        int width;
        int side, spacing;
    };
    // The first and last cards are too narrow for the artwork asked for: 346 leaves 96 instead of
    // 110, and 380 leaves 130 instead of 142. At 520 and 430 the full side fits, and both reach
    // the width where the spacing becomes 16.
    for (const Case& c : {Case{110, 346, 96, 12}, Case{110, 520, 110, 16}, Case{142, 430, 142, 16},
                          Case{142, 380, 130, 12}}) {
        SCOPED_TRACE(c.width);
        auto view = card(c.artworkSize, {c.width, 190});
        EXPECT_EQ(view->artworkSide(), c.side);
        EXPECT_EQ(view->stackSpacing(), c.spacing);
        QWidget* artwork = view->findChild<QWidget*>(QStringLiteral("mediaArtwork"));
        EXPECT_EQ(artwork->size(), QSize(c.side, c.side));
        // The pictures are for looking at. Nothing compares them, and whether saving worked does
        // not affect the test.
        view->grab().save(QStringLiteral("%1/card-%2-%3.png").arg(shots).arg(c.artworkSize).arg(c.width));
    }
}

} // namespace
} // namespace kyrozand::test
