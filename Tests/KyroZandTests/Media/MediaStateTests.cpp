// What plays, as values: times, positions, modes, adapter lines, commands, tints, bars.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <cmath>
#include <limits>

#include "Features/Media/MediaAdapterTransport.h"
#include "Features/Media/MediaAppDirectory.h"
#include "Features/Media/MediaArtworkColor.h"
#include "Features/Media/MediaArtworkImage.h"
#include "Features/Media/MediaAudioVisualizer.h"
#include "Features/Media/MediaPlaybackState.h"
#include "Features/Media/MediaSourceFilter.h"
#include "Media/MediaTestSupport.h"

namespace kyrozand::test {
namespace {

using Shuffle = MediaPlaybackState::ShuffleMode;
using Repeat = MediaPlaybackState::RepeatMode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MediaPlaybackStateTimes, FormatTime) {
    // Fractions are cut, not rounded, so 59.9 is still 0:59. Hours appear from 3600 on, and
    // minutes then get two digits: 3725 is 1 hour, 2 minutes and 5 seconds. Negative and
    // non-finite times read as 0:00. The two last cases do not fit a signed 64-bit number, whose
    // largest value, 9223372036854775807 seconds, is 2562047788015215 hours, 30 minutes and 7
    // seconds.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {61, "1:01"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {-1, "0:00"},
        {kInf, "0:00"},
        {-kInf, "0:00"},
        {kNaN, "0:00"},
        // Past the largest whole number of seconds, the largest stands for all.
        {9223372036854775808.0, "2562047788015215:30:07"},
        {1e300, "2562047788015215:30:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MediaPlaybackState::formatTime(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(MediaPlaybackStateTimes, ExtrapolatedElapsed) {
    // While playing, the position is the elapsed time plus the seconds since the timestamp times
    // the rate: 10 + 4 × 2 = 18. A rate of 0 counts as 1 then. The result is held between 0 and
    // the duration, so 2 - 10 gives 0 and 190 + 50 gives 200, but a duration of 0 means unknown
    // and sets no upper limit.
    const struct {
        const char* name;
        bool playing;
        double rate, elapsed, duration, timestamp, at, expected;
    } cases[] = {
        {"paused ignores the date", false, 0, 10, 200, 100, 150, 10},
        {"paused is clamped to the duration", false, 0, 500, 200, 100, 100, 200},
        {"playing at rate 0 runs at 1", true, 0, 10, 200, 100, 104, 14},
        {"playing at rate 2 runs twice as fast", true, 2, 10, 200, 100, 104, 18},
        {"past the end stops at the duration", true, 1, 190, 200, 100, 150, 200},
        {"without a duration it keeps growing", true, 1, 190, 0, 100, 150, 240},
        {"a date before the timestamp never goes negative", true, 1, 2, 200, 100, 90, 0},
        {"not a number reads as 0", false, 0, kNaN, 200, 100, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaPlaybackState state;
        state.isPlaying = c.playing;
        state.playbackRate = c.rate;
        state.elapsed = c.elapsed;
        state.duration = c.duration;
        state.timestamp = c.timestamp;
        EXPECT_DOUBLE_EQ(state.extrapolatedElapsed(c.at), c.expected);
    }
}

TEST(MediaPlaybackStateTimes, NextModes) {
    // With no state at all, both modes step on as if they were off.
    EXPECT_EQ(MediaPlaybackState::nextShuffle(std::nullopt), Shuffle::songs);
    EXPECT_EQ(MediaPlaybackState::nextRepeat(std::nullopt), Repeat::all);
    // The shuffle and repeat columns are independent and share rows only to save a loop. Shuffle
    // by albums is left by this step but not entered, while repeat goes round from off to all to
    // one and back to off.
    const struct {
        Shuffle shuffle;
        Shuffle nextShuffle;
        Repeat repeat;
        Repeat nextRepeat;
    } cases[] = {
        {Shuffle::off, Shuffle::songs, Repeat::off, Repeat::all},
        {Shuffle::songs, Shuffle::off, Repeat::all, Repeat::one},
        {Shuffle::albums, Shuffle::off, Repeat::one, Repeat::off},
    };
    for (const auto& c : cases) {
        MediaPlaybackState state;
        state.shuffleMode = c.shuffle;
        state.repeatMode = c.repeat;
        EXPECT_EQ(MediaPlaybackState::nextShuffle(state), c.nextShuffle);
        EXPECT_EQ(MediaPlaybackState::nextRepeat(state), c.nextRepeat);
    }
    // Numbers outside the known modes give nothing rather than a default. These raw numbers are
    // not the adapter's: 2 means repeat all here, while in an adapter line it means repeat one.
    EXPECT_FALSE(MediaPlaybackState::shuffleFromRaw(3));
    EXPECT_FALSE(MediaPlaybackState::repeatFromRaw(-1));
    EXPECT_EQ(MediaPlaybackState::repeatFromRaw(2), Repeat::all);
}

std::optional<MediaPlaybackState> decode(const std::string& line) {
    return MediaAdapterTransport::decode(line);
}

TEST(MediaAdapterDecode, ReadsTheFieldsAndTheirDefaults) {
    // In seconds, like the state's timestamp. A line without a timestamp gets the time it was
    // decoded, so the check below allows two seconds.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    auto bare = decode(R"({"payload":{"title":"A"}})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "A");
    EXPECT_TRUE(bare->artist.isEmpty() && bare->album.isEmpty());
    EXPECT_FALSE(bare->isPlaying);
    EXPECT_EQ(bare->duration, 0);
    EXPECT_EQ(bare->elapsed, 0);
    EXPECT_EQ(bare->playbackRate, 0);
    EXPECT_EQ(bare->shuffleMode, Shuffle::off);
    EXPECT_EQ(bare->repeatMode, Repeat::off);
    EXPECT_NEAR(bare->timestamp, before, 2);
    EXPECT_FALSE(bare->artworkImage || bare->bundleIdentifier || bare->appName || bare->artworkRemoteURL);

    // Times arrive in microseconds and are kept in seconds: 215000000 becomes 215, and the
    // timestamp keeps its quarter second. Keys the decoder does not know are passed over, inside
    // the payload and beside it.
    auto full = decode(
        R"({"payload":{"title":"T","artist":"Ar","album":"Al","playing":true,"playbackRate":0.5,)"
        R"("durationMicros":215000000,"elapsedTimeMicros":12500000,"timestampEpochMicros":1700000000250000,)"
        R"("shuffleMode":3,"repeatMode":2,"extra":{"x":1}},"other":true})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->artist, "Ar");
    EXPECT_EQ(full->album, "Al");
    EXPECT_TRUE(full->isPlaying);
    EXPECT_EQ(full->playbackRate, 0.5);
    EXPECT_EQ(full->duration, 215);
    EXPECT_EQ(full->elapsed, 12.5);
    EXPECT_DOUBLE_EQ(full->timestamp, 1700000000.25);
    EXPECT_EQ(full->shuffleMode, Shuffle::songs);
    EXPECT_EQ(full->repeatMode, Repeat::one);

    // Without a rate, a playing track gets 1, whereas the paused one above gets 0.
    EXPECT_EQ(decode(R"({"payload":{"title":"A","playing":true}})")->playbackRate, 1.0);
}

TEST(MediaAdapterDecode, ModeNumbers) {
    const struct {
        const char* value;
        Shuffle shuffle;
        Repeat repeat;
    } cases[] = {
        {"1", Shuffle::off, Repeat::off},     {"2", Shuffle::albums, Repeat::one},
        {"3", Shuffle::songs, Repeat::all},   {"0", Shuffle::off, Repeat::off},
        {"7", Shuffle::off, Repeat::off},     {"2.5", Shuffle::off, Repeat::off},
        {"\"3\"", Shuffle::off, Repeat::off}, {"-3", Shuffle::off, Repeat::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted in as raw JSON, so the case with inner quotes arrives as a string
        // and not as a number.
        auto state = decode(std::string(R"({"payload":{"title":"A","shuffleMode":)") + c.value +
                            R"(,"repeatMode":)" + c.value + "}}");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->shuffleMode, c.shuffle);
        EXPECT_EQ(state->repeatMode, c.repeat);
    }
}

TEST(MediaAdapterDecode, LinesThatSayNothingPlays) {
    // A payload needs a title that is a string, so an empty object, a number, a title outside the
    // payload and a line cut short all give no state.
    for (const char* line :
         {"", "not json", "[]", R"({"payload":[]})", R"({"payload":{}})", R"({"payload":{"title":5}})",
          R"({"title":"A"})", R"({"payload":{"title":"A")"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(decode(line));
    }
}

TEST(MediaAdapterDecode, NumbersOutOfRangeReadAsAbsent) {
    // Both numbers are beyond the range of a double. If the line is accepted, they must fall back
    // as if missing: a duration of 0, and a rate of 1 because the track is playing.
    auto state =
        decode(R"({"payload":{"title":"A","playing":true,"durationMicros":1e400,"playbackRate":-1e999}})");
    if (state) { // a parser may also refuse the line as a whole
        EXPECT_EQ(state->duration, 0);
        EXPECT_EQ(state->playbackRate, 1.0);
    }
}

TEST(MediaAdapterDecode, Artwork) {
    const QByteArray png = imageBytes(filledImage({40, 20}, Qt::red));
    const QByteArray big = imageBytes(filledImage({1024, 600}, Qt::blue), "JPEG");
    // A PNG header stating a size nobody should allocate for.
    QByteArray huge = imageBytes(filledImage({4, 4}, Qt::green));
    // In a PNG the width is a big-endian number that follows the 8-byte signature and the length
    // and type of the first chunk. 0xC350 is 195 × 256 + 80 = 50000.
    huge[16] = 0, huge[17] = 0, huge[18] = char(0xC3), huge[19] = 0x50; // width 50000
    // Scaling keeps the proportions, so 1024 by 600 becomes 512 by 300, while a small cover keeps
    // its size. The line break goes in as a JSON escape, so the line itself stays valid and only
    // the Base64 has a break in it. A case without a size expects no image.
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QSize> size;
    } cases[] = {
        {"a PNG", png.toBase64(), QSize(40, 20)},
        {"a large JPEG is shown at most 512 wide", big.toBase64(), QSize(512, 300)},
        {"not Base64", "@@@@", std::nullopt},
        {"Base64 with a line break", png.toBase64().insert(8, "\\n"), std::nullopt},
        {"Base64 of no image", QByteArray("hello world!").toBase64(), std::nullopt},
        {"an image past the pixel limit", huge.toBase64(), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = decode(R"({"payload":{"title":"A","artworkData":")" + c.data.toStdString() + "\"}}");
        ASSERT_TRUE(state) << "a cover never costs the state";
        ASSERT_EQ(state->artworkImage != nullptr, c.size.has_value());
        if (c.size) {
            EXPECT_EQ(state->artworkImage->size(), *c.size);
        }
    }
}

TEST(MediaAdapterCommands, TextCommandsBecomeAdapterArguments) {
    // Extra words after play are ignored, but set_time needs exactly one finite number. Seconds
    // become microseconds, so 1e12 gives 1e18, which fits 64 bits, and 1e13 is dropped. Mode
    // numbers are translated: shuffle 0, 1, 2 become 1, 3, 2, and repeat 0, 1, 2 become 1, 2, 3.
    // Fractions are cut, so 1.9 counts as 1, and unknown modes become 1, the adapter's off.
    const struct {
        const char* command;
        const char* arguments; // empty: dropped
    } cases[] = {
        {"play", "send 0"},
        {"pause", "send 1"},
        {"toggle_play_pause", "send 2"},
        {"stop", "send 3"},
        {"  next_track  ", "send 4"},
        {"previous_track", "send 5"},
        {"play loud", "send 0"},
        {"set_time 12.5", "seek 12500000"},
        {"set_time -3", "seek 0"},
        {"set_time 30.0", "seek 30000000"},
        {"set_time", ""},
        {"set_time soon", ""},
        {"set_time inf", ""},
        {"set_time nan", ""},
        {"set_time 1 2", ""},
        {"set_time 1e12", "seek 1000000000000000000"},
        {"set_time 1e13", ""}, // past what 64-bit microseconds hold
        {"set_shuffle_mode 1", "shuffle 3"},
        {"set_shuffle_mode 0", "shuffle 1"},
        {"set_shuffle_mode 2", "shuffle 2"},
        {"set_shuffle_mode 9", "shuffle 1"},
        {"set_shuffle_mode 1e300", "shuffle 1"},
        {"set_repeat_mode 2", "repeat 3"},
        {"set_repeat_mode 1.9", "repeat 2"},
        {"set_repeat_mode 0", "repeat 1"},
        {"set_repeat_mode -1", "repeat 1"},
        {"jump 3", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto arguments = MediaAdapterTransport::adapterArguments(QString::fromLatin1(c.command));
        // An empty expectation means the command gives no arguments at all, which is not the same
        // as an empty list.
        if (*c.arguments == 0)
            EXPECT_FALSE(arguments);
        else
            EXPECT_EQ(arguments.value_or(QStringList()).join(' '), QString::fromLatin1(c.arguments));
    }
}

TEST(MediaArtworkTint, FromTheCover) {
    // Colours are compared by channel, alpha included, with room for the rounding that 8-bit
    // pixels and scaling bring.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01 &&
               std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
    };
    const QColor white85 = QColor::fromRgbF(1, 1, 1, 0.85f);
    // No cover and a fully transparent one give the same fallback, white at 85 percent, since
    // neither has a pixel to average.
    EXPECT_TRUE(near(MediaArtworkColor::tint(nullptr), white85));
    const QImage transparent = filledImage({30, 30}, Qt::transparent);
    EXPECT_TRUE(near(MediaArtworkColor::tint(&transparent), white85));
    // A mid grey (saturation 0, brightness 0.5) is lifted to 0.85.
    const QImage grey = filledImage({30, 30}, QColor(128, 128, 128));
    const QColor greyTint = MediaArtworkColor::tint(&grey);
    EXPECT_NEAR(greyTint.redF(), 0.852, 0.01);
    // Green and blue must equal red, so lifting the brightness of a grey does not give it a hue.
    EXPECT_TRUE(near(greyTint, QColor::fromRgbF(greyTint.redF(), greyTint.redF(), greyTint.redF(), 1)));
    // A dark red (saturation 0.9, brightness 0.2) keeps its hue, within the bounds.
    const QImage darkRed = filledImage({30, 30}, QColor::fromHsvF(0, 0.9f, 0.2f));
    // Saturation is brought down from 0.9 to 0.85 and brightness raised from 0.2 to 0.65, so a
    // dark cover still gives a tint that can be seen.
    const QColor redTint = MediaArtworkColor::tint(&darkRed).toHsv();
    EXPECT_NEAR(redTint.hsvHueF(), 0, 0.01);
    EXPECT_NEAR(redTint.hsvSaturationF(), 0.85, 0.01);
    EXPECT_NEAR(redTint.valueF(), 0.65, 0.01);
    // Nearly transparent pixels do not count: the opaque half decides.
    QImage half = filledImage({24, 24}, QColor(0, 0, 255, 10));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            half.setPixelColor(x, y, QColor(0, 200, 0));
    // The top 12 of 24 rows are opaque green, the rest blue with an alpha of 10. If the blue rows
    // counted equally, green would come out near 0.39 instead of 200 / 255, about 0.78, and blue
    // would not be 0.
    const auto average = MediaArtworkColor::averageColor(half);
    ASSERT_TRUE(average);
    EXPECT_NEAR(average->greenF(), 200 / 255.0, 0.02);
    EXPECT_NEAR(average->blueF(), 0, 0.02);
}

TEST(MediaAudioVisualizerBars, Heights) {
    // Without a time the bars stand at rest, the first at 0.22 of the full height: 0.22 × 13 =
    // 2.86. No bar is lower than 2.5, which also covers a time that is not a number and a full
    // height of 0. At time 0 the first bar is at 8.125, halfway between a quarter of 13 and 13.
    EXPECT_NEAR(MediaAudioVisualizer::barHeight(0, std::nullopt, 13), 2.86, 1e-9);
    EXPECT_EQ(MediaAudioVisualizer::barHeight(2, std::nullopt, 5), 2.5);
    EXPECT_NEAR(MediaAudioVisualizer::barHeight(0, 0.0, 13), 8.125, 1e-9);
    EXPECT_EQ(MediaAudioVisualizer::barHeight(1, kNaN, 13), 2.5);
    EXPECT_EQ(MediaAudioVisualizer::barHeight(1, 3.0, 0), 2.5);
    double low = 100, high = 0;
    // Runs through 200 seconds in steps of 0.05, starting from a large time so that lost precision
    // would show. The heights must stay between a quarter of the full height, 3.25, and the full
    // 13, and come close to both.
    for (int step = 0; step < 4000; ++step) {
        const double t = 7e8 + step * 0.05;
        for (int index = 0; index < 6; ++index) {
            const double h = MediaAudioVisualizer::barHeight(index, t, 13);
            low = std::min(low, h);
            high = std::max(high, h);
            EXPECT_EQ(h, MediaAudioVisualizer::barHeight(index + 6, t, 13)) << "bars six apart move in step";
        }
    }
    EXPECT_GE(low, 3.25 - 1e-9);
    EXPECT_LE(high, 13 + 1e-9);
    EXPECT_LT(low, 4.5) << "the bars really move";
    EXPECT_GT(high, 12);
}

TEST(MediaSourceFilterRules, Accepts) {
    using F = MediaSourceFilter;
    // The stored text must match in letter case, and anything else falls back to any app. Player
    // identifiers are matched more loosely, whatever their case and with other parts around the
    // name.
    EXPECT_EQ(MediaSourceFilters::fromRaw("spotify"), F::spotify);
    EXPECT_EQ(MediaSourceFilters::fromRaw("Spotify"), F::any);
    EXPECT_TRUE(MediaSourceFilters::accepts(F::spotify, "spotify"));
    EXPECT_TRUE(MediaSourceFilters::accepts(F::spotify, "com.Spotify.Client"));
    EXPECT_FALSE(MediaSourceFilters::accepts(F::spotify, "vlc"));
    EXPECT_EQ(MediaSourceFilters::fromRaw("appleMusic"), F::any) << "no such player here";
    EXPECT_TRUE(MediaSourceFilters::accepts(F::any, "vlc"));
}

} // namespace
} // namespace kyrozand::test

namespace kyrozand::test {
namespace {

TEST(MediaAppDirectoryLookup, NamesAndIconsFromDesktopEntriesOnlyForUsableIds) {
    QTemporaryDir data;
    QDir(data.path()).mkpath("applications");
    const auto entry = [&](const QString& file, const QByteArray& text) {
        QFile f(data.filePath("applications/" + file));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    // The entry also has a German name and an action group with a name of its own. The plain name
    // in the main group is the one expected, so neither of the others may replace it.
    entry("vlc.desktop", "[Desktop Entry]\nType=Application\nName=VLC media player\nName[de]=VLC\nIcon=vlc\n"
                         "[Desktop Action new]\nName=New Window\n");
    entry("noname.desktop", "[Desktop Entry]\nIcon=x\n");
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // Points at a directory that does not exist, so applications installed on the machine cannot
    // answer for the test's own entries.
    qputenv("XDG_DATA_DIRS", data.filePath("none").toUtf8());
    // Answers from earlier lookups may still be held, so the cache is emptied once the new
    // directories are set.
    MediaAppDirectory::clearCache();

    const auto vlc = MediaAppDirectory::lookup("vlc");
    ASSERT_TRUE(vlc);
    EXPECT_EQ(vlc->name, "VLC media player");
    EXPECT_FALSE(MediaAppDirectory::lookup("noname")) << "an entry without a name";
    EXPECT_FALSE(MediaAppDirectory::lookup("missing"));
    // None of these may be used to build a file name. The one with a path would lead back to the
    // entry written above, so a lookup without the check would find it. The last two hold a line
    // break and a Unicode line separator.
    for (const QString& id : {QString(), QString("."), QString(".."), QString("../applications/vlc"),
                              QString("vlc\n"), QString("a\u2028b")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(MediaAppDirectory::isUsableIdentifier(id));
        EXPECT_FALSE(MediaAppDirectory::lookup(id));
    }
    // The decoded state names its player by the entry.
    auto state = MediaAdapterTransport::decode(R"({"payload":{"title":"A","bundleIdentifier":"vlc"}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->bundleIdentifier, QString("vlc"));
    EXPECT_EQ(state->appName, QString("VLC media player"));

    // An unset variable and an empty one both read as empty, and both are put back as unset.
    const auto restore = [](const char* key, const QByteArray& value) {
        value.isEmpty() ? qunsetenv(key) : qputenv(key, value);
    };
    restore("XDG_DATA_HOME", oldHome);
    restore("XDG_DATA_DIRS", oldDirs);
    // Emptied after the variables are restored, so later tests do not get names from the temporary
    // directory.
    MediaAppDirectory::clearCache();
}

} // namespace
} // namespace kyrozand::test
