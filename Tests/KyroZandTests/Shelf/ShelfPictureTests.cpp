/*
 * Checks the shelf's drag zone, thumbnail making and preview window against real files, pipes and
 * devices that the tests create or name. The thumbnail tests call the maker directly, or add files
 * to a store and let the loader report each outcome by signal, which the test waits for. The
 * preview tests hand the window a list of URLs, wait until its reading has settled, and only then
 * look at what is shown. Environment variables and the shared preview controller belong to the
 * whole process, so tests that change them have to mind what they leave behind. A pipe or a
 * stalled reading must give an answer rather than block, so several tests would hang instead of
 * fail if that rule were broken.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include "Features/Shelf/DragZone.h"
#include "Features/Shelf/ShelfPreviewWindow.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfThumbnailMaker.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/HeldReadings.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;

// A named pipe nobody writes to: reading it waits for ever.
QString makePipe(const QString& path) {
    // mkfifo fails when the path already exists, so each name can be used once per folder. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    return path;
}

// The window's location once its reading is done.
[[nodiscard]] bool settles(const ShelfPreviewWindow& window) {
    // A link or an empty list counts as settled too, since only the reading state is waited out.
    // Tests assert the result before looking at the content, which would otherwise still be the
    // placeholder.
    return testing::waitUntil([&] { return window.shown() != ShelfPreviewWindow::Shown::reading; });
}

TEST(DragZoneTest, ZoneOfAScreenWithoutNotchIsTheWidenedBandAtTheTopCentre) {
    const QRect screen(0, 0, 1920, 1080);
    zand::NotchGeometry notch;
    notch.notchWidth = 196;
    notch.notchHeight = 24;
    // With a 196 × 24 notch the zone is 396 wide, 200 more than the notch, and 48 high. Centred on
    // x = 960 it covers x 762 to 1157 and y 0 to 47, so the cases below probe the last pixel
    // inside and the first one outside.
    const QRect zone = DragZone::zone(screen, notch);
    struct Case {
        QPoint point;
        bool inside;
    };
    for (const Case& c : {Case{{762, 0}, true}, Case{{1157, 47}, true}, Case{{960, 20}, true},
                          Case{{761, 0}, false}, Case{{1158, 0}, false}, Case{{960, 48}, false}}) {
        EXPECT_EQ(DragZone::holds(zone, c.point), c.inside) << c.point.x() << "," << c.point.y();
    }
    // Of two screens side by side the second's zone is found for a point on it; the first
    // zone holding the point wins.
    const QRect right = DragZone::zone(QRect(1920, 0, 1920, 1080), notch);
    // The second screen starts at x = 1920, so its centre is 1920 + 960 = 2880.
    EXPECT_EQ(DragZone::firstHolding({zone, right}, QPoint(2880, 10)), 1);
    EXPECT_EQ(DragZone::firstHolding({zone, zone}, QPoint(960, 10)), 0);
    // x = 100 is on the first screen but left of its zone, which begins at 762, so no zone holds
    // the point.
    EXPECT_FALSE(DragZone::firstHolding({zone, right}, QPoint(100, 10)));
}

// googletest builds a new object of this class for each test, so every test starts with its own
// fixture and its own files.
class ShelfThumbnailTest : public ::testing::Test {
protected:
    // Writes a plain red PNG among the fixture's user files and returns its path. Callers pick
    // distinct sizes so that the size of a thumbnail tells which picture it came from.
    QString png(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = fixture_.userFile(name);
        image.save(path, "PNG");
        return path;
    }
    ShelfFixture fixture_;
};

TEST_F(ShelfThumbnailTest, PicturesAreScaledAndBrokenOrHugeOnesRefused) {
    // The longer side is brought to the limit and the shape is kept: 640 / 5 = 128 and 320 / 5 =
    // 64.
    const QImage small = ShelfThumbnailMaker::make(png(QStringLiteral("wide.png"), {640, 320}), 128);
    EXPECT_EQ(small.size(), QSize(128, 64));

    // A PNG header claiming 30000 × 30000 pixels: refused before any decoding.
    QByteArray header = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                        QByteArray::fromHex("0000753000007530080200000000000000");
    const QString huge = fixture_.makeUserFile(QStringLiteral("huge.png"), header);
    EXPECT_TRUE(ShelfThumbnailMaker::make(huge, 128).isNull());
    // The signature is right but no valid chunk follows, so the file looks like a PNG and yet
    // fails to decode.
    const QString corrupt = fixture_.makeUserFile(QStringLiteral("corrupt.png"), "\x89PNG\r\n\x1a\nnot really");
    EXPECT_TRUE(ShelfThumbnailMaker::make(corrupt, 128).isNull());
}

// Only a regular file is opened; a pipe named like a picture or a document gives no
// thumbnail at once, and no thumbnailer is asked to read it either.
TEST_F(ShelfThumbnailTest, OnlyRegularFilesAreOpenedAndAPipeGetsNoThumbnail) {
    using Opened = ShelfThumbnailMaker::Opened;
    // This also creates plain.txt, which the first case opens, so it has to run before the table
    // is used.
    const QString folder = QFileInfo(fixture_.makeUserFile(QStringLiteral("plain.txt"))).absolutePath();
    struct Case {
        QString path;
        Opened opened;
    };
    // The pipes are made while the table is built. The missing file is kept apart from the others:
    // it counts as failed, not as something that is not regular.
    const Case cases[] = {
        {fixture_.userFile(QStringLiteral("plain.txt")), Opened::regular},
        {makePipe(fixture_.userFile(QStringLiteral("pipe.png"))), Opened::notRegular},
        {makePipe(fixture_.userFile(QStringLiteral("pipe.pdf"))), Opened::notRegular},
        {QStringLiteral("/dev/null"), Opened::notRegular},
        {folder, Opened::notRegular},
        {fixture_.userFile(QStringLiteral("missing.png")), Opened::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile file;
        EXPECT_EQ(ShelfThumbnailMaker::openRegular(c.path, file), c.opened);
        // The caller's file is left open for a regular file only, so after any other result there
        // is nothing to read from.
        EXPECT_EQ(file.isOpen(), c.opened == Opened::regular);
        // The plain text file is left out because its thumbnail would depend on which thumbnailers
        // the machine has.
        if (c.opened != Opened::regular) {
            EXPECT_TRUE(ShelfThumbnailMaker::make(c.path, 128).isNull());
        }
    }

    ShelfStore& store = fixture_.open();
    // The pipe already exists, made by the table above; the store takes it like any other file.
    store.addFile(fixture_.userFile(QStringLiteral("pipe.png")));
    ASSERT_EQ(store.items().size(), 1);
    ShelfThumbnailLoader loader(store);
    QStringList failed;
    QObject::connect(&loader, &ShelfThumbnailLoader::thumbnailFailed, [&](const QString& key) { failed << key; });
    // False means no picture is at hand. The refusal is reported through the signal, so the test
    // waits for that before asking hasFailed.
    EXPECT_FALSE(loader.request(store.items().first()));
    ASSERT_TRUE(testing::waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_TRUE(loader.hasFailed(store.items().first()));
}

TEST_F(ShelfThumbnailTest, LoaderCachesPicturesAndNeverRetriesAFailure) {
    ShelfStore& store = fixture_.open();
    store.addFile(png(QStringLiteral("a.png"), {300, 300}));
    store.addFile(fixture_.makeUserFile(QStringLiteral("b.png"), "\x89PNG\r\n\x1a\ngarbage"));
    ShelfThumbnailLoader loader(store);
    int made = 0;
    // Counts the calls and passes the work on to the real maker, so any repeated attempt shows up
    // in the total.
    loader.setMaker([&made](const QString& path, int pixels) {
        ++made;
        return ShelfThumbnailMaker::make(path, pixels);
    });
    QStringList loaded;
    QStringList failed;
    QObject::connect(&loader, &ShelfThumbnailLoader::thumbnailLoaded, [&](const QString& key, const QImage&) {
        loaded << key;
    });
    QObject::connect(&loader, &ShelfThumbnailLoader::thumbnailFailed, [&](const QString& key) { failed << key; });
    for (const ShelfItem& item : store.items())
        loader.request(item);
    // The two outcomes may come in either order, so only their sum is awaited.
    ASSERT_TRUE(testing::waitUntil([&] { return loaded.size() + failed.size() == 2; }));
    // The store lists the newest item first: b.png was added last and is at 0, a.png is at 1.
    const ShelfItem good = store.items().at(1);
    const ShelfItem bad = store.items().at(0);
    EXPECT_EQ(loader.cachedThumbnail(good).size(), QSize(128, 128));
    EXPECT_TRUE(loader.hasFailed(bad));
    // From here on both answers must come from what the loader remembers: true for the cached
    // picture, false for the known failure.
    EXPECT_TRUE(loader.request(good));
    EXPECT_FALSE(loader.request(bad));
    // Lets any work started by the last two requests finish before the count is read; a wrongful
    // retry would make it 3.
    loader.waitForDone();
    EXPECT_EQ(made, 2);
}

// Fixture thumbnailers in a private data folder, run as the desktop would run them.
TEST_F(ShelfThumbnailTest, OtherFilesGoThroughTheirThumbnailer) {
    QTemporaryDir data;
    QDir(data.path()).mkpath(QStringLiteral("thumbnailers"));
    const QString picture = png(QStringLiteral("made.png"), {64, 64});
    // The owner's execute permission is needed because the script is started as a program through
    // its #! line.
    auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = data.filePath(name);
        ShelfFixture::write(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // The entry file is named after the part of the type behind the slash: text/x-csrc gives
    // thumbnailers/x-csrc.thumbnailer.
    auto entry = [&](const QString& mime, const QString& exec) {
        ShelfFixture::write(data.filePath(QStringLiteral("thumbnailers/") + mime.section('/', 1) + ".thumbnailer"),
                            ("[Thumbnailer Entry]\nExec=" + exec + "\nMimeType=" + mime + ";\n").toUtf8());
    };
    // The second argument is the output path and the third the size. The copy happens only when
    // the size is 128, so a picture coming back also proves that %s was filled in.
    const QString good = script(QStringLiteral("good.sh"), "[ \"$3\" = 128 ] && cp '" + picture.toUtf8() + "' \"$2\"");
    const QString bad = script(QStringLiteral("bad.sh"), "exit 1");
    // This one reports success but leaves a file that is not a picture, so the exit status alone
    // cannot be what decides.
    const QString junk = script(QStringLiteral("junk.sh"), "echo junk > \"$2\"");
    entry(QStringLiteral("text/x-csrc"), good + QStringLiteral(" %i %o %s"));
    entry(QStringLiteral("text/x-python"), bad + QStringLiteral(" %i %o"));
    entry(QStringLiteral("text/x-java"), junk + QStringLiteral(" %i %o"));
    // In front of the session's own data folders, where the mime database is.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_DIRS", data.path().toUtf8() + (dataDirs.isEmpty() ? QByteArray() : ":" + dataDirs));
    // The user's data folder comes before XDG_DATA_DIRS in the search, so it is pointed at a
    // folder that does not exist; thumbnailers installed for the user could otherwise win over the
    // fixtures.
    qputenv("XDG_DATA_HOME", (data.path() + QStringLiteral("/none")).toUtf8());

    // The space in the name checks that the path reaches the script as one argument. The 64 × 64
    // picture comes back at its own size: it is not enlarged to 128.
    EXPECT_EQ(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("a b.c"), "int x;"), 128).size(),
              QSize(64, 64));
    // An exit status of 1 and an output that cannot be decoded both end in a null image.
    EXPECT_TRUE(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("b.py"), "x = 1"), 128).isNull());
    EXPECT_TRUE(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("c.java"), "class A {}"), 128).isNull());
    // A value never splits into several arguments, whatever it holds.
    EXPECT_EQ(ShelfThumbnailMaker::arguments(QStringLiteral("t -s %s \"%i\" %o"), QStringLiteral("/a b/c d"),
                                             QStringLiteral("/o"), 64),
              (QStringList{"t", "-s", "64", "/a b/c d", "/o"}));
    // The environment outlives the test, so the saved values are put back. The checks above are
    // EXPECTs, which let the test go on to this point even when they fail.
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_DATA_HOME", dataHome);
}

// Programs are found as the desktop finds them: a bare name through PATH, and an entry
// whose TryExec or Exec program is not installed gives way to the next one.
TEST_F(ShelfThumbnailTest, ThumbnailerProgramsAreFoundThroughPathAndTryExec) {
    QTemporaryDir data;
    QDir(data.path()).mkpath(QStringLiteral("thumbnailers"));
    QDir(data.path()).mkpath(QStringLiteral("bin"));
    const QString big = png(QStringLiteral("big.png"), {64, 64});
    const QString small = png(QStringLiteral("small.png"), {32, 32});
    // The two programs copy pictures of different sizes, so the thumbnail's size tells which of
    // them ran.
    auto program = [&](const QString& name, const QString& picture) {
        const QString path = data.filePath(QStringLiteral("bin/") + name);
        ShelfFixture::write(path, "#!/bin/sh\ncp '" + picture.toUtf8() + "' \"$2\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    program(QStringLiteral("kyrozand-test-thumbnailer"), big);
    // This program exists and could run, so only the failing TryExec of the first entry keeps it
    // out. A 32 × 32 result would mean that TryExec was ignored.
    const QString wrong = program(QStringLiteral("wrong-thumbnailer"), small);
    // Every entry written here claims the same type, so which one is used depends on their order
    // and on whether their programs are found.
    auto entry = [&](const QString& file, const QByteArray& lines) {
        ShelfFixture::write(data.filePath(QStringLiteral("thumbnailers/") + file),
                            "[Thumbnailer Entry]\n" + lines + "MimeType=text/x-csrc;\n");
    };
    // In file-name order: the first two cannot run here, the third names its program bare.
    entry(QStringLiteral("1-tryexec.thumbnailer"),
          "TryExec=kyrozand-not-installed\nExec=" + wrong.toUtf8() + " %i %o\n");
    // There is no TryExec here: the absent Exec program itself has to rule the entry out.
    entry(QStringLiteral("2-missing.thumbnailer"), "Exec=kyrozand-not-installed %i %o\n");
    entry(QStringLiteral("3-path.thumbnailer"),
          "TryExec=kyrozand-test-thumbnailer\nExec=kyrozand-test-thumbnailer %i %o\n");
    const QByteArray path = qgetenv("PATH");
    // The old PATH is kept behind the new folder because the scripts themselves call cp by its
    // bare name.
    qputenv("PATH", data.filePath(QStringLiteral("bin")).toUtf8() + ":" + path);
    // The session's own data folders stay behind ours: they hold the type database and,
    // in the test session, no thumbnailers of the machine.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", data.path().toUtf8() + (dataDirs.isEmpty() ? QByteArray() : ":" + dataDirs));
    qputenv("XDG_DATA_HOME", (data.path() + QStringLiteral("/none")).toUtf8());

    // The command comes back as the entry spells it, with the program name bare and %i and %o not
    // yet filled in.
    EXPECT_EQ(ShelfThumbnailMaker::thumbnailerCommand(QStringLiteral("text/x-csrc")),
              QStringLiteral("kyrozand-test-thumbnailer %i %o"));
    EXPECT_EQ(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("a.c"), "int x;"), 128).size(),
              QSize(64, 64));
    // Put back before the next check on purpose: the same entry must now be refused, which shows
    // that the program is looked up again on each call and not remembered.
    qputenv("PATH", path);
    EXPECT_FALSE(ShelfThumbnailMaker::thumbnailerCommand(QStringLiteral("text/x-csrc")))
        << "no entry can run once the program is off the PATH";
    qputenv("XDG_DATA_DIRS", dataDirs);
    qunsetenv("XDG_DATA_HOME");
}

// A one-second Motion-JPEG AVI of `frames` frames, red on top and blue below.
QByteArray motionJpegAvi(QSize size, int frames) {
    // The same JPEG serves for all frames, so any frame a thumbnailer picks gives the same
    // picture. frames must not be zero, as the frame time is worked out by dividing by it.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&picture).fillRect(0, 0, size.width(), size.height() / 2, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    // RIFF chunks start on even offsets. Padding the JPEG itself keeps chunk() simple: the extra
    // byte is counted in the size, and the other bodies built here have an even length already.
    if (jpeg.size() % 2 != 0)
        jpeg.append('\0');

    // RIFF numbers are little-endian: 320, which is 0x140, becomes the bytes 40 01 00 00.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    const auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
    // The size counts the body alone, not the eight bytes of id and size in front of it.
    const auto chunk = [&](const QByteArray& id, const QByteArray& body) { return id + le32(body.size()) + body; };
    // The four letters of the list type belong to the body, so they are included in the list's
    // size.
    const auto list = [&](const QByteArray& type, const QByteArray& body) {
        return chunk("LIST", type + body);
    };
    const quint32 w = size.width();
    const quint32 h = size.height();
    // The first field is the time per frame in microseconds: 10 frames give 100000. The flag 0x10
    // announces the index that follows the frames.
    const QByteArray avih = le32(1000000 / frames) + le32(0) + le32(0) + le32(0x10) + le32(frames) + le32(0) +
                            le32(1) + le32(jpeg.size()) + le32(w) + le32(h) + QByteArray(16, '\0');
    // Rate over scale is the frame rate: with 10 frames it is 10 / 1 per second for a length of 10
    // frames, hence one second.
    const QByteArray strh = QByteArray("vidsMJPG") + le32(0) + le16(0) + le16(0) + le32(0) + le32(1) +
                            le32(frames) + le32(0) + le32(frames) + le32(jpeg.size()) + le32(0xFFFFFFFF) +
                            le32(0) + le16(0) + le16(0) + le16(w) + le16(h);
    // A bitmap header whose first field is its own length, 40 bytes; the fields written here must
    // add up to that.
    const QByteArray strf = le32(40) + le32(w) + le32(h) + le16(1) + le16(24) + QByteArray("MJPG") +
                            le32(w * h * 3) + le32(0) + le32(0) + le32(0) + le32(0);
    QByteArray movi;
    QByteArray index;
    for (int i = 0; i < frames; ++i) {
        // Offsets count from the letters "movi", so the first frame is at 4. The entry has to be
        // written before its frame is appended: with a JPEG of 1000 bytes the second frame is at 4
        // + 8 + 1000 = 1012.
        index += QByteArray("00dc") + le32(0x10) + le32(4 + movi.size()) + le32(jpeg.size());
        movi += chunk("00dc", jpeg);
    }
    // Headers first, then frames, then the index, whose offsets refer back into the frame list.
    const QByteArray body = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                            list("movi", movi) + chunk("idx1", index);
    return chunk("RIFF", "AVI " + body);
}

// The desktop's own video thumbnailer, as bootstrap installs it: its entry names the
// program bare, so it only runs when the program is looked up through PATH.
TEST_F(ShelfThumbnailTest, AVideoGetsItsPictureFromTheInstalledVideoThumbnailer) {
    const QString entry = QStringLiteral("/usr/share/thumbnailers/ffmpegthumbnailer.thumbnailer");
    ASSERT_TRUE(QFileInfo::exists(entry)) << "scripts/bootstrap installs ffmpegthumbnailer";
    QTemporaryDir home;
    // Only the system's folder is searched and the user's data folder is an empty one, so the
    // entry checked above is the one meant to be found.
    qputenv("XDG_DATA_DIRS", "/usr/share");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString video =
        fixture_.makeUserFile(QStringLiteral("clip one.avi"), motionJpegAvi(QSize(320, 240), 10));
    // The type selects the entry, so a wrong type would surface here and not as an unexplained
    // null thumbnail below.
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(video).name(), QStringLiteral("video/x-msvideo"));

    const QImage thumbnail = ShelfThumbnailMaker::make(video, 128);
    ASSERT_FALSE(thumbnail.isNull());
    // A 320 × 240 video fitted to 128 gives 128 × 96; only the longer side is checked.
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 128);
    // The picture is the video's: red above, blue below.
    const QColor top = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 5);
    const QColor bottom = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() * 4 / 5);
    EXPECT_GT(top.red(), 180) << top.name().toStdString();
    EXPECT_LT(top.blue(), 80) << top.name().toStdString();
    EXPECT_GT(bottom.blue(), 180) << bottom.name().toStdString();
    qunsetenv("XDG_DATA_DIRS");
    qunsetenv("XDG_DATA_HOME");
}

TEST(ShelfPreviewTest, StartIndexIsClampedAndStepsStayInTheList) {
    ShelfPreviewWindow window;
    const QList<QUrl> urls{QUrl(QStringLiteral("https://a.example/")), QUrl(QStringLiteral("https://b.example/")),
                           QUrl(QStringLiteral("https://c.example/"))};
    struct Case {
        int start;
        int expected;
    };
    // Three URLs make 2 the highest index: -1 becomes 0, while 3 and 99 become 2. The same window
    // is reused, so each call also replaces the previous list and position.
    for (const Case& c : {Case{-1, 0}, Case{1, 1}, Case{3, 2}, Case{99, 2}}) {
        window.setUrls(urls, c.start);
        EXPECT_EQ(window.currentIndex(), c.expected) << c.start;
    }
    // A link needs no reading, so its state can be checked at once without settles().
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::link);
    // The last case left the window at index 2, so this step has nowhere to go; the next one would
    // reach -3 and stops at 0. Steps do not wrap round.
    window.step(1);
    EXPECT_EQ(window.currentIndex(), 2);
    window.step(-5);
    EXPECT_EQ(window.currentIndex(), 0);
    window.setUrls({}, 0);
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::none);
}

TEST(ShelfPreviewTest, TextsArePrivateFilesNamedAfterTheirSanitizedName) {
    // The slash becomes a dash, since left as it is it would name a folder: "a/b" gives a-b.txt.
    const auto first = ShelfStore::temporaryTextFile(QStringLiteral("one"), QStringLiteral("a/b"));
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(first->toLocalFile()).fileName(), QStringLiteral("a-b.txt"));
    // The same name leads to the same file, whose content is replaced. A URL handed out earlier
    // therefore shows the newer text.
    const auto second = ShelfStore::temporaryTextFile(QStringLiteral("two"), QStringLiteral("a/b"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(ShelfFixture::read(second->toLocalFile()), QByteArray("two"));
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(second->toLocalFile()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(second->toLocalFile()).absolutePath()).constData(), &folder), 0);
    // The mask removes the file type bits and leaves the permissions: the owner alone may read and
    // write the file, or enter its folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Space toggles: shows the list, closes whatever it is given next; "Preview" only shows.
TEST(ShelfPreviewTest, ToggleShowsThenClosesAndAnEmptyListShowsNothing) {
    ShelfQuickLookController& controller = ShelfQuickLookController::shared();
    const QList<QUrl> urls{QUrl(QStringLiteral("https://a.example/")), QUrl(QStringLiteral("https://b.example/"))};
    // The controller is shared by the whole process, so the test begins by making sure that an
    // empty list leaves nothing visible.
    controller.show({}, 0);
    EXPECT_FALSE(controller.isVisible());
    // Nothing is visible yet, so toggling shows the list; start index 5 is clamped to 1, the last
    // of two.
    controller.toggle(urls, 5);
    ASSERT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.window()->currentIndex(), 1);
    // Showing while already visible keeps the window open and only moves it to the new list and
    // index.
    controller.show(urls, -3);
    EXPECT_EQ(controller.window()->currentIndex(), 0);
    controller.toggle({}, 0);
    EXPECT_FALSE(controller.isVisible());
    controller.toggle(urls, 0);
    EXPECT_TRUE(controller.isVisible());
    // Leaves the shared controller hidden for whatever runs next in this process.
    controller.window()->close();
}

// A picture, a text and a PDF made here, each as the window shows it. With
// KYROZAND_SCREENSHOTS set to a folder the window's pictures are kept there.
// Whatever the text file, the preview lays out a bounded amount of it: its first MiB,
// in lines of bounded length, and says when that is only the beginning. A 4 GiB file of
// zero bytes (one line of a million characters) held the program for a minute.
TEST(ShelfPreviewTest, TextIsShownBoundedAndSaysWhenOnlyItsBeginningIs) {
    QTemporaryDir dir;
    const qint64 limit = ShelfPreviewWindow::kTextLimit;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 size; // grown sparse to this size when larger than the bytes
        bool beginningOnly;
        QString text;      // the whole text shown, when not empty
        QString lastPiece; // how the text shown ends, when not empty
    };
    // The line of 2500 characters shows the splitting: it becomes 1000, 1000 and 500, with line
    // breaks put in that the file does not have. The last case is exactly limit bytes long, limit
    // - 3 newlines and "end", so nothing is cut and no note appears.
    const Case cases[] = {
        {"notes.txt", "two\nlines\n", 0, false, QStringLiteral("two\nlines\n"), {}},
        {"one-line.txt",
         QByteArray(2500, 'x'),
         0,
         false,
         QString(1000, u'x') + u'\n' + QString(1000, u'x') + u'\n' + QString(500, u'x'),
         {}},
        {"zeros.txt", {}, qint64(4) << 30, true, {}, {}},
        // The limit falls inside the two bytes of "é": the half is not shown.
        {"cut.txt", QByteArray(limit - 1, 'a') + "\xc3\xa9 and more", 0, true, {}, QStringLiteral("aaa")},
        {"exact.txt", QByteArray(limit - 3, '\n') + "end", 0, false, {}, QStringLiteral("\nend")},
    };
    // One window serves all cases, so the note must also go away again when a whole file follows a
    // shortened one.
    ShelfPreviewWindow window;
    const auto* editor = window.findChild<QPlainTextEdit*>();
    const auto* note = window.findChild<QLabel*>(QStringLiteral("textNote"));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(note, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        ShelfFixture::write(path, c.bytes);
        if (c.size > c.bytes.size()) {
            // Growing the file this way adds zero bytes without writing them, so the 4 GiB need
            // hardly any room where the file system supports holes.
            ASSERT_TRUE(QFile::resize(path, c.size));
        }
        window.setUrls({QUrl::fromLocalFile(path)}, 0);
        ASSERT_TRUE(settles(window));
        ASSERT_EQ(window.shown(), ShelfPreviewWindow::Shown::text);
        // The window is not shown in this test, so isVisible() would be false for the note in any
        // case; isVisibleTo() tells whether it would appear along with the window.
        EXPECT_EQ(note->isVisibleTo(&window), c.beginningOnly);
        EXPECT_EQ(note->text(), QStringLiteral("Only the beginning of this file is shown."));
        const QTextDocument* document = editor->document();
        int longest = 0;
        qint64 characters = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // A block's length includes its separator, hence the - 1. For exact.txt only the three
            // letters of "end" are counted.
            longest = std::max(longest, block.length() - 1);
            characters += block.length() - 1;
        }
        EXPECT_LE(longest, ShelfPreviewWindow::kLineLimit);
        EXPECT_LE(characters, limit);
        const QString shown = editor->toPlainText();
        if (!c.text.isEmpty()) {
            EXPECT_EQ(shown, c.text);
        }
        if (!c.lastPiece.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(c.lastPiece)) << shown.right(8).toStdString();
        }
        // Decoding half of the "é" in cut.txt would leave this character in the text.
        EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
    }
}

TEST(ShelfPreviewTest, PictureTextAndPdfAreShown) {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sunset.png"));
    QImage image(800, 500, QImage::Format_RGB32);
    image.fill(QColor(230, 120, 40));
    QPainter(&image).fillRect(0, 300, 800, 200, QColor(30, 40, 120));
    ASSERT_TRUE(image.save(picture));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ShelfFixture::write(text, "First line of the notes\nSecond line, a little longer than the first\n");
    const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
    {
        // The inner scope ends the painter first and then the writer, which completes the PDF
        // before the window reads it.
        QPdfWriter writer(pdf);
        // At 72 dots per inch one painter unit is one point, so the rectangles below are given in
        // points on the page.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
        painter.drawText(QRect(40, 40, 500, 80), QStringLiteral("A letter in PDF"));
        painter.fillRect(QRect(40, 160, 300, 120), QColor(20, 120, 60));
    }

    ShelfPreviewWindow window;
    const QString other = dir.filePath(QStringLiteral("archive.tar.gz"));
    ShelfFixture::write(other, QByteArray::fromHex("1f8b0800000000000003") + QByteArray(2000, 'x'));
    window.setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(text), QUrl::fromLocalFile(pdf),
                    QUrl::fromLocalFile(other), QUrl(QStringLiteral("https://example.org/page"))},
                   0);
    window.show();
    ASSERT_TRUE(
        testing::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const QString keep = qEnvironmentVariable("KYROZAND_SCREENSHOTS");
    // The grabbed picture is returned for the checks whether or not it is also saved.
    const auto shot = [&](const QString& name) {
        testing::spin(300);
        const QImage grabbed = window.grab().toImage();
        if (!keep.isEmpty())
            grabbed.save(QDir(keep).filePath(name));
        return grabbed;
    };
    // Whether some pixel of the shot is close to the colour.
    const auto holds = [](const QImage& shot, QColor colour) {
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) < 30)
                    return true;
            }
        return false;
    };

    ASSERT_TRUE(settles(window));
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::image);
    const QImage first = shot(QStringLiteral("preview-image.png"));
    // One colour fills the upper part of the picture and the other the lower, so finding both
    // shows that neither part is missing.
    EXPECT_TRUE(holds(first, QColor(230, 120, 40)));
    EXPECT_TRUE(holds(first, QColor(30, 40, 120)));

    window.step(1);
    ASSERT_TRUE(settles(window));
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::text);
    (void)shot(QStringLiteral("preview-text.png"));
    const auto* editor = window.findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_TRUE(editor->toPlainText().startsWith(QStringLiteral("First line of the notes")));

    window.step(1);
    ASSERT_TRUE(settles(window));
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::pdf);
    // Pages are rendered off the main thread; the green box shows once they are.
    EXPECT_TRUE(testing::waitUntil([&] { return holds(window.grab().toImage(), QColor(20, 120, 60)); }));
    (void)shot(QStringLiteral("preview-pdf.png"));

    window.step(1);
    ASSERT_TRUE(settles(window));
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::file);
    (void)shot(QStringLiteral("preview-file.png"));
    // The link is shown in the same call, so there is nothing to wait for.
    window.step(1);
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::link);
    (void)shot(QStringLiteral("preview-link.png"));
}

// A pipe, whatever its name says, is described with the reason it is not shown, and
// the window does not wait for a writer; nor does it read a device.
TEST(ShelfPreviewTest, APipeOrADeviceIsNotReadAndThePreviewSaysWhy) {
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const char* name : {"pipe.txt", "pipe.png", "pipe.pdf"})
        urls.append(QUrl::fromLocalFile(makePipe(dir.filePath(QString::fromUtf8(name)))));
    // A read from this device yields zero bytes without end, so unlike a pipe it would not block
    // at the first read but would never finish.
    urls.append(QUrl::fromLocalFile(QStringLiteral("/dev/zero")));
    ShelfPreviewWindow window;
    const auto* description = window.findChild<QLabel*>(QStringLiteral("description"));
    ASSERT_NE(description, nullptr);
    window.setUrls(urls, 0);
    for (int index = 0; index < urls.size(); ++index) {
        SCOPED_TRACE(urls.at(index).toLocalFile().toStdString());
        if (index > 0)
            window.step(1);
        // An ASSERT, because a wrong position would make the remaining checks speak about another
        // file than the trace names.
        ASSERT_EQ(window.currentIndex(), index);
        ASSERT_TRUE(settles(window));
        EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::notRegular);
        EXPECT_TRUE(description->text().contains(ShelfPreviewWindow::kNotRegular))
            << description->text().toStdString();
    }
}

// While a file's reading waits (a mount that stopped answering), the window describes
// the file by its name; stepping on drops the reading, whose late outcome changes
// nothing, and a window that goes while its reading waits is never called.
TEST(ShelfPreviewTest, AReadingThatWaitsHoldsNothingAndItsLateOutcomeIsDropped) {
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    ShelfFixture::write(notes, "some notes\n");
    const QUrl link(QStringLiteral("https://example.org/"));
    // Held by pointer so that the test can destroy the window while its reading is still waiting.
    auto window = std::make_unique<ShelfPreviewWindow>();
    const auto* description = window->findChild<QLabel*>(QStringLiteral("description"));
    ASSERT_NE(description, nullptr);
    {
        testing::HeldReadings held;
        window->setUrls({QUrl::fromLocalFile(notes), link}, 0);
        EXPECT_EQ(window->shown(), ShelfPreviewWindow::Shown::reading);
        EXPECT_TRUE(description->text().startsWith(QStringLiteral("notes.txt"))) << description->text().toStdString();
        // Makes sure the reading has really begun to wait; stepping earlier might drop one that
        // had not yet started.
        ASSERT_TRUE(testing::waitUntil([&] { return held.arrived() == 1; }));
        window->step(1);
        EXPECT_EQ(window->shown(), ShelfPreviewWindow::Shown::link);
        // Released only after the step, so the outcome arrives when the window is already on the
        // link.
        held.letGo();
    }
    // A later reading's outcome comes through the same turns after the dropped one's.
    ShelfPreviewWindow other;
    other.setUrls({QUrl::fromLocalFile(notes)}, 0);
    ASSERT_TRUE(settles(other));
    EXPECT_EQ(other.shown(), ShelfPreviewWindow::Shown::text);
    // The first window must still show the link in both its state and its text; a late outcome
    // that was let through would have turned it back to the notes.
    EXPECT_EQ(window->shown(), ShelfPreviewWindow::Shown::link);
    EXPECT_EQ(description->text(), link.toDisplayString());

    testing::HeldReadings held;
    // Back from the link to the notes, which starts a second reading that is held in turn.
    window->step(-1);
    ASSERT_TRUE(testing::waitUntil([&] { return held.arrived() == 1; }));
    // The window goes before its reading is released, and the description label goes with it, so
    // that pointer must not be used below.
    window.reset();
    held.letGo();
    ShelfPreviewWindow last;
    last.setUrls({QUrl::fromLocalFile(notes)}, 0);
    // Waiting for this later reading gives the abandoned one time to deliver its outcome; a call
    // into the destroyed window would happen before the test ends.
    ASSERT_TRUE(settles(last));
}

} // namespace
} // namespace kyrozand
