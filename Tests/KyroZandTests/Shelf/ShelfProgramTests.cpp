#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

#include "Features/Shelf/ShelfPreviewWindow.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "zand/Json.h"

namespace kyrozand {
namespace {

using testing::run;
using testing::waitUntil;

QRect geometry(const QString& window) {
    QRect out;
    for (const QString& line : run(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                   .split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("X=")))
            out.moveLeft(value.toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            out.moveTop(value.toInt());
        else if (line.startsWith(QLatin1String("WIDTH=")))
            out.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            out.setHeight(value.toInt());
    }
    return out;
}

void pointer(const QPoint& at, bool click = false) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    if (click)
        run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// The window's frame once its animation has ended: the same in two looks 150 ms apart.
QRect settledGeometry(const QString& window) {
    QRect last = geometry(window);
    waitUntil(
        [&] {
            testing::spin(150);
            const QRect now = geometry(window);
            const bool still = now == last;
            last = now;
            return still;
        },
        10000);
    return last;
}

// The real program in a home of its own, in this test's X session.
class Program {
public:
    explicit Program(const QTemporaryDir& home) : home_(home) {}
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    [[nodiscard]] QString shelfFile() const {
        return home_.filePath(QStringLiteral("data/KyroZand/shelf.json"));
    }
    [[nodiscard]] QString storage() const {
        return home_.filePath(QStringLiteral("data/KyroZand/ShelfStorage"));
    }
    [[nodiscard]] QString defaultsFile() const {
        return home_.filePath(QStringLiteral("config/KyroZand/defaults.json"));
    }

    void start() {
        kyrozand::testing::startProgram(process_, home_);
        ASSERT_TRUE(process_.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return !panelWindow().isEmpty(); }));
    }
    [[nodiscard]] QString panelWindow() const {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                               QStringLiteral("--pid"), QString::number(process_.processId()),
                                               QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    }
    // The program's window named `name` (a dialog), or none.
    [[nodiscard]] QString window(const QString& name) const {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(process_.processId()), QStringLiteral("--name"),
                    name})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    }
    [[nodiscard]] bool isRunning() const { return process_.state() == QProcess::Running; }
    // The centre of a control of the program, found by its role and accessible name.
    [[nodiscard]] QPoint place(const QString& role, const QString& name) const {
        return testing::accessiblePlace(process_.processId(), role, name).center();
    }
    void terminate() {
        ASSERT_TRUE(isRunning()) << "the program ended before it was asked to";
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(testing::finishesWithinEntry(process_));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
    }

private:
    const QTemporaryDir& home_;
    QProcess process_;
};

class ShelfProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELF_SESSION"))
            GTEST_SKIP() << "moves the pointer in an X session of its own (ctest -R shelf)";
        testing::useTemporaryUserFolders();
    }
};

QStringList paths(const QString& shelfFile) {
    QStringList out;
    try {
        for (const auto& item : zand::json::parse(testing::ShelfFixture::read(shelfFile).toStdString()))
            out << QString::fromStdString(item.value("filePath", std::string()));
    } catch (const std::exception&) {
    }
    return out;
}

TEST_F(ShelfProgramTest, AFileDroppedOnTheOpenTrayIsThereAfterARestartAndClearedAtQuitWhenAsked) {
    QTemporaryDir home;
    const QString dropped = home.filePath(QStringLiteral("dropped.txt"));
    testing::ShelfFixture::write(dropped, "hello");
    Program program(home);
    QDir().mkpath(QFileInfo(program.defaultsFile()).absolutePath());
    testing::ShelfFixture::write(program.defaultsFile(), R"({"layout.defaultTab":"Tray","hoverDelay":0.05})");
    program.start();
    const QString window = program.panelWindow();
    const QRect closed = geometry(window);
    pointer(QPoint(closed.center().x(), closed.top() + 4));
    ASSERT_TRUE(waitUntil([&] { return geometry(window).height() > closed.height() + 100; }));
    const QRect open = settledGeometry(window);
    // The pin keeps the panel open while the pointer fetches the file.
    pointer(program.place(QStringLiteral("push button"), QStringLiteral("Keep this Zand open")), true);
    {
        QProcess helper;
        helper.start(QStringLiteral(KYROZAND_SHELF_DRAG_HELPER), {QStringLiteral("source"), dropped});
        QRect frame;
        ASSERT_TRUE(waitUntil([&] {
            const QStringList f =
                QString::fromUtf8(helper.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (f.size() == 5 && f.first() == QLatin1String("ready"))
                frame = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
            return !frame.isNull();
        }));
        ASSERT_EQ(geometry(window), open);
        const QPoint from = frame.center();
        const QPoint to(open.center().x(), open.top() + open.height() * 2 / 3);
        QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1"),       QStringLiteral("sleep"),
                         QStringLiteral("0.1")};
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                 << QStringLiteral("sleep") << QStringLiteral("0.1");
        }
        args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup")
             << QStringLiteral("1");
        run(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(waitUntil([&] { return paths(program.shelfFile()) == QStringList{dropped}; }));
        helper.kill();
        helper.waitForFinished(2000);
    }
    program.terminate();
    EXPECT_EQ(paths(program.shelfFile()), QStringList{dropped});

    // A stored copy joins by hand; with the switch on, quitting empties the Tray and
    // deletes the copy, never a file of the user's.
    QDir().mkpath(program.storage());
    const QString copy = program.storage() + QStringLiteral("/Pasted.png");
    testing::ShelfFixture::write(copy, "png");
    auto items = zand::json::parse(testing::ShelfFixture::read(program.shelfFile()).toStdString());
    items.push_back({{"addedAt", "2026-12-10T19:22:11Z"},
                     {"displayName", "Pasted.png"},
                     {"filePath", copy.toStdString()},
                     {"id", "00000000-0000-4000-8000-000000000001"},
                     {"isStoredCopy", true},
                     {"kind", {{"file", {{"bookmark", ""}}}}}});
    testing::ShelfFixture::write(program.shelfFile(), QByteArray::fromStdString(items.dump()));
    auto defaults = zand::json::parse(testing::ShelfFixture::read(program.defaultsFile()).toStdString());
    defaults["shelf.clearOnQuit"] = true;
    testing::ShelfFixture::write(program.defaultsFile(), QByteArray::fromStdString(defaults.dump()));

    Program again(home);
    again.start();
    testing::spin(500);
    EXPECT_EQ(paths(again.shelfFile()), (QStringList{dropped, copy}));
    // A click on the first tile gives the panel the keys: Delete removes that entry.
    const QString panel = again.panelWindow();
    const QRect shut = geometry(panel);
    pointer(QPoint(shut.center().x(), shut.top() + 4));
    ASSERT_TRUE(waitUntil([&] { return geometry(panel).height() > shut.height() + 100; }));
    settledGeometry(panel);
    pointer(again.place(QStringLiteral("list item"), QFileInfo(dropped).fileName()), true);
    // The click has given the panel the keyboard.
    waitUntil([&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == panel;
    });
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Delete")});
    ASSERT_TRUE(waitUntil([&] { return paths(again.shelfFile()) == QStringList{copy}; }));
    again.terminate();
    EXPECT_EQ(testing::ShelfFixture::read(again.shelfFile()).trimmed(), QByteArray("[]"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(dropped));
}

// "Add Files…" by keyboard: the file's name typed into the chooser's field (its
// completer list open under it) and Return. The chooser goes away with that list still
// shown; the program lives on and the file is on the Tray.
TEST_F(ShelfProgramTest, AFileAddedByTypingItsNameInAddFilesLeavesTheProgramRunning) {
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("files")));
    const QString chosen = home.filePath(QStringLiteral("files/report.txt"));
    testing::ShelfFixture::write(chosen, "report");
    testing::ShelfFixture::write(home.filePath(QStringLiteral("files/reply.txt")), "reply");
    Program program(home);
    QDir().mkpath(QFileInfo(program.defaultsFile()).absolutePath());
    testing::ShelfFixture::write(program.defaultsFile(), R"({"layout.defaultTab":"Tray","hoverDelay":0.05})");
    program.start();
    const QString panel = program.panelWindow();
    const QRect closed = geometry(panel);
    pointer(QPoint(closed.center().x(), closed.top() + 4));
    ASSERT_TRUE(waitUntil([&] { return geometry(panel).height() > closed.height() + 100; }));
    const QRect open = settledGeometry(panel);
    pointer(program.place(QStringLiteral("push button"), QStringLiteral("Add Files\u2026")), true);
    QString dialog;
    ASSERT_TRUE(waitUntil([&] { return !(dialog = program.window(QStringLiteral("^Open$"))).isEmpty(); }));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
    // Typed as a user types, so the field's completer lists "report.txt" and "reply.txt"
    // under it as the name grows, and still shows "report.txt" at Return.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), chosen});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return paths(program.shelfFile()) == QStringList{chosen}; }));
    ASSERT_TRUE(waitUntil([&] { return program.window(QStringLiteral("^Open$")).isEmpty(); }));
    // Still answering after the chooser is gone: the pointer away closes the panel, and
    // back over its strip opens it again.
    pointer(QPoint(open.center().x(), open.bottom() + 300));
    ASSERT_TRUE(waitUntil([&] { return geometry(panel).height() < open.height(); }))
        << "running: " << program.isRunning();
    pointer(QPoint(closed.center().x(), closed.top() + 4));
    ASSERT_TRUE(waitUntil([&] { return geometry(panel).height() > closed.height() + 100; }))
        << "running: " << program.isRunning();
    program.terminate();
}

// A named pipe on the Tray that nobody writes to. Space previews it at once, saying why
// nothing of it is shown; Ctrl+C copies its location; a SIGTERM while its preview is on
// screen ends the program with status 0. Before, the preview's first look at the file
// waited in open() for a writer, and the program answered nothing, a SIGTERM included.
TEST_F(ShelfProgramTest, APipeOnTheTrayIsPreviewedAndCopiedWithoutWaitingForAWriter) {
    QTemporaryDir home;
    const QString pipe = home.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Program program(home);
    QDir().mkpath(QFileInfo(program.defaultsFile()).absolutePath());
    QDir().mkpath(QFileInfo(program.shelfFile()).absolutePath());
    testing::ShelfFixture::write(program.defaultsFile(), R"({"layout.defaultTab":"Tray","hoverDelay":0.05})");
    zand::json::Value items = zand::json::Value::array();
    items.push_back({{"addedAt", "2026-12-10T19:22:11Z"},
                     {"displayName", "pipe.txt"},
                     {"filePath", pipe.toStdString()},
                     {"id", "00000000-0000-4000-8000-000000000002"},
                     {"isStoredCopy", false},
                     {"kind", {{"file", {{"bookmark", ""}}}}}});
    testing::ShelfFixture::write(program.shelfFile(), QByteArray::fromStdString(items.dump()));
    // Away from the strip, where the test before may have left it: the panel starts closed.
    pointer(QPoint(0, 600));
    program.start();
    const QString panel = program.panelWindow();
    const QRect closed = geometry(panel);
    pointer(QPoint(closed.center().x(), closed.top() + 4));
    ASSERT_TRUE(waitUntil([&] { return geometry(panel).height() > closed.height() + 100; }));
    settledGeometry(panel);
    pointer(program.place(QStringLiteral("list item"), QStringLiteral("pipe.txt")), true);
    const auto panelHasKeys = [&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == panel;
    };
    ASSERT_TRUE(waitUntil(panelHasKeys));
    const QString said = QStringLiteral("pipe.txt\n") + ShelfPreviewWindow::kNotRegular;
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_FALSE(program.place(QStringLiteral("label"), said).isNull());
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil(panelHasKeys));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    ASSERT_TRUE(waitUntil([&] {
        return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                             QStringLiteral("-o"), QStringLiteral("-t"),
                                             QStringLiteral("text/uri-list")})
                   .trimmed() == QString::fromUtf8(QUrl::fromLocalFile(pipe).toEncoded());
    }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_FALSE(program.place(QStringLiteral("label"), said).isNull());
    program.terminate();
}

} // namespace
} // namespace kyrozand
