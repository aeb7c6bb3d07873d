#include "Shell/ShellTestSupport.h"
#include "Support/SingleInstance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "KyroZandApp.h"
#include "Panel/PanelButton.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/UserDefaults.h"
#include "zand/Json.h"

namespace kyrozand {
namespace {

using namespace testing;

const QByteArray kTwoNotes = R"({"notes":[
  {"createdAt":"2026-01-01T00:00:00Z","id":"11111111-1111-4111-8111-111111111111","text":"one","updatedAt":"2026-01-01T00:00:00Z"},
  {"createdAt":"2026-01-02T00:00:00Z","id":"22222222-2222-4222-8222-222222222222","text":"two","updatedAt":"2026-01-02T00:00:00Z"}],"version":1})";

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList noteTexts(const QString& path) {
    QStringList texts;
    try {
        const auto document = zand::json::parse(readFile(path).toStdString());
        for (const auto& note : document.at("notes"))
            texts.append(QString::fromStdString(note.at("text").get<std::string>()));
    } catch (const std::exception&) {
    }
    return texts;
}

// The real program in a home of its own; its panels run in this test's X session.
class Program {
public:
    explicit Program(const QTemporaryDir& home) : home_(home) {}
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    [[nodiscard]] QString notesFile() const {
        return home_.filePath(QStringLiteral("data/KyroZand/notes.json"));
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
    // The centre of a control of the program, found by its role and accessible name.
    [[nodiscard]] QPoint place(const QString& role, const QString& name) const {
        return kyrozand::testing::accessiblePlace(process_.processId(), role, name).center();
    }
    // Waits until a control of the program holds `text`, as a screen reader reads it.
    void waitForText(const QString& role, const QString& name, const QString& text) const {
        kyrozand::testing::accessiblePlace(process_.processId(), role, name, text);
    }
    void terminate() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(process_));
        EXPECT_EQ(process_.exitCode(), 0);
    }

private:
    const QTemporaryDir& home_;
    QProcess process_;
};

class NotesProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_NOTES_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R notes)";
        useTemporaryUserFolders();
    }
};

TEST_F(NotesProgramTest, TheOldScratchNoteIsImportedOnceInFront) {
    QTemporaryDir home;
    Program program(home);
    writeFile(program.defaultsFile(), R"({"scratchNote":"hello"})");
    writeFile(program.notesFile(), kTwoNotes);
    program.start();
    ASSERT_TRUE(waitUntil([&] { return noteTexts(program.notesFile()).size() == 3; }));
    EXPECT_EQ(noteTexts(program.notesFile()), (QStringList{"hello", "one", "two"}));
    program.terminate();
    const auto defaults = zand::json::parse(readFile(program.defaultsFile()).toStdString());
    EXPECT_EQ(defaults.value("migration.notes.v3", false), true);
    EXPECT_EQ(defaults.value("scratchNote", std::string()), "hello");

    Program again(home);
    again.start();
    spin(800);
    again.terminate();
    EXPECT_EQ(noteTexts(program.notesFile()), (QStringList{"hello", "one", "two"}));
}

QPoint centre(const QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

void click(const QPoint& at) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

PanelButton* toolButton(QWidget* panel, const QString& name) {
    for (PanelButton* button : panel->findChildren<PanelButton*>())
        if (button->text() == name && button->isVisible())
            return button;
    return nullptr;
}

// Typing goes through the X server into the panel, in this process and in the real
// program, which is stopped as soon as its editor holds the last key.
TEST_F(NotesProgramTest, TypingInTheEditorReachesTheFileAlsoWhenStoppedRightAfter) {
    {
        KyroZandApp app;
        app.launch();
        DisplayShelfController* controller = app.delegate().shelf().panels().front().second.get();
        controller->setTab(QStringLiteral("Automations"));
        controller->expand(false);
        ShelfPanel* panel = controller->panel();
        ASSERT_TRUE(waitUntil([&] { return toolButton(panel, QStringLiteral("Notes")) != nullptr; }));
        // Clicked once the panel has come to rest: on a busy machine its opening runs
        // past any fixed wait, and a click at a moving button's place misses it.
        QPoint resting;
        ASSERT_TRUE(waitUntil([&] {
            const QPoint now = centre(toolButton(panel, QStringLiteral("Notes")));
            const bool still = now == resting;
            resting = now;
            spin(100);
            return still;
        }));
        // Under a heavy parallel run the panel can still move between two looks 100 ms
        // apart, and the click misses: it is made again where the button is now.
        bool notesShown = false;
        for (int attempt = 0; attempt < 5 && !notesShown; ++attempt) {
            PanelButton* notesTool = toolButton(panel, QStringLiteral("Notes"));
            click(centre(notesTool));
            notesShown = waitUntil([&] { return panel->findChild<NotesWidgetView*>() != nullptr; }, 2000);
        }
        ASSERT_TRUE(notesShown);
        auto* widget = panel->findChild<NotesWidgetView*>();
        auto* create = widget->findChild<QAbstractButton*>(QStringLiteral("emptyNewNoteButton"));
        ASSERT_TRUE(waitUntil([&] { return create->isVisible(); }));
        click(centre(create));
        ASSERT_TRUE(waitUntil([&] { return widget->editorFocused() && controller->isKey(); }));
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                        QStringLiteral("20"), QStringLiteral("typed here")});
        ASSERT_TRUE(
            waitUntil([&] { return noteTexts(NotesStore::defaultFilePath()) == QStringList{"typed here"}; }));

        // The copy button puts the text on the X clipboard, where other programs read it.
        widget->copySelectedNote();
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        ASSERT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
        EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("typed here"));
        app.terminate();
    }

    QTemporaryDir home;
    Program program(home);
    writeFile(program.defaultsFile(), R"({"layout.defaultTab":"Automations","hoverDelay":0.05,
      "notes.selectedNoteID":"11111111-1111-4111-8111-111111111111"})");
    writeFile(program.notesFile(), kTwoNotes);
    program.start();
    // Hovering the closed panel opens it on its default tab.
    const QString window = program.panelWindow();
    const QStringList shape = run(QStringLiteral("xdotool"),
                                  {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                  .split(QLatin1Char('\n'));
    const auto field = [&](const char* name) {
        for (const QString& line : shape)
            if (line.startsWith(QLatin1String(name) + QLatin1Char('=')))
                return line.section(QLatin1Char('='), 1).toInt();
        return 0;
    };
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(field("X") + field("WIDTH") / 2),
         QString::number(field("Y") + 4)});
    ASSERT_TRUE(waitUntil([&] {
        const QStringList now = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                    .split(QLatin1Char('\n'));
        return now != shape && now.filter(QStringLiteral("HEIGHT=")).value(0) !=
                                   shape.filter(QStringLiteral("HEIGHT=")).value(0);
    }));
    // Read once the opening has come to rest: the same in two looks 150 ms apart.
    const auto look = [&] {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
            .split(QLatin1Char('\n'));
    };
    QStringList open = look();
    ASSERT_TRUE(waitUntil([&] {
        spin(150);
        const QStringList now = look();
        const bool still = now == open;
        open = now;
        return still;
    }));
    // The tool and then the editor, found by name as a screen reader finds them: the
    // editor is there to be clicked only once the notes are shown.
    click(program.place(QStringLiteral("page tab"), QStringLiteral("Notes")));
    click(program.place(QStringLiteral("text"), QStringLiteral("Note")));
    // The click in the editor has given the panel the keyboard.
    ASSERT_TRUE(waitUntil([&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == window;
    }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" more")});
    // Stopped as soon as the editor holds the last key, long before its save would come.
    program.waitForText(QStringLiteral("text"), QStringLiteral("Note"), QStringLiteral("one more"));
    program.terminate();
    EXPECT_TRUE(noteTexts(program.notesFile()).contains(QStringLiteral("one more")))
        << noteTexts(program.notesFile()).join(QLatin1Char('|')).toStdString();
}

// The editor by keyboard, in the panel: Tab and Shift+Tab move the keyboard on without
// changing the note, Ctrl+Tab types a tab, and Escape lets go of the keyboard and keeps
// the Zand open, the next Escape collapsing it. Only the control that gets the keys is
// focused for a screen reader: the list's row is not while the editor has them, and the
// list is not while its row has them.
TEST_F(NotesProgramTest, TheEditorKeepsItsKeysAndLetsGoOfThem) {
    KyroZandApp app;
    app.launch();
    DisplayShelfController* controller = app.delegate().shelf().panels().front().second.get();
    controller->setTab(QStringLiteral("Automations"));
    controller->expand(false);
    ShelfPanel* panel = controller->panel();
    PanelButton* tool = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tool = toolButton(panel, QStringLiteral("Notes"))) != nullptr; }));
    tool->click();
    NotesWidgetView* widget = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (widget = panel->findChild<NotesWidgetView*>()) != nullptr; }));
    widget->newNote();
    ASSERT_TRUE(waitUntil([&] { return widget->editorFocused() && controller->isKey(); }));
    QWindow* window = panel->windowHandle();
    NotesEditor* editor = widget->editor();
    const auto text = [&] { return widget->selectedNote()->text; };
    const auto rowFocused = [&] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widget->listView());
        for (int row = 0; list != nullptr && row < list->childCount(); ++row)
            if (list->child(row)->state().focused)
                return true;
        return false;
    };
    // Every node of the panel that says it has the focus.
    const auto focusedNodes = [&] {
        QList<QAccessibleInterface*> found;
        const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                         int depth) {
            if (node == nullptr || depth > 40)
                return;
            if (node->state().focused)
                found.append(node);
            for (int child = 0; child < node->childCount(); ++child)
                walk(node->child(child), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(panel), 0);
        return found;
    };
    for (const char typed : {'a', 'b', 'c'})
        QTest::keyClick(window, typed);
    ASSERT_EQ(text(), QStringLiteral("abc"));
    EXPECT_FALSE(rowFocused());
    const QList<QAccessibleInterface*> focused = focusedNodes();
    ASSERT_EQ(focused.size(), 1);
    EXPECT_EQ(focused.first()->object(), editor);

    // Out of the editor and back, either way round.
    for (const auto& [out, back] :
         {std::pair{Qt::Key_Backtab, Qt::Key_Tab}, std::pair{Qt::Key_Tab, Qt::Key_Backtab}}) {
        QTest::keyClick(window, out, out == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(editor->hasFocus()) << "Tab stayed in the editor";
        QTest::keyClick(window, back, back == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(text(), QStringLiteral("abc"));
    }
    // The list's selected row is the focused one only while the list has the keys.
    widget->listView()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(rowFocused());
    // One node focused there too: the row the keys move from, not also the list around it.
    const QList<QAccessibleInterface*> atTheList = focusedNodes();
    ASSERT_EQ(atTheList.size(), 1);
    EXPECT_EQ(atTheList.first()->role(), QAccessible::ListItem);
    EXPECT_EQ(atTheList.first()->text(QAccessible::Name), QStringLiteral("abc"));
    editor->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(rowFocused());

    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("abc\t"));
    EXPECT_TRUE(editor->hasFocus());

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_TRUE(controller->isExpanded());
    QTest::keyClick(window, 'x');
    EXPECT_EQ(text(), QStringLiteral("abc\t"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(controller->isExpanded());
    app.terminate();
}

// The X server ends (a logout, a crash) while a note waits for its delayed save: the
// program saves it as a quit would, then ends with the status of a lost display. The
// program runs on an X server of its own, which the test ends as soon as the note exists
// and before its save is due; a run that was too slow to catch the note unsaved is made
// again.
TEST_F(NotesProgramTest, ANoteWaitingForItsSaveIsWrittenWhenTheDisplayGoes) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QProcess server;
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        ASSERT_TRUE(server.waitForStarted());
        QByteArray number;
        ASSERT_TRUE(waitUntil([&] {
            number += server.readAllStandardOutput();
            return number.endsWith('\n');
        }));
        const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        QTemporaryDir home;
        QProcessEnvironment environment = programEnvironment(home);
        environment.insert(QStringLiteral("DISPLAY"), display);
        // The earlier version's single note becomes a new note at launch, saved half a
        // second later.
        const QString defaults = home.filePath(QStringLiteral("config/KyroZand/defaults.json"));
        const QString notes = home.filePath(QStringLiteral("data/KyroZand/notes.json"));
        writeFile(defaults, R"({"scratchNote":"typed just now"})");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(programPath(), {});
        ASSERT_TRUE(program.waitForStarted());
        // The panels appear right after the note is made, in the same turn of launching.
        const auto windows = [&] {
            QProcess search;
            search.setProcessEnvironment(environment);
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                          QString::number(program.processId()), QStringLiteral("--name"),
                          QStringLiteral("^KyroZand \u2014 ")});
            search.waitForFinished(5000);
            return !search.readAllStandardOutput().trimmed().isEmpty();
        };
        // The server resets when its last client leaves, as an X server does unless told
        // otherwise: nothing else connects to it before the program does (it listens for
        // later starts once its own connection stands), or a client that left first would
        // reset the server under the program's start. A program that ended without its
        // windows is not waited for: its own words say why.
        const QString listening =
            home.filePath(QStringLiteral("data/KyroZand/") + kyrozand::SingleInstance::socketName);
        waitUntil([&] { return program.state() != QProcess::Running || QFileInfo::exists(listening); });
        waitUntil([&] { return program.state() != QProcess::Running || windows(); });
        ASSERT_TRUE(windows()) << (program.state() == QProcess::Running ? "running" : "ended")
                               << ", status " << program.exitCode() << ": "
                               << program.readAllStandardError().toStdString();
        caught = !QFileInfo::exists(notes);
        server.kill();
        server.waitForFinished(5000);
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(program));
        const QByteArray log = program.readAllStandardError();
        if (!caught)
            continue;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << log.toStdString();
        EXPECT_TRUE(log.contains("KyroZand: the display connection was lost; saving before quitting"))
            << log.toStdString();
        EXPECT_EQ(noteTexts(notes), QStringList{QStringLiteral("typed just now")}) << log.toStdString();
        // The settings the launch changed were flushed too.
        EXPECT_TRUE(readFile(defaults).contains("\"migration.notes.v3\""))
            << readFile(defaults).toStdString();
    }
    if (!caught)
        GTEST_SKIP() << "the machine was too slow to end the display before the note's own save";
}

TEST_F(NotesProgramTest, RevealAsksTheFileManagerToShowTheFile) {
    QProcess mock;
    mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                    QStringLiteral("org.freedesktop.FileManager1"),
                                                    QStringLiteral("/org/freedesktop/FileManager1"),
                                                    QStringLiteral("org.freedesktop.FileManager1")});
    ASSERT_TRUE(mock.waitForStarted());
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(waitUntil([&] {
        return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value();
    }));
    const auto mockCall = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 5000);
    };
    ASSERT_EQ(mockCall(QStringLiteral("AddMethod"),
                       {QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"),
                        QStringLiteral("ass"), QString(), QString()})
                  .type(),
              QDBusMessage::ReplyMessage);

    NotesStore::shared().revealInFileManager();
    QString calls;
    ASSERT_TRUE(waitUntil([&] {
        calls = run(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("--object-path"),
                     QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.DBus.Mock.GetCalls")});
        return calls.contains(QStringLiteral("ShowItems"));
    }));
    EXPECT_TRUE(calls.contains(QUrl::fromLocalFile(NotesStore::defaultFilePath()).toString()))
        << calls.toStdString();
    EXPECT_TRUE(QFileInfo::exists(NotesStore::defaultFilePath()));
    mock.terminate();
    mock.waitForFinished(5000);
}

// Two displays: the widget of each panel lists the same notes and follows the other's
// selection.
TEST_F(NotesProgramTest, TwoPanelsShareTheListAndTheSelection) {
    if (QGuiApplication::screens().size() < 2)
        GTEST_SKIP() << "needs two screens (ctest -R notes.two-screens)";
    KyroZandApp app;
    app.launch();
    QList<NotesWidgetView*> widgets;
    for (const auto& [displayID, panelController] : app.delegate().shelf().panels()) {
        DisplayShelfController* controller = panelController.get();
        controller->setTab(QStringLiteral("Automations"));
        controller->expand(false);
        PanelButton* tool = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (tool = toolButton(controller->panel(), QStringLiteral("Notes"))) != nullptr; }));
        tool->click();
        ASSERT_TRUE(waitUntil([&] { return controller->panel()->findChild<NotesWidgetView*>() != nullptr; }));
        widgets.append(controller->panel()->findChild<NotesWidgetView*>());
    }
    ASSERT_EQ(widgets.size(), 2);
    widgets[0]->newNote();
    const int count = static_cast<int>(NotesStore::shared().notes().size());
    EXPECT_EQ(widgets[1]->sortedNotes().size(), count);
    EXPECT_EQ(widgets[1]->selectedNote()->id, widgets[0]->selectedNote()->id);
    widgets[1]->newNote();
    EXPECT_EQ(widgets[0]->selectedNote()->id, NotesStore::shared().notes().first().id);
    app.terminate();
}

} // namespace
} // namespace kyrozand
