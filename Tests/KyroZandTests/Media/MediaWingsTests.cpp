// The media wings in a real closed panel view under the session's X server, fed by a
// manager whose states come from its fallback players.

#include <gtest/gtest.h>

#include <QSignalSpy>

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

    MediaWingsTest() {
        MusicManager::Parts parts;
        parts.transport = std::make_unique<MediaAdapterTransport>(dir.filePath("missing"));
        auto p = std::make_unique<FeedablePlayers>();
        players = p.get();
        parts.scriptPlayers = std::move(p);
        manager = std::make_unique<MusicManager>(settings.defaults, scheduler, std::move(parts));
        MediaFeature::connectPanels(*manager, wings, widgets);
        settings.defaults.setBoolean(MusicManager::kAllowScriptFallbackKey, true);
        manager->start();
        scheduler.advance(5s);
    }

    void play(bool playing, QString title = "Song", QString artist = "Artist", QColor cover = Qt::red) {
        MediaPlaybackState state;
        state.title = std::move(title);
        state.artist = std::move(artist);
        state.isPlaying = playing;
        if (cover.isValid())
            state.artworkImage = MediaArtworkImage::decodeBase64(coverBase64(cover, {30, 20}).toStdString());
        players->onStateChanged(state);
    }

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
    EXPECT_GT(background.redF(), background.greenF() + 0.2);
    // The cover is drawn, once its fade-in has run.
    spin(350);
    const QImage image = renderWidget(*left);
    const QColor middle = image.pixelColor(7 + 9, image.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    play(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MediaClosedWingRight>(view), right) << "the bars shrink and fade out first";
    spin(350);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    EXPECT_FALSE(right->visualizer().isAnimating()) << "no timer while paused";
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

    play(true, "", "Artist", QColor());
    QCoreApplication::processEvents();
    ASSERT_NE(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingLeft>(view)->thumbnail(), MediaClosedWingLeft::Thumbnail::placeholder);

    manager->setShowVisualizer(false);
    spin(350);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    EXPECT_NE(shown<MediaClosedWingLeft>(view), nullptr);
    manager->setShowVisualizer(true);

    settings.store.setMediaLiveActivity(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
    settings.store.setMediaLiveActivity(true);
    QCoreApplication::processEvents();
    EXPECT_NE(shown<MediaClosedWingRight>(view), nullptr);

    manager->setMediaEnabled(false);
    spin(350);
    EXPECT_EQ(shown<MediaClosedWingLeft>(view), nullptr);
    EXPECT_EQ(shown<MediaClosedWingRight>(view), nullptr);
}

TEST_F(MediaWingsTest, AVisualizerAtRestStartsNoTimer) {
    MediaAudioVisualizer resting(false, Qt::white, 4, 13, 2.5, 2.5);
    resting.show();
    EXPECT_FALSE(resting.isAnimating());
    EXPECT_EQ(resting.sizeHint(), QSize(18, 13));
    MediaAudioVisualizer none(true, Qt::white, 0, 13, 2.5, 2.5);
    EXPECT_EQ(none.sizeHint(), QSize(0, 13));
    none.show();
    EXPECT_TRUE(none.isAnimating());
    none.hide();
    EXPECT_FALSE(none.isAnimating()) << "hidden bars need no timer";
    // Pausing lets the bars settle, then the timer stops.
    MediaAudioVisualizer bars(true, Qt::white, 4, 13, 2.5, 2.5);
    bars.show();
    bars.setPlaying(false);
    EXPECT_TRUE(bars.isAnimating());
    spin(400);
    EXPECT_FALSE(bars.isAnimating());
}

// The bars are copied from small pictures of one capsule while shown at full size, and
// drawn as shapes while the view comes or goes; both must give the same bars, in the
// current tint.
TEST_F(MediaWingsTest, BarsFromPicturesMatchBarsDrawnAsShapes) {
    MediaAudioVisualizer bars(false, Qt::white, 4, 13, 2.5, 2.5);
    bars.resize(24, 17); // the bars start within a pixel, as in a real wing
    const auto render = [&bars] {
        QImage image(bars.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bars.render(&image);
        return image;
    };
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
    const auto coverage = [](const QImage& image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };

    const QImage pictures = render();
    bars.setTransition(0.99999, 1);
    const QImage shapes = render();
    bars.setTransition(1, 1);
    EXPECT_GT(coverage(shapes), 4 * 2 * 255) << "four bars at rest are drawn";
    // An eighth of a pixel of difference at most, on the edges.
    EXPECT_LE(largestDifference(pictures, shapes), 40);
    EXPECT_NEAR(coverage(pictures), coverage(shapes), coverage(shapes) / 20);

    bars.setTint(QColor(255, 0, 0));
    const QImage red = render();
    EXPECT_EQ(coverage(red), coverage(pictures));
    int blue = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            blue = std::max(blue, qBlue(red.pixel(x, y)));
    EXPECT_EQ(blue, 0) << "the tint's change reaches the pictures";
}

} // namespace
} // namespace kyrozand::test
