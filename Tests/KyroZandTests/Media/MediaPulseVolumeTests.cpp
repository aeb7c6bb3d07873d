// The player card's system volume against a real sound server with the null sinks
// "Speakers" (default) and "Headphones", in a test session of its own (elsewhere these
// skip).

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSlider>

#include <cmath>

#include "Features/Media/MediaPlayerCard.h"
#include "Features/Media/MediaPulseVolume.h"
#include "Features/Media/MusicManager.h"
#include "Media/MediaTestSupport.h"
#include "Panel/PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/PulseAudioClient.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::ManualScheduler;

// Only whether the variable is set counts, not its value. The fixture asks this before it touches
// a sound server, so the tests built on it leave the user's own volume alone elsewhere.
bool inPulseSession() {
    return qEnvironmentVariableIsSet("KYROZAND_MEDIA_PULSE_SESSION");
}

void pactl(const QStringList& arguments) {
    // Starts at a failing value, so a run that does not report an exit code is not taken for
    // success.
    int code = -1;
    kyrozand::testing::run(QStringLiteral("pactl"), arguments, &code);
    ASSERT_EQ(code, 0) << arguments.join(u' ').toStdString();
}

// The percent pactl shows for the sink's loudest channel.
int sinkPercent(const QString& sink) {
    const QString text =
        kyrozand::testing::run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), sink});
    // For each channel pactl prints a raw number, a percentage and decibels, split by slashes. The
    // slash in front picks out the percentage: "/  50%" gives 50.
    static const QRegularExpression channel(QStringLiteral("/\\s*(\\d+)%"));
    // Stays -1 when the text holds no percentage, as for a sink pactl does not know.
    int loudest = -1;
    for (auto it = channel.globalMatch(text); it.hasNext();)
        loudest = std::max(loudest, it.next().captured(1).toInt());
    return loudest;
}

// Counts the writes that reach the server.
class CountingVolume final : public MediaSystemVolume {
public:
    explicit CountingVolume(MediaPulseVolume& inner) : inner_(inner) {}
    std::optional<double> read() override { return inner_.read(); }
    void readWhenReady(std::function<void(std::optional<double>)> done) override {
        inner_.readWhenReady(std::move(done));
    }
    void write(double volume) override {
        // Counted here, behind the manager, so slider moves the manager holds back do not show up.
        // Reads pass through uncounted.
        ++writes;
        inner_.write(volume);
    }
    int writes = 0;

private:
    // Not owned, so the wrapped volume must outlive this object. The fixture's does, since the
    // manager that holds the wrapper is a local of the test.
    MediaPulseVolume& inner_;
};

// Two clocks are at work. The client and the volume run on the real main scheduler, so their
// results are waited for, while the manual one serves a manager made in a test and moves only when
// told. The client is declared before the volume that uses it.
class MediaPulseVolumeTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    PulseAudioClient client{MainScheduler::system()};
    MediaPulseVolume volume{client, MainScheduler::system()};

    void SetUp() override {
        if (!inPulseSession())
            GTEST_SKIP() << "needs the media sound session";
        // Both settings are put back before each test, because the server keeps what the test
        // before it wrote.
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("Speakers")});
        pactl({QStringLiteral("set-sink-volume"), QStringLiteral("Speakers"), QStringLiteral("50%")});
        std::optional<double> first;
        bool answered = false;
        // The callback writes to locals of this function, so the wait below must see the answer
        // before they go out of scope. It also means that a test starts with a client that already
        // knows its sink.
        volume.readWhenReady([&](std::optional<double> value) {
            first = value;
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        ASSERT_EQ(first, 0.5) << "a read before the server answered lands when it does";
    }
};

TEST(MediaPulseVolumeMath, WholePercentRoundedAwayFromZero) {
    // The value is clamped to 0 to 1, then rounded with halves going up: 0.125 is 12.5 percent and
    // gives 13, 0.005 gives 1, 0.994 gives 99. Infinity is not clamped to 100; like not a number
    // it gives no percent at all.
    const std::pair<double, std::optional<int>> cases[] = {
        {0.125, 13},
        {1.7, 100},
        {-0.2, 0},
        {0.005, 1},
        {0.994, 99},
        {NAN, std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& [value, percent] : cases)
        EXPECT_EQ(MediaPulseVolume::percentFor(value), percent) << value;
}

TEST_F(MediaPulseVolumeTest, WritesLandAsWholePercentOnTheDefaultSink) {
    // The sink starts at 50 and each expected percent differs from the one before, so no wait can
    // be met by an old value.
    for (const auto& [value, percent] : {std::pair{0.125, 13}, std::pair{1.7, 100}, std::pair{-0.2, 0}}) {
        volume.write(value);
        // The percent is copied into the lambda under its own name because C++17 does not let a
        // lambda capture a structured binding.
        EXPECT_TRUE(waitUntil([&, percent = percent] {
            return sinkPercent(QStringLiteral("Speakers")) == percent;
        })) << value
            << " gave " << sinkPercent(QStringLiteral("Speakers"));
    }
    volume.write(NAN);
    // There is no change to wait for, so a wrong write gets 100 ms to land. The 0 expected next is
    // left from the last case above.
    spin(100);
    EXPECT_EQ(sinkPercent(QStringLiteral("Speakers")), 0) << "not a number changes nothing";
    EXPECT_EQ(sinkPercent(QStringLiteral("Headphones")) >= 0, true);
}

TEST_F(MediaPulseVolumeTest, ReadsTheSinkInWholePercent) {
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("Speakers"), QStringLiteral("35%")});
    // The comparison is exact on purpose. The server keeps volumes in steps of 1/65536, and 35
    // percent would be step 22937.6, so only a reading rounded to whole percent can equal 0.35.
    EXPECT_TRUE(waitUntil([&] { return volume.read() == 0.35; }));
}

TEST_F(MediaPulseVolumeTest, FiveQuickSliderMovesWriteOnce) {
    TestSettings settings;
    QTemporaryDir dir;
    MusicManager::Parts parts;
    parts.transport = std::make_unique<MediaAdapterTransport>(dir.filePath("missing"));
    auto counting = std::make_unique<CountingVolume>(volume);
    CountingVolume* writes = counting.get();
    parts.systemVolume = std::move(counting);
    MusicManager manager(settings.defaults, scheduler, std::move(parts));
    MediaPlaybackState state;
    state.title = QStringLiteral("Song");
    // Differs from the sink's 50 percent, so the 0.5 seen after showing the card must have been
    // read from the server.
    manager.setSystemVolumeReading(0.1);
    MediaPlayerCard card(manager, 142);
    card.resize(460, 190);
    card.show();
    EXPECT_TRUE(waitUntil([&] { return manager.systemVolume() == 0.5; })) << "read when shown";

    auto* slider = card.findChild<QSlider*>(QStringLiteral("mediaVolume"));
    // Each move comes 20 ms after the last. When the writes are first counted, the first move is
    // 100 ms old and the last one 20 ms, and nothing has gone out. Another 80 ms makes the last
    // one 100 ms old, and a single write follows.
    for (int value : {300, 400, 500, 600, 700}) {
        slider->setValue(value);
        scheduler.advance(20ms);
    }
    EXPECT_EQ(writes->writes, 0);
    scheduler.advance(80ms);
    EXPECT_EQ(writes->writes, 1);
    // The one write carries the last position, 700 thousandths, which the sink shows as 70
    // percent.
    EXPECT_TRUE(waitUntil([&] { return sinkPercent(QStringLiteral("Speakers")) == 70; }));
}

} // namespace
} // namespace kyrozand::test
