/*
 * Real pointer drags are made between a Tray window and helper processes, so drops and drags cross
 * a process boundary as they do on a desktop. The fixture shows a view over a fresh store. The
 * tests then press, move and release the pointer between screen positions, and wait on the store,
 * a signal spy or the helper's output lines before checking anything. Each step waits for the
 * helper to be ready first, as its window position is the drag's start or end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include "Features/Shelf/ShelfPath.h"
#include "Features/Shelf/ShelfSettings.h"
#include "Features/Shelf/ShelfStackTile.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Features/Shelf/ShelfView.h"
#include "Shelf/ShelfDragHelper.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::dragWithPointer;
using testing::Helper;
using testing::ShelfFixture;
using testing::waitUntil;

// Members go in reverse order of declaration: the window, which owns the view, is destroyed before
// the defaults and the store that the view was built on.
class ShelfDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here ends SetUp early and the test body is not run, so the view stays null
        // without being used.
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELF_SESSION"))
            GTEST_SKIP() << "moves the pointer in an X session of its own (ctest -R shelf)";
        testing::useTemporaryUserFolders();
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        window.setWindowTitle(QStringLiteral("Tray"));
        window.setStyleSheet(QStringLiteral("background: #202024;"));
        view = new ShelfView(f.open(), *defaults, &window);
        (new QVBoxLayout(&window))->addWidget(view);
        window.setGeometry(600, 80, 640, 320);
        window.show();
        // The window handle is asked only once the window is visible, when it exists. Exposure
        // matters because a pointer release can only land on a window that is on the screen.
        ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
        testing::spin(200);
    }
    // Screen coordinates, since the drag begins in another process's window.
    [[nodiscard]] QPoint trayCentre() const { return view->mapToGlobal(view->rect().center()); }

    QTemporaryDir folder;
    ShelfFixture f;
    std::unique_ptr<UserDefaults> defaults;
    QWidget window;
    ShelfView* view = nullptr;
};

TEST_F(ShelfDragTest, DropsFromAnotherApplicationBecomeEntries) {
    const QString a = f.makeUserFile(QStringLiteral("a.txt"));
    const QString b = f.makeUserFile(QStringLiteral("b b.txt"));
    {
        Helper helper(
            {QStringLiteral("source"), a, b, QStringLiteral("--text"), QStringLiteral("file names")});
        ASSERT_TRUE(helper.ready());
        dragWithPointer(helper.centre(), trayCentre());
        // The drop arrives through this process's event loop, so the entries are waited for, not
        // read straight after the release.
        ASSERT_TRUE(waitUntil([&] { return f.store().items().size() == 2; }));
    }
    {
        Helper helper({QStringLiteral("source"), QStringLiteral("--text"),
                       QStringLiteral("https://example.org/dropped")});
        ASSERT_TRUE(helper.ready());
        dragWithPointer(helper.centre(), trayCentre());
        ASSERT_TRUE(waitUntil([&] { return f.store().items().size() == 3; }));
    }
    const QString png = folder.filePath(QStringLiteral("red.png"));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(png);
    {
        // The offered name ends in .jpeg while the bytes are PNG; the entry is expected as
        // "shot.png", its suffix taken from the data.
        Helper helper({QStringLiteral("source"), QStringLiteral("--png"), png, QStringLiteral("shot.jpeg")});
        ASSERT_TRUE(helper.ready());
        dragWithPointer(helper.centre(), trayCentre());
        ASSERT_TRUE(waitUntil([&] { return f.store().items().size() == 4; }));
    }
    // Newest first: the image is at 0, the link at 1, and the two files of the first drop at 2 and
    // 3.
    const QList<ShelfItem>& items = f.store().items();
    EXPECT_EQ(items.at(0).displayName(), QStringLiteral("shot.png"));
    EXPECT_TRUE(items.at(0).isStoredCopy);
    EXPECT_EQ(QImage(*items.at(0).filePath()).size(), QSize(4, 3));
    EXPECT_EQ(items.at(1).url(), QUrl(QStringLiteral("https://example.org/dropped")));
    // Sorted so that the check does not depend on the order of two files dropped together.
    QStringList files{*items.at(2).filePath(), *items.at(3).filePath()};
    files.sort();
    EXPECT_EQ(files, (QStringList{a, b}));

    // Four entries and three texts make seven; "+2" means five are shown outside the stack.
    for (const char* text : {"five", "six", "seven"})
        f.store().addText(QString::fromLatin1(text));
    EXPECT_FALSE(view->stackTile()->isHidden());
    EXPECT_EQ(view->stackTile()->countText(), QStringLiteral("+2"));
}

TEST_F(ShelfDragTest, TilesDragOutAsUrisAndTextAndTheReceiverChoosesTheAction) {
    defaults->setBoolean(ShelfSettings::autoRemoveAfterDragKey, true);
    f.store().addText(QStringLiteral("some words"));
    f.store().addLink(QUrl(QStringLiteral("https://example.org/page")));
    f.store().addData("stored bytes", QStringLiteral("text/plain"), QStringLiteral("kept.txt"));
    // Copied out now, because the entry that holds the path is removed after the drag.
    const QString stored = *f.store().items().first().filePath();
    // With everything selected, dragging one tile carries all three entries.
    view->handleKey(Qt::Key_A, Qt::ControlModifier);
    QSignalSpy finished(view, &ShelfView::dragFinished);
    {
        Helper helper({QStringLiteral("target"), QStringLiteral("copy")});
        ASSERT_TRUE(helper.ready());
        dragWithPointer(view->tiles().at(1)->mapToGlobal(QPoint(43, 30)), helper.centre());
        // The end of the drag and the helper's report come from two processes in either order, so
        // both are awaited.
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() && !helper.lines("text").isEmpty(); }));
        const QStringList formats = helper.lines(QStringLiteral("formats")).value(0).split(QLatin1Char(' '));
        EXPECT_TRUE(formats.contains(QStringLiteral("text/uri-list")));
        EXPECT_TRUE(formats.contains(QStringLiteral("text/plain")));
        // Two URIs for three entries: the plain text has none and appears only in the text format.
        EXPECT_EQ(helper.lines(QStringLiteral("uri")),
                  (QStringList{QUrl::fromLocalFile(stored).toString(QUrl::FullyEncoded),
                               "https://example.org/page"}));
        // The helper reports on single lines, so a line break arrives as a backslash and an "n",
        // which is what the doubled backslash spells.
        EXPECT_EQ(helper.lines(QStringLiteral("text")).value(0),
                  stored + QStringLiteral("\\nhttps://example.org/page\\nsome words"));
    }
    EXPECT_EQ(finished.first().first().value<Qt::DropAction>(), Qt::CopyAction);
    // Copied: the entries leave the Tray, the stored file stays for the receiver.
    EXPECT_TRUE(f.store().items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(stored));

    f.store().addData("moved bytes", QStringLiteral("text/plain"), QStringLiteral("moved.txt"));
    const QString moved = *f.store().items().first().filePath();
    // Without this the wait below would be met at once by the first drag's signal.
    finished.clear();
    {
        Helper helper({QStringLiteral("target"), QStringLiteral("move")});
        ASSERT_TRUE(helper.ready());
        dragWithPointer(view->tiles().at(0)->mapToGlobal(QPoint(43, 30)), helper.centre());
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    }
    EXPECT_EQ(finished.first().first().value<Qt::DropAction>(), Qt::MoveAction);
    EXPECT_TRUE(f.store().items().isEmpty());
    // After a move the stored copy goes too, unlike after the copy above, where the file had to
    // stay.
    EXPECT_FALSE(QFileInfo::exists(moved));
}

// A file whose name is not UTF-8, dragged in from a GTK file manager's window (as
// PCManFM drags) and out to another application, keeps its bytes both ways.
TEST_F(ShelfDragTest, ANameThatIsNotUtf8IsDroppedAndDraggedOutWithItsBytes) {
    // The bytes FF and FE occur in no valid UTF-8, so the path is built and opened as bytes; a
    // round trip through ordinary text would lose them.
    const QByteArray path = QFile::encodeName(f.userFile(QString())) + "\xFF\xFE.txt";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    // Qt's folder removal cannot see the name: removed by its bytes.
    const std::unique_ptr<const char, void (*)(const char*)> cleanup(path.constData(),
                                                                     [](const char* p) { ::unlink(p); });
    // Slashes stay as they are and the odd bytes become %FF%FE. The result is plain ASCII, so the
    // Latin-1 conversion loses nothing.
    const QString uri = QString::fromLatin1("file://" + path.toPercentEncoding("/"));
    {
        Helper peer({QStringLiteral("source"), QStringLiteral("60"), QStringLiteral("600"), uri},
                    QStringLiteral(KYROZAND_GTK_PEER));
        ASSERT_TRUE(peer.ready());
        dragWithPointer(peer.centre(), trayCentre());
        ASSERT_TRUE(waitUntil([&] { return f.store().items().size() == 1; }));
    }
    const ShelfItem& entry = f.store().items().first();
    ASSERT_TRUE(entry.filePath());
    EXPECT_EQ(ShelfPath::toNative(*entry.filePath()), path);
    // The shown name may lose information, each bad byte becoming a replacement character; the
    // path checked above may not.
    EXPECT_EQ(entry.displayName(), QString::fromUtf8("\xFF\xFE.txt"));

    QSignalSpy finished(view, &ShelfView::dragFinished);
    Helper helper({QStringLiteral("target"), QStringLiteral("copy")});
    ASSERT_TRUE(helper.ready());
    dragWithPointer(view->tiles().at(0)->mapToGlobal(QPoint(43, 30)), helper.centre());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() && !helper.lines("uri").isEmpty(); }));
    // The same URI that came in must go out, which fails if any step used the shown name in place
    // of the bytes.
    EXPECT_EQ(helper.lines(QStringLiteral("uri")), QStringList{uri});
}

} // namespace
} // namespace kyrozand
