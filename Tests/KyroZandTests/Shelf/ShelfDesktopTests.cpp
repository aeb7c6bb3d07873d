#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include "Features/Shelf/ShelfView.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;
using testing::waitUntil;

// The Tray against the desktop's own parts: another program's clipboard (xclip), a
// file manager on the session bus (python3-dbusmock) and xdg-open with a handler of
// the test's own. They own the clipboard and a bus name, so they share the session of
// the drag tests.
class ShelfDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELF_SESSION"))
            GTEST_SKIP() << "owns the clipboard and a bus name in a session of its own (ctest -R shelf)";
        testing::useTemporaryUserFolders();
    }

    // Runs xclip while this process keeps serving the clipboard.
    static QByteArray xclip(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(QStringLiteral("xclip"),
                      QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments);
        if (!input.isNull()) {
            process.write(input);
            process.closeWriteChannel();
        }
        waitUntil([&] { return process.state() == QProcess::NotRunning; });
        return process.readAllStandardOutput();
    }

    ShelfFixture f;
};

TEST_F(ShelfDesktopTest, PastesWhatAnotherProgramCopied) {
    ShelfStore& store = f.open();
    const QString file = f.makeUserFile(QStringLiteral("copied.txt"));
    xclip({QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i")},
          QUrl::fromLocalFile(file).toEncoded() + "\r\n");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasUrls(); }));
    store.pasteFromClipboard();
    // The paste reads the clipboard through the event loop and pastes when it has read.
    EXPECT_TRUE(store.isPasting());
    ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().first().filePath(), file);

    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString png = f.userFile(QStringLiteral("shot.png"));
    image.save(png);
    QFile bytes(png);
    bytes.open(QIODevice::ReadOnly);
    xclip({QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i")}, bytes.readAll());
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    store.pasteFromClipboard();
    ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
    ASSERT_EQ(store.items().size(), 2);
    EXPECT_TRUE(store.items().first().displayName().startsWith(QStringLiteral("Pasted Image ")));
    EXPECT_EQ(QImage(*store.items().first().filePath()).size(), QSize(5, 4));

    xclip({QStringLiteral("-i")}, "https://example.org/pasted");
    ASSERT_TRUE(waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("https://example.org/pasted"); }));
    store.pasteFromClipboard();
    ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
    EXPECT_EQ(store.items().first().url(), QUrl(QStringLiteral("https://example.org/pasted")));

    // A text of one property (read a piece at a time) and one larger than one X
    // request, which comes in increments (xclip sends it so): each whole, as it was.
    for (const qsizetype size : {qsizetype(300 * 1024), qsizetype(3 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        QByteArray text;
        for (int i = 0; text.size() < size; ++i)
            text += "line " + QByteArray::number(i) + " of a long text of " + QByteArray::number(size) + "\n";
        // Waited for as the new owner's arrival, not by reading it here: xclip sends one
        // text in increments to one reader at a time.
        QSignalSpy owned(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        xclip({QStringLiteral("-i")}, text);
        ASSERT_TRUE(waitUntil([&] { return owned.size() > 0; }));
        store.pasteFromClipboard();
        ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
        EXPECT_EQ(store.items().first().text(), QString::fromUtf8(text).trimmed());
        EXPECT_TRUE(store.pasteProblem().isEmpty());
    }
}

// A text larger than the Tray can keep (a log copied in an editor) is given up on as it
// arrives, and the Tray says why; so is one larger than the room the Tray has left.
TEST_F(ShelfDesktopTest, ATextTheTrayCannotKeepIsRefusedAndTheTraySaysWhy) {
    auto defaults = std::make_unique<UserDefaults>(f.userFile(QStringLiteral("defaults.json")));
    ShelfStore& store = f.open();
    ShelfView view(store, *defaults);
    view.resize(600, 200);
    view.show();
    auto* problem = view.findChild<QWidget*>(QStringLiteral("pasteProblem"));
    ASSERT_NE(problem, nullptr);
    const QString said = QStringLiteral(
        "The text on the clipboard does not fit in the Tray (it keeps at most 16 MiB). Nothing was pasted.");
    const auto pasteText = [&](qsizetype size) {
        QSignalSpy owned(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        xclip({QStringLiteral("-i")}, QByteArray(size, 'x'));
        EXPECT_TRUE(waitUntil([&] { return owned.size() > 0; }));
        store.pasteFromClipboard();
        EXPECT_TRUE(waitUntil([&] { return !store.isPasting(); }));
    };
    pasteText(ShelfStore::kFileSizeLimit + 1);
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(store.pasteProblem(), said);
    EXPECT_FALSE(problem->isHidden());

    // Half the Tray taken, a text of the other half does not fit either.
    pasteText(ShelfStore::kFileSizeLimit / 2);
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_TRUE(problem->isHidden());
    pasteText(ShelfStore::kFileSizeLimit / 2);
    EXPECT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.pasteProblem(), said);
}

// Thousands of copied files are one change, in their order: the list is decoded a
// slice at a time with the rest of the intake.
TEST_F(ShelfDesktopTest, ManyCopiedFilesArePastedAsOneChange) {
    ShelfStore& store = f.open();
    QByteArray list;
    constexpr int count = 4 * ShelfStore::kIntakeSlice + 3;
    for (int i = 0; i < count; ++i)
        list +=
            QUrl::fromLocalFile(f.makeUserFile(QStringLiteral("copied %1.txt").arg(i))).toEncoded() + "\r\n";
    QSignalSpy owned(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    xclip({QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i")}, list);
    ASSERT_TRUE(waitUntil([&] { return owned.size() > 0; }));
    QSignalSpy changes(&store, &ShelfStore::itemsChanged);
    store.pasteFromClipboard();
    ASSERT_TRUE(waitUntil([&] { return !store.isPasting() && !store.isTakingIn(); }));
    ASSERT_EQ(store.items().size(), count);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(store.items().first().displayName(), QStringLiteral("copied %1.txt").arg(count - 1));
    EXPECT_EQ(store.items().last().displayName(), QStringLiteral("copied 0.txt"));
}

// Another program took the clipboard and then never sends what it holds: it answers
// the question for its formats and nothing more, or nothing at all. The paste goes on
// without the program waiting, asks that owner once for each thing it needs, gives up
// at its deadline, says so in the Tray and pastes nothing; the next paste works.
TEST_F(ShelfDesktopTest, AClipboardOwnerThatNeverSendsIsGivenUpOnAndTheTraySaysSo) {
    struct Case {
        const char* mode;
        QStringList asked;
    };
    const Case cases[] = {
        {"targets", {QStringLiteral("TARGETS"), QStringLiteral("text/uri-list")}},
        {"silent", {QStringLiteral("TARGETS")}},
    };
    auto defaults = std::make_unique<UserDefaults>(f.userFile(QStringLiteral("defaults.json")));
    ShelfStore& store = f.open();
    ShelfView view(store, *defaults);
    view.resize(600, 200);
    view.show();
    auto* problem = view.findChild<QWidget*>(QStringLiteral("pasteProblem"));
    ASSERT_NE(problem, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess owner;
        owner.start(qEnvironmentVariable("KYROZAND_CLIPBOARD_OWNER"), {QString::fromUtf8(c.mode)});
        QStringList lines;
        const auto read = [&] {
            lines +=
                QString::fromUtf8(owner.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return lines;
        };
        ASSERT_TRUE(waitUntil([&] { return read().contains(QStringLiteral("ready")); }));

        bool turned = false;
        store.pasteFromClipboard();
        // The program goes on at once: the read is under way, and the event loop turns.
        EXPECT_TRUE(store.isPasting());
        EXPECT_TRUE(problem->isHidden());
        QTimer::singleShot(0, &view, [&] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; }));
        EXPECT_TRUE(store.isPasting());
        // A second paste while the first reads starts nothing.
        store.pasteFromClipboard();

        ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
        EXPECT_TRUE(store.items().isEmpty());
        EXPECT_EQ(store.pasteProblem(), QStringLiteral("The clipboard did not answer. Nothing was pasted."));
        EXPECT_FALSE(problem->isHidden());
        read();
        QStringList asked;
        for (const QString& line : std::as_const(lines))
            if (line.startsWith(QStringLiteral("asked ")))
                asked << line.mid(6);
        EXPECT_EQ(asked, c.asked);
        owner.kill();
        owner.waitForFinished(5000);
    }

    // An owner that answers: the line goes with the next paste.
    xclip({QStringLiteral("-i")}, "after the silence");
    ASSERT_TRUE(waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("after the silence"); }));
    store.pasteFromClipboard();
    ASSERT_TRUE(waitUntil([&] { return !store.isPasting(); }));
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().first().text(), QStringLiteral("after the silence"));
    EXPECT_TRUE(store.pasteProblem().isEmpty());
    EXPECT_TRUE(problem->isHidden());
}

TEST_F(ShelfDesktopTest, CopiesWhatAnotherProgramCanPaste) {
    ShelfStore& store = f.open();
    const QString file = f.makeUserFile(QStringLiteral("out.txt"));
    store.addText(QStringLiteral("words"));
    store.addFile(file);
    store.copyToPasteboard(store.items());
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/uri-list")}).trimmed(),
              QUrl::fromLocalFile(file).toEncoded());
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}),
              (file + QStringLiteral("\nwords")).toUtf8());
    EXPECT_EQ(
        xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("x-special/gnome-copied-files")}),
        "copy\n" + QUrl::fromLocalFile(file).toEncoded());
}

TEST_F(ShelfDesktopTest, RevealAsksTheFileManagerOnceForAllFilesInOrder) {
    QProcess mock;
    mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                    QStringLiteral("org.freedesktop.FileManager1"),
                                                    QStringLiteral("/org/freedesktop/FileManager1"),
                                                    QStringLiteral("org.freedesktop.FileManager1")});
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(waitUntil([&] {
        return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"));
    }));
    QDBusInterface control(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.DBus.Mock"), bus);
    ASSERT_TRUE(control
                    .call(QStringLiteral("AddMethod"), QString(), QStringLiteral("ShowItems"),
                          QStringLiteral("ass"), QString(), QString())
                    .errorMessage()
                    .isEmpty());

    ShelfStore& store = f.open();
    const QString first = f.makeUserFile(QStringLiteral("first file.txt"));
    const QString second = f.makeUserFile(QStringLiteral("second.txt"));
    store.addFile(second);
    store.addText(QStringLiteral("not a file"));
    store.addFile(first);
    store.addLink(QUrl(QStringLiteral("https://example.org/")));
    store.revealInFinder(store.items());

    QList<QVariantList> calls;
    ASSERT_TRUE(waitUntil([&] {
        QDBusMessage reply = control.call(QStringLiteral("GetCalls"));
        calls.clear();
        const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            quint64 time = 0;
            QString method;
            QVariantList args;
            arg.beginStructure();
            arg >> time >> method >> args;
            arg.endStructure();
            calls.append(QVariantList{method, args});
        }
        arg.endArray();
        return !calls.isEmpty();
    }));
    testing::spin(200);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().at(0).toString(), QStringLiteral("ShowItems"));
    const QVariantList args = calls.first().at(1).toList();
    EXPECT_EQ(args.value(0).toStringList(),
              (QStringList{QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded),
                           QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded)}));
    EXPECT_EQ(args.value(1).toString(), QString());
    mock.terminate();
    mock.waitForFinished(3000);
}

TEST_F(ShelfDesktopTest, OpenHandsFilesAndLinksToTheDesktopsHandler) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString record = f.userFile(QStringLiteral("opened.log"));
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    const QString script = f.userFile(QStringLiteral("record.sh"));
    ShelfFixture::write(script, ("#!/bin/sh\necho \"$1\" >> '" + record + "'\n").toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ShelfFixture::write(data + QStringLiteral("/applications/kyrozand-test-recorder.desktop"),
                        ("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                         " %u\nMimeType=text/plain;x-scheme-handler/https;\n")
                            .toUtf8());
    ShelfFixture::write(config + QStringLiteral("/mimeapps.list"),
                        "[Default Applications]\ntext/plain=kyrozand-test-recorder.desktop\n"
                        "x-scheme-handler/https=kyrozand-test-recorder.desktop\n");

    ShelfStore& store = f.open();
    const QString file = f.makeUserFile(QStringLiteral("open me.txt"), "plain text\n");
    store.addFile(file);
    store.addText(QStringLiteral("texts are not opened"));
    store.addLink(QUrl(QStringLiteral("https://example.org/opened")));
    store.open(store.items());
    ASSERT_TRUE(waitUntil([&] { return ShelfFixture::read(record).count('\n') >= 2; }))
        << ShelfFixture::read(record).toStdString();
    testing::spin(300);
    QStringList opened =
        QString::fromUtf8(ShelfFixture::read(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // xdg-open hands a file over as its path or as its URL.
    for (QString& line : opened) {
        if (line == QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded))
            line = file;
    }
    opened.sort();
    EXPECT_EQ(opened, (QStringList{file, QStringLiteral("https://example.org/opened")}));
}

} // namespace
} // namespace kyrozand
