// The to-dos in the running program. These run in an X session of their own
// ("ctest -R todos.program"): they start the program, move the real pointer and type
// with xdotool.

#include "Shell/ShellTestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>

#include <csignal>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Todos/TodoAddField.h"
#include "Features/Todos/TodoCountWing.h"
#include "Features/Todos/TodoRowView.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "KyroZandApp.h"
#include "Panel/PanelButton.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/AppPaths.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

class TodosProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_TODOS_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R todos.program)";
        useTemporaryUserFolders();
    }
};

QByteArray item(const QString& id, const QString& title, bool done, const zand::Date& created,
                std::optional<zand::Date> completed = std::nullopt) {
    QByteArray text = "{\"id\":\"" + id.toUtf8() + "\",\"title\":\"" + title.toUtf8() +
                      "\",\"done\":" + (done ? "true" : "false") + ",\"favorite\":false,\"createdAt\":\"" +
                      QByteArray::fromStdString(created.iso8601()) + "\"";
    if (completed)
        text += ",\"completedAt\":\"" + QByteArray::fromStdString(completed->iso8601()) + "\"";
    return text + "}";
}

zand::Date hoursAgo(double hours) {
    return zand::Date{zand::Date::now().secondsSinceReference - hours * 3600};
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The panel as it is on the screen, kept when screenshots are asked for.
void saveShot(QWidget& window, const QString& name) {
    const QByteArray dir = qgetenv("KYROZAND_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    spin(400);
    window.screen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Into the panel with the pointer, then to the tools tab and its to-do tool.
void openTodoTool(ShelfController& shelf, ShelfPanel& panel) {
    const QRect closed = panel.geometry();
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(closed.center().x()),
                                    QString::number(closed.center().y())});
    shelf.openAtPointer(QStringLiteral("Automations"), false);
    PanelButton* tool = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (PanelButton* button : panel.findChildren<PanelButton*>())
            if (button->text() == QStringLiteral("To-dos") && button->isVisible())
                tool = button;
        return tool != nullptr;
    }));
    tool->click();
}

} // namespace

// The program sweeps at launch: a to-do completed 25 hours ago is in the archive once
// the closed panel is up.
TEST_F(TodosProgramTest, ADueToDoIsArchivedAtLaunch) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("data/KyroZand/todos.json"));
    write(file, "{\"active\":[" +
                    item(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"), QStringLiteral("due"), true,
                         hoursAgo(30), hoursAgo(25)) +
                    "," +
                    item(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"), QStringLiteral("open"),
                         false, hoursAgo(30)) +
                    "],\"archived\":[]}");
    QProcess program;
    kyrozand::testing::startProgram(program, home);
    ASSERT_TRUE(program.waitForStarted());
    const auto archived = [&] {
        try {
            const zand::json::Value document = zand::json::parse(read(file).toStdString());
            return document.at("archived").size() == 1 && document.at("active").size() == 1 &&
                   document.at("archived")[0].at("title") == "due";
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_TRUE(waitUntil(archived)) << read(file).toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(program));
}

// Ticking to-dos one after another, top to bottom, with the real pointer at a user's
// pace: a ticked row stays where it is while the pointer is over the list, so the
// second click lands on the row the user aimed at; the rows move once it leaves.
TEST_F(TodosProgramTest, TickingRowsOneAfterAnotherTicksTheRowsAimedAt) {
    const QString file = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("todos.json"));
    QByteArray items;
    for (int i = 1; i <= 5; ++i)
        items += (i > 1 ? "," : "") +
                 item(QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                      QStringLiteral("Task %1").arg(i), false, hoursAgo(i));
    write(file, "{\"active\":[" + items + "],\"archived\":[]}");

    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& display = *shelf.panels().front().second;
    ShelfPanel* panel = display.panel();
    ASSERT_NO_FATAL_FAILURE(openTodoTool(shelf, *panel));
    TodosListView* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = panel->findChild<TodosListView*>();
        return list != nullptr && list->isVisible() && display.targetFrame() == panel->shownFrame();
    }));
    const auto shownTitles = [&] {
        QStringList titles;
        for (const TodosListView::Entry& entry : list->entries())
            titles << entry.item.title;
        return titles;
    };
    ASSERT_EQ(shownTitles(), QStringList({"Task 1", "Task 2", "Task 3", "Task 4", "Task 5"}));
    // Where the user sees the check boxes of rows 1 and 3 before the first click.
    const auto checkBox = [&](int row) {
        const TodosListView::Entry& entry = list->entries()[static_cast<std::size_t>(row)];
        const QPointF local = TodoRowView(entry.item, list->entryRect(entry), 1).checkBoxRect().center();
        return list->viewport()->mapToGlobal(local.toPoint());
    };
    const QPoint first = checkBox(0);
    const QPoint third = checkBox(2);
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(first.x()), QString::number(first.y()),
         QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.5"),
         QStringLiteral("mousemove"), QString::number(third.x()), QString::number(third.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    const auto done = [&] {
        QStringList titles;
        for (const TodoItem& todo : TodosStore::shared().todos())
            if (todo.done)
                titles << todo.title;
        return titles;
    };
    ASSERT_TRUE(waitUntil([&] { return done().size() == 2; })) << done().join(u',').toStdString();
    EXPECT_EQ(done(), QStringList({"Task 1", "Task 3"})) << done().join(u',').toStdString();
    EXPECT_EQ(shownTitles(), QStringList({"Task 1", "Task 2", "Task 3", "Task 4", "Task 5"}))
        << "the rows stay while the pointer is over the list: " << shownTitles().join(u',').toStdString();
    saveShot(*panel, QStringLiteral("program-ticked-held.png"));

    // Out of the list (onto the add field): the done rows move down.
    TodoAddField* field = panel->findChild<TodoAddField*>();
    ASSERT_NE(field, nullptr);
    const QPoint away = field->mapToGlobal(field->rect().center());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())});
    EXPECT_TRUE(waitUntil([&] {
        return shownTitles() == QStringList({"Task 2", "Task 4", "Task 5", "Task 1", "Task 3"});
    })) << shownTitles().join(u',').toStdString();
    saveShot(*panel, QStringLiteral("program-ticked-moved.png"));
    app.terminate();
}

// The top to-do ticked, the pointer resting on the rows a while (a user reading them),
// then leaving them for the empty part of the list below: the done row stays while the
// pointer is on the rows and then moves below the open rows by itself.
TEST_F(TodosProgramTest, TickedTopRowMovesDownOnceThePointerLeavesTheList) {
    const QString file = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("todos.json"));
    QByteArray items;
    for (int i = 1; i <= 3; ++i)
        items += (i > 1 ? "," : "") +
                 item(QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                      QStringLiteral("Task %1").arg(i), false, hoursAgo(i));
    write(file, "{\"active\":[" + items + "],\"archived\":[]}");

    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& display = *shelf.panels().front().second;
    ShelfPanel* panel = display.panel();
    ASSERT_NO_FATAL_FAILURE(openTodoTool(shelf, *panel));
    TodosListView* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = panel->findChild<TodosListView*>();
        return list != nullptr && list->isVisible() && display.targetFrame() == panel->shownFrame();
    }));
    const auto shownTitles = [&] {
        QStringList titles;
        for (const TodosListView::Entry& entry : list->entries())
            titles << entry.item.title;
        return titles;
    };
    ASSERT_EQ(shownTitles(), QStringList({"Task 1", "Task 2", "Task 3"}));
    const TodosListView::Entry& top = list->entries().front();
    const QPoint box = list->viewport()->mapToGlobal(
        TodoRowView(top.item, list->entryRect(top), 1).checkBoxRect().center().toPoint());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(box.x()), QString::number(box.y()),
         QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("1.5"),
         QStringLiteral("mousemove"), QString::number(box.x() + 40), QString::number(box.y() + 2)});
    ASSERT_TRUE(waitUntil([&] { return TodosStore::shared().doneCount() == 1; }));
    EXPECT_EQ(shownTitles(), QStringList({"Task 1", "Task 2", "Task 3"})) << "held under the pointer";

    // Off the rows into the list's empty space below them, where nothing can be
    // clicked by mistake: the rows go to their order.
    ASSERT_LT(list->contentHeight() + 40, list->viewport()->height());
    const QPoint below =
        list->viewport()->mapToGlobal(QPoint(list->viewport()->width() / 2, int(list->contentHeight()) + 30));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(below.x()), QString::number(below.y())});
    EXPECT_TRUE(waitUntil([&] {
        return shownTitles() == QStringList({"Task 2", "Task 3", "Task 1"});
    })) << shownTitles().join(u',').toStdString();
    app.terminate();
}

// The program in this process: the wing counts the file's open to-dos, and typing in
// the tool's add field (clicked with the real pointer) writes the file and keeps the
// keyboard in the field.
TEST_F(TodosProgramTest, WingCountsAndTheAddFieldTakesTyping) {
    const QString file = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("todos.json"));
    QByteArray items;
    for (int i = 0; i < 1000; ++i)
        items += (i ? "," : "") +
                 item(QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                      QStringLiteral("item %1").arg(i), false, hoursAgo(1));
    write(file, "{\"active\":[" + items + "],\"archived\":[]}");

    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& display = *shelf.panels().front().second;
    ShelfPanel* panel = display.panel();
    TodoCountWing* wing = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        wing = panel->findChild<TodoCountWing*>();
        return wing != nullptr && wing->isVisible();
    }));
    EXPECT_EQ(wing->text(), QStringLiteral("1000"));
    EXPECT_EQ(TodosStore::shared().filePath(), file);
    saveShot(*panel, QStringLiteral("program-closed.png"));

    ASSERT_NO_FATAL_FAILURE(openTodoTool(shelf, *panel));
    TodoAddField* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = panel->findChild<TodoAddField*>();
        return field != nullptr && field->isVisible() && display.targetFrame() == panel->shownFrame();
    }));
    EXPECT_FALSE(display.isKey());

    const QPoint target = field->lineEdit()->mapToGlobal(field->lineEdit()->rect().center());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus() && display.isKey(); }));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("buy milk")});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return read(file).contains("\"title\" : \"buy milk\""); }));
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    EXPECT_TRUE(display.isKey());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("call mum")});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return read(file).contains("\"title\" : \"call mum\""); }));
    EXPECT_EQ(TodosStore::shared().openCount(), 1002);
    saveShot(*panel, QStringLiteral("program-open.png"));
    app.terminate();
}
