#include <gtest/gtest.h>

#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

#include "Features/Shelf/DragDetector.h"
#include "Features/Shelf/DragZone.h"
#include "Features/Shelf/ShelfSettings.h"
#include "Shelf/ShelfDragHelper.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::Helper;
using testing::PointerStop;
using testing::pressAlong;
using testing::waitUntil;

// A window of this program that starts a drag of text when pressed.
class OwnSource final : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("ours"));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
};

// The detector against real drags of other X clients, moved with xdotool (XTest) over
// two X screens: 1920 × 1080 first, 1512 × 982 second. It needs the pointer to itself,
// so it runs in a session of its own.
class ShelfDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELF_DETECTOR_SESSION"))
            GTEST_SKIP() << "moves the pointer over two screens in a session of its own (ctest -R shelf)";
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        ASSERT_EQ(QGuiApplication::screens().first()->geometry(), QRect(0, 0, 1920, 1080));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        detector = std::make_unique<DragDetector>(*defaults);
        ASSERT_TRUE(detector->start());
        detector->onDragNearNotch = [this] { ++opened; };
        QFile file(folder.filePath(QStringLiteral("f.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Drags from the helper's window through `stops`; the count of openings it caused.
    int dragFrom(Helper& helper, QList<PointerStop> stops) {
        EXPECT_TRUE(helper.ready());
        const int before = opened;
        stops.prepend({helper.centre(), 0});
        pressAlong(stops);
        EXPECT_FALSE(detector->isMouseDown());
        return opened - before;
    }
    Helper fileSource() {
        return Helper({QStringLiteral("source"), folder.filePath(QStringLiteral("f.txt"))});
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DragDetector> detector;
    int opened = 0;
    const QPoint centre{960, 10};
    const QPoint below{960, 400};
};

TEST_F(ShelfDetectorTest, TheZoneOfAFullHdScreen) {
    const QRect zone = DragZone::zone(*QGuiApplication::screens().first());
    EXPECT_EQ(zone, QRect(QPoint(762, 0), QPoint(1157, 47)));
}

TEST_F(ShelfDetectorTest, ADragToTheTopCentreOpensOnceAndAgainOnTheNextDrag) {
    Helper helper = fileSource();
    // Into the zone, out, and in again: one opening.
    EXPECT_EQ(dragFrom(helper, {{below}, {centre}, {below}, {{770, 2}}, {below}}), 1);
    EXPECT_EQ(dragFrom(helper, {{below}, {{1150, 40}}}), 1);
    // Beside the zone: nothing.
    EXPECT_EQ(dragFrom(helper, {{below}, {{740, 5}}, {{1170, 5}}, {{960, 60}}}), 0);
    EXPECT_EQ(opened, 2);
}

TEST_F(ShelfDetectorTest, PressesThatAreNoDragsOfAnotherProgramOpenNothing) {
    // A plain press and move over the desktop.
    pressAlong({{{1500, 700}}, {below}, {centre}});
    EXPECT_EQ(opened, 0);

    // Only types the Tray cannot take (four, so the source publishes its list).
    Helper unknown({QStringLiteral("source"), QStringLiteral("--type"), QStringLiteral("application/x-a"),
                    QStringLiteral("--type"), QStringLiteral("application/x-b"), QStringLiteral("--type"),
                    QStringLiteral("application/x-c"), QStringLiteral("--type"),
                    QStringLiteral("application/x-d")});
    EXPECT_EQ(dragFrom(unknown, {{below}, {centre}}), 0);

    // Four types, one of them a file list: it counts (the only opening here).
    Helper mixed({QStringLiteral("source"), folder.filePath(QStringLiteral("f.txt")),
                  QStringLiteral("--type"), QStringLiteral("application/x-a"), QStringLiteral("--type"),
                  QStringLiteral("application/x-b"), QStringLiteral("--type"),
                  QStringLiteral("application/x-c")});
    EXPECT_EQ(dragFrom(mixed, {{below}, {centre}}), 1);

    // The setting off.
    defaults->setBoolean(ShelfSettings::autoOpenOnDragKey, false);
    Helper files = fileSource();
    EXPECT_EQ(dragFrom(files, {{below}, {centre}}), 0);
    defaults->setBoolean(ShelfSettings::autoOpenOnDragKey, true);

    // A drag out of a window of ours.
    OwnSource own;
    own.setGeometry(1400, 600, 200, 150);
    own.show();
    ASSERT_TRUE(waitUntil([&] { return own.windowHandle() != nullptr && own.windowHandle()->isExposed(); }));
    testing::spin(200);
    pressAlong({{own.geometry().center()}, {below}, {centre}});
    EXPECT_EQ(opened, 1);
}

// With two screens the zone is each screen's own, in that screen's coordinates.
TEST_F(ShelfDetectorTest, OnTheSecondScreenItsOwnZoneCounts) {
    Helper helper = fileSource();
    // (1100, 10) lies in the first screen's zone only; (756, 10) in the second's.
    EXPECT_EQ(dragFrom(helper, {{below}, {{1100, 300}, 1}, {{1100, 10}, 1}, {{1100, 300}, 1}}), 0);
    EXPECT_EQ(dragFrom(helper, {{below}, {{756, 300}, 1}, {{756, 10}, 1}}), 1);
}

} // namespace
} // namespace kyrozand
