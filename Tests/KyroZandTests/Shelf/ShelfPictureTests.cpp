#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Features/Shelf/DragZone.h"
#include "Features/Shelf/ShelfPreviewWindow.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfThumbnailMaker.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;

TEST(DragZoneTest, ZoneOfAScreenWithoutNotchIsTheWidenedBandAtTheTopCentre) {
    const QRect screen(0, 0, 1920, 1080);
    zand::NotchGeometry notch;
    notch.notchWidth = 196;
    notch.notchHeight = 24;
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
    EXPECT_EQ(DragZone::firstHolding({zone, right}, QPoint(2880, 10)), 1);
    EXPECT_EQ(DragZone::firstHolding({zone, zone}, QPoint(960, 10)), 0);
    EXPECT_FALSE(DragZone::firstHolding({zone, right}, QPoint(100, 10)));
}

class ShelfThumbnailTest : public ::testing::Test {
protected:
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
    const QImage small = ShelfThumbnailMaker::make(png(QStringLiteral("wide.png"), {640, 320}), 128);
    EXPECT_EQ(small.size(), QSize(128, 64));

    // A PNG header claiming 30000 × 30000 pixels: refused before any decoding.
    QByteArray header = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                        QByteArray::fromHex("0000753000007530080200000000000000");
    const QString huge = fixture_.makeUserFile(QStringLiteral("huge.png"), header);
    EXPECT_TRUE(ShelfThumbnailMaker::make(huge, 128).isNull());
    const QString corrupt = fixture_.makeUserFile(QStringLiteral("corrupt.png"), "\x89PNG\r\n\x1a\nnot really");
    EXPECT_TRUE(ShelfThumbnailMaker::make(corrupt, 128).isNull());
}

TEST_F(ShelfThumbnailTest, LoaderCachesPicturesAndNeverRetriesAFailure) {
    ShelfStore& store = fixture_.open();
    store.addFile(png(QStringLiteral("a.png"), {300, 300}));
    store.addFile(fixture_.makeUserFile(QStringLiteral("b.png"), "\x89PNG\r\n\x1a\ngarbage"));
    ShelfThumbnailLoader loader(store);
    int made = 0;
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
    ASSERT_TRUE(testing::waitUntil([&] { return loaded.size() + failed.size() == 2; }, 5000));
    const ShelfItem good = store.items().at(1);
    const ShelfItem bad = store.items().at(0);
    EXPECT_EQ(loader.cachedThumbnail(good).size(), QSize(128, 128));
    EXPECT_TRUE(loader.hasFailed(bad));
    EXPECT_TRUE(loader.request(good));
    EXPECT_FALSE(loader.request(bad));
    loader.waitForDone();
    EXPECT_EQ(made, 2);
}

// Fixture thumbnailers in a private data folder, run as the desktop would run them.
TEST_F(ShelfThumbnailTest, OtherFilesGoThroughTheirThumbnailer) {
    QTemporaryDir data;
    QDir(data.path()).mkpath(QStringLiteral("thumbnailers"));
    const QString picture = png(QStringLiteral("made.png"), {64, 64});
    auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = data.filePath(name);
        ShelfFixture::write(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    auto entry = [&](const QString& mime, const QString& exec) {
        ShelfFixture::write(data.filePath(QStringLiteral("thumbnailers/") + mime.section('/', 1) + ".thumbnailer"),
                            ("[Thumbnailer Entry]\nExec=" + exec + "\nMimeType=" + mime + ";\n").toUtf8());
    };
    const QString good = script(QStringLiteral("good.sh"), "[ \"$3\" = 128 ] && cp '" + picture.toUtf8() + "' \"$2\"");
    const QString bad = script(QStringLiteral("bad.sh"), "exit 1");
    const QString junk = script(QStringLiteral("junk.sh"), "echo junk > \"$2\"");
    entry(QStringLiteral("text/x-csrc"), good + QStringLiteral(" %i %o %s"));
    entry(QStringLiteral("text/x-python"), bad + QStringLiteral(" %i %o"));
    entry(QStringLiteral("text/x-java"), junk + QStringLiteral(" %i %o"));
    qputenv("XDG_DATA_DIRS", (data.path() + QStringLiteral(":/usr/share")).toUtf8());
    qputenv("XDG_DATA_HOME", (data.path() + QStringLiteral("/none")).toUtf8());

    EXPECT_EQ(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("a b.c"), "int x;"), 128).size(),
              QSize(64, 64));
    EXPECT_TRUE(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("b.py"), "x = 1"), 128).isNull());
    EXPECT_TRUE(ShelfThumbnailMaker::make(fixture_.makeUserFile(QStringLiteral("c.java"), "class A {}"), 128).isNull());
    // A value never splits into several arguments, whatever it holds.
    EXPECT_EQ(ShelfThumbnailMaker::arguments(QStringLiteral("t -s %s \"%i\" %o"), QStringLiteral("/a b/c d"),
                                             QStringLiteral("/o"), 64),
              (QStringList{"t", "-s", "64", "/a b/c d", "/o"}));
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
    for (const Case& c : {Case{-1, 0}, Case{1, 1}, Case{3, 2}, Case{99, 2}}) {
        window.setUrls(urls, c.start);
        EXPECT_EQ(window.currentIndex(), c.expected) << c.start;
    }
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::link);
    window.step(1);
    EXPECT_EQ(window.currentIndex(), 2);
    window.step(-5);
    EXPECT_EQ(window.currentIndex(), 0);
    window.setUrls({}, 0);
    EXPECT_EQ(window.shown(), ShelfPreviewWindow::Shown::none);
}

TEST(ShelfPreviewTest, TextsArePrivateFilesNamedAfterTheirSanitizedName) {
    const auto first = ShelfStore::temporaryTextFile(QStringLiteral("one"), QStringLiteral("a/b"));
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(first->toLocalFile()).fileName(), QStringLiteral("a-b.txt"));
    const auto second = ShelfStore::temporaryTextFile(QStringLiteral("two"), QStringLiteral("a/b"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(ShelfFixture::read(second->toLocalFile()), QByteArray("two"));
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(second->toLocalFile()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(second->toLocalFile()).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

} // namespace
} // namespace kyrozand
