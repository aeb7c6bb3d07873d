// The media wings in a real closed panel view under the session's X server, fed by a
// manager whose states come from its fallback players.

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "Features/Media/MediaArtworkImage.h"
#include "Features/Media/MediaAudioVisualizer.h"
#include "Features/Media/MediaClosedWings.h"
#include "Features/Media/MediaFeature.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/ClosedNotchView.h"
#include "Panel/PanelTestSupport.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::ManualScheduler;

// Players that do nothing on their own: a test pushes a state into the manager by calling the
// inherited `onStateChanged`.
class FeedablePlayers final : public MediaScriptPlayers {
public:
    void start() override {}
    void stop() override {}
    void refresh() override {}
    void setRestriction(std::optional<PlayerApp>) override {}
    void tell(const QString&) override {}
    void seek(double) override {}
    void setShuffle(bool) override {}
    void setRepeat(MediaPlaybackState::RepeatMode) override {}
    bool isRunning(PlayerApp) const override { return true; }
};

// The manager is declared last and so destroyed first, while the settings, scheduler and providers
// it was handed by reference still exist.
class MediaWingsTest : public ::testing::Test {
protected:
    TestSettings settings;
    ManualScheduler scheduler;
    ManualScheduler panelScheduler;
    FakePanelHost host;
    WingProviders wings;
    PanelWidgetProviders widgets;
    QTemporaryDir dir;
    FeedablePlayers* players = nullptr;
    std::unique_ptr<MusicManager> manager;

    // The transport points at a file that does not exist, so states have to come from the fallback
    // players. The key allowing that fallback is set before start(), and the manual scheduler then
    // passes five seconds at once, so work due in that time runs without real waiting.
    MediaWingsTest() {
        MusicManager::Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>(dir.filePath("missing"));
        auto p = std::make_unique<FeedablePlayers>();
        // Taken before ownership moves on; the object keeps its address, so `players` stays usable
        // as long as its new owner keeps it.
        players = p.get();
        parts.scriptPlayers = std::move(p);
        manager = std::make_unique<MusicManager>(settings.defaults, scheduler, std::move(parts));
        MediaFeature::connectPanels(*manager, wings, widgets);
        settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
        manager->start();
        scheduler.advance(5s);
    }

    // Reports a state as a player would. An invalid colour leaves the state without a cover, which
    // is how the tests ask for the placeholder.
    void play(bool playing, QString title = "Song", QString artist = "Artist", QColor cover = Qt::red) {
        MediaPlaybackState state;
        state.title = std::move(title);
        state.artist = std::move(artist);
        state.isPlaying = playing;
        if (cover.isValid())
            state.artworkImage = MediaArtworkImage::decodeBase64(coverBase64(cover, {30, 20}).toStdString());
        players->onStateChanged(state);
    }

    // Finds the wing of the given type on either side, or null if it was not built or is not
    // visible. isVisible() is also false when a parent is hidden, so a wing inside a hidden side
    // does not count.
    template <typename Wing> Wing* shown(ClosedNotchView& view) {
        for (QWidget* side : {view.leftWing(), view.rightWing()}) {
            if (side == nullptr)
                continue;
            if (auto* wing = side->findChild<Wing*>(); wing != nullptr && wing->isVisible())
                return wing;
        }
        return nullptr;
    }
};

TEST_F(MediaWingsTest, CoverLeftAndBarsRightWhilePlayingBarsGoneOnPause) {
    ClosedNotchView view(host, settings.store, wings, panelScheduler);
    view.resize(400, 30);
    view.show();
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr);
    // Set up before the first play() so that the tint's change is caught and can be counted.
    QSignalSpy tint(&widgets, &PanelWidgetProviders::artworkTintChanged);

    play(true);
    QCoreApplication::processEvents();
    auto* left = shown<MediaClosedWingLeft>(view);
    auto* right = shown<MediaClosedWingRight>(view);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->thumbnail(), MediaClosedWingLeft::Thumbnail::artwork);
    EXPECT_TRUE(right->visualizer().isAnimating());
    EXPECT_EQ(view.rightDecision().margins.trailing, 8) << "room after the bars while media plays";
    // The background takes the cover's colour.
    EXPECT_EQ(tint.count(), 1);
    ASSERT_TRUE(widgets.artworkTint);
    const QColor background = *widgets.artworkTint();
    // The cover is pure red, but the background may be a toned-down shade of it: red only has to
    // lead green by 0.2 on a scale of 0 to 1.
    EXPECT_GT(background.redF(), background.greenF() + 0.2);
    // The cover is drawn, once its fade-in has run.
    const auto coverMiddle = [&] {
        const QImage image = renderWidget(*left);
        return image.pixelColor(7 + 9, image.height() / 2);
    };
    // The result is ignored on purpose here and in later waits: the expectations that follow check
    // the same thing and print the actual values if the wait ran out. Each call renders the wing
    // anew, so the wait follows the fade.
    waitUntil([&] { return coverMiddle().red() > 200 && coverMiddle().green() < 60; });
    const QColor middle = coverMiddle();
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    play(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MediaClosedWingRight>(view), right) << "the bars shrink and fade out first";
    // Three things settle separately after a pause: the right wing leaves, its timer stops, and
    // the left wing dims to 0.55. `right` is still read after it has left the view, so the view
    // must hide that widget, not delete it.
    waitUntil([&] {
        return shown<MediaClosedWingRight>(view) == nullptr && !right->visualizer().isAnimating() &&
               qAbs(left->contentOpacity() - 0.55) < 0.01;
    });
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    EXPECT_FALSE(right->visualizer().isAnimating()) << "no timer while paused";
    // The same pointer as before the pause: the left wing is kept and dimmed, not replaced.
    ASSERT_EQ(shown<MediaClosedWingLeft>(view), left);
    EXPECT_NEAR(left->contentOpacity(), 0.55, 0.01);

    play(true);
    QCoreApplication::processEvents();
    EXPECT_NE(shown<MediaClosedWingRight>(view), nullptr);
}

TEST_F(MediaWingsTest, SettingsAndEmptyTextsHideTheWings) {
    ClosedNotchView view(host, settings.store, wings, panelScheduler);
    view.resize(400, 30);
    view.show();
    play(true, "", "", QColor());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr) << "no title and no artist";
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);

    // An artist without a title is enough to show the wings, and with no cover the left one falls
    // back to the placeholder.
    play(true, "", "Artist", QColor());
    QCoreApplication::processEvents();
    ASSERT_NE(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingLeft>(view)->thumbnail(), MediaClosedWingLeft::Thumbnail::placeholder);

    manager->setShowVisualizer(false);
    // Waits because the bars may take time to leave; the left wing does not depend on this setting
    // and must stay.
    waitUntil([&] { return shown<MediaClosedWingRight>(view) == nullptr; });
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    EXPECT_NE(shown<MediaClosedWingLeft>(view), nullptr);
    // Switched back on so that the right wing can return when the live activity is enabled again
    // below.
    manager->setShowVisualizer(true);

    // Unlike the visualizer's switch, this one must take effect within one pass of the event loop,
    // in both directions.
    settings.store.setMediaLiveActivity(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    settings.store.setMediaLiveActivity(true);
    QCoreApplication::processEvents();
    EXPECT_NE(shown<MediaClosedWingRight>(view), nullptr);

    manager->setMediaEnabled(false);
    waitUntil([&] {
        return shown<MediaClosedWingLeft>(view) == nullptr && shown<MediaClosedWingRight>(view) == nullptr;
    });
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
}

TEST_F(MediaWingsTest, AVisualizerAtRestStartsNoTimer) {
    MediaAudioVisualizer resting(false, Qt::white, 4, 13, 2.5, 2.5);
    resting.show();
    EXPECT_FALSE(resting.isAnimating());
    // Four bars and three gaps of 2.5 each make 17.5, rounded up to 18. With no bars, below, the
    // width is 0 and not minus one gap.
    EXPECT_EQ(resting.sizeHint(), QSize(18, 13));
    MediaAudioVisualizer none(true, Qt::white, 0, 13, 2.5, 2.5);
    EXPECT_EQ(none.sizeHint(), QSize(0, 13));
    none.show();
    // The timer depends on playing and being shown, not on the number of bars.
    EXPECT_TRUE(none.isAnimating());
    none.hide();
    EXPECT_FALSE(none.isAnimating()) << "hidden bars need no timer";
    // Pausing lets the bars settle, then the timer stops.
    MediaAudioVisualizer bars(true, Qt::white, 4, 13, 2.5, 2.5);
    bars.show();
    bars.setPlaying(false);
    EXPECT_TRUE(bars.isAnimating());
    waitUntil([&] { return !bars.isAnimating(); });
    EXPECT_FALSE(bars.isAnimating());
}

// The bars are copied from small pictures of one capsule while shown at full size, and
// drawn as shapes while the view comes or goes; both must give the same bars, in the
// current tint.
TEST_F(MediaWingsTest, BarsFromPicturesMatchBarsDrawnAsShapes) {
    // Not playing, so the bars stand still and two renders can be compared pixel by pixel.
    MediaAudioVisualizer bars(false, Qt::white, 4, 13, 2.5, 2.5);
    bars.resize(24, 17); // the bars start within a pixel, as in a real wing
    const auto render = [&bars] {
        QImage image(bars.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bars.render(&image);
        return image;
    };
    // The largest gap in alpha, red or blue at any one pixel, so a single misplaced edge shows
    // even when the totals agree.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int largest = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                largest = std::max({largest, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            }
        return largest;
    };
    // The sum of alpha over a transparent ground: a fully covered pixel adds 255 and an edge pixel
    // its share, so this measures the area drawn whatever the tint.
    const auto coverage = [](const QImage& image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };

    const QImage pictures = render();
    // Just below 1 counts as coming or going and so selects the shapes, yet the size is
    // practically full, so what differs comes from the way of drawing. The next setTransition
    // returns to the pictures for the tint check.
    bars.setTransition(0.99999, 1);
    const QImage shapes = render();
    bars.setTransition(1, 1);
    // 4 * 2 * 255 is 2040, the worth of two full pixels for each bar; without this, two empty
    // images would pass the comparisons below.
    EXPECT_GT(coverage(shapes), 4 * 2 * 255) << "four bars at rest are drawn";
    // An eighth of a pixel of difference at most, on the edges.
    EXPECT_LE(largestDifference(pictures, shapes), 40);
    EXPECT_NEAR(coverage(pictures), coverage(shapes), coverage(shapes) / 20);

    bars.setTint(QColor(255, 0, 0));
    const QImage red = render();
    // A tint changes the colour but not the shape, so the coverage must be exactly equal. Pictures
    // still in the old white would show up as blue.
    EXPECT_EQ(coverage(red), coverage(pictures));
    int blue = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            blue = std::max(blue, qBlue(red.pixel(x, y)));
    EXPECT_EQ(blue, 0) << "the tint's change reaches the pictures";
}

// A see-through window whose background the test changes, as the panel's look does.
class Backdrop final : public QWidget {
public:
    QColor colour{40, 90, 160};

    Backdrop() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    // Qt clips painting to the region being updated, so after a partial update() the new colour
    // appears only in that part.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// Counts the paint events Qt sends to the watched widget; frames sent straight to the window cause
// none. Returning false lets each event go on to the widget.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The moving bars' frames go straight into the window's image, over what the views
// beneath last drew there, without Qt repainting those views. What the X server shows
// must still be what a repaint would give: the bars moving both ways over the current
// background, and Qt's own repaint whenever a view is drawn over the bars.
TEST_F(MediaWingsTest, MovingBarsAreSentOverWhatLiesBeneathThem) {
    Backdrop stage;
    stage.setGeometry(200, 200, 60, 30);
    // A child of `stage`, which deletes it.
    auto* bars = new MediaAudioVisualizer(true, Qt::white, 4, 13, 2.5, 2.5, &stage);
    bars->setGeometry(20, 8, 18, 13);
    PaintCounter counter;
    bars->installEventFilter(&counter);
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage, kyrozand::testing::entryMsLeft()));
    // Lets the first paints after showing pass before any are counted.
    spin(200);

    // The server's pixels of the bars, seen every 60 ms for about a second.
    const auto look = [&stage, bars] {
        return stage.screen()->grabWindow(stage.winId()).toImage().copy(bars->geometry());
    };
    // The bars begin 5 pixels apart, so columns 1, 6, 11 and 16 each run through one of them.
    // Green above 200 means bar, as the backdrop's green is 90 and later 30; the number of such
    // rows is the bar's height.
    const auto barHeights = [](const QImage& image) {
        std::vector<int> heights;
        for (const int column : {1, 6, 11, 16}) {
            int rows = 0;
            for (int y = 0; y < image.height(); ++y)
                rows += qGreen(image.pixel(column, y)) > 200 ? 1 : 0;
            heights.push_back(rows);
        }
        return heights;
    };
    // Columns 3 and 4 lie between the first two bars: always the background.
    const auto gapIs = [](const QImage& image, const QColor& colour) {
        for (int y = 0; y < image.height(); ++y)
            for (const int x : {3, 4})
                if (image.pixelColor(x, y).rgb() != colour.rgb())
                    return false;
        return true;
    };

    EXPECT_TRUE(bars->sendsFromItsOwnThread()) << "the frames left the main thread";
    // Compared after the looks: sixteen of them with 60 ms between take in many frames, yet at
    // most one paint event may arrive.
    const int paintsBefore = counter.paints;
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 16; ++i) {
        const QImage image = look();
        EXPECT_TRUE(gapIs(image, stage.colour)) << "look " << i;
        seen.push_back(barHeights(image));
        spin(60);
    }
    EXPECT_LE(counter.paints - paintsBefore, 1) << "the frames took no repaint";
    // One bar growing and one shrinking between two neighbouring looks is enough; they need not be
    // the same bar.
    bool grew = false, shrank = false;
    for (std::size_t i = 1; i < seen.size(); ++i)
        for (std::size_t bar = 0; bar < 4; ++bar) {
            grew = grew || seen[i][bar] > seen[i - 1][bar];
            shrank = shrank || seen[i][bar] < seen[i - 1][bar];
        }
    EXPECT_TRUE(grew);
    EXPECT_TRUE(shrank) << "a bar that shrinks leaves the background where it was";

    // A change beneath part of the bars: the next frames are drawn over the new
    // background.
    stage.colour = QColor(150, 30, 60);
    // In the bars' own coordinates this covers columns 0 to 5: the first bar and the gap that
    // gapIs() looks at. Only this strip is repainted, so frames drawn over a stale copy of the
    // background would bring the old colour back.
    stage.update(QRect(20, 0, 6, 30));
    waitUntil([&] { return gapIs(look(), stage.colour); });
    EXPECT_TRUE(gapIs(look(), stage.colour));
    const int paintsAfterChange = counter.paints;
    spin(300);
    EXPECT_LE(counter.paints - paintsAfterChange, 1);
    EXPECT_TRUE(bars->sendsFromItsOwnThread());

    // Moved, then hidden: no frame lands where the bars no longer are.
    const auto bareAt = [&stage](const QRect& where) {
        const QImage image = stage.screen()->grabWindow(stage.winId()).toImage().copy(where);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() != stage.colour.rgb())
                    return false;
        return true;
    };
    const QRect before = bars->geometry();
    // The bars go from columns 20 to 37 to columns 40 to 57. The two places do not overlap, so any
    // bar pixel in the old one comes from a late frame.
    bars->move(40, 8);
    // Looks several times, because a frame already under way on the other thread could land after
    // the move has returned.
    for (int i = 0; i < 6; ++i) {
        spin(60);
        EXPECT_TRUE(bareAt(before)) << "look " << i << " after the move";
    }
    waitUntil([&] { return !bareAt(bars->geometry()); });
    EXPECT_FALSE(bareAt(bars->geometry())) << "the bars go on where they are now";
    EXPECT_TRUE(bars->sendsFromItsOwnThread());
    bars->hide();
    for (int i = 0; i < 4; ++i) {
        spin(60);
        EXPECT_TRUE(bareAt(bars->geometry())) << "look " << i << " after hiding";
    }
    EXPECT_FALSE(bars->isAnimating());
    bars->show();
    // Back to the first place, where the view added below will overlap the bars.
    bars->move(before.topLeft());
    spin(200);

    // A view over the bars would be drawn over by a frame sent straight: Qt repaints
    // every frame then.
    auto* over = new QWidget(&stage);
    over->setGeometry(24, 0, 10, 30);
    over->show();
    waitUntil([&] { return !bars->sendsFromItsOwnThread(); });
    EXPECT_FALSE(bars->sendsFromItsOwnThread());
    const int paintsCovered = counter.paints;
    // Five more paint events show that the bars keep moving through Qt's repaints and did not
    // simply stop when they were covered.
    waitUntil([&] { return counter.paints - paintsCovered >= 5; });
    EXPECT_GE(counter.paints - paintsCovered, 5);
}

} // namespace
} // namespace kyrozand::test
