// The editor window in the running program, in the web engine's session ("ctest -R
// automations.web"): opened from the workflows card, its page comes up and talks to
// the program's store.

#include "Shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationEditorView.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "Features/Automations/AutomationWebView.h"
#include "KyroZandApp.h"
#include "Panel/PanelHeader.h"
#include "Panel/ZandPanelView.h"
#include "Settings/SettingsRootView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/DisplayLoss.h"
#include "Support/QuitRequest.h"
#include "Support/TerminationSignals.h"
#include "ZandMenu.h"
#include "zand/Json.h"
#include "zand/workflows/WorkflowFiles.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

// Picks the first visible descendant of that type and object name. Hidden widgets with the same
// name are passed over, and null is returned when none shows, so a caller can poll it until the
// widget appears.
template <class T> T* visibleNamed(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

TEST(AutomationEditorProgramTest, CardOpensTheEditorWhosePageCreatesAWorkflow) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION"))
        GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
    useTemporaryUserFolders();
    // KYROZAND_BUILD_DIR is a string macro joined to the literal after it, so page and module come
    // from the build tree rather than an installed copy. The setting is static and outlasts this
    // test's program, which is why it is emptied again at the end.
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    // The next line takes front(), so the test has to stop here when there is no panel.
    ASSERT_EQ(shelf.panels().size(), 1u);
    ShelfPanel* panel = shelf.panels().front().second->panel();
    // The real pointer is put in the middle of the panel first, because the shelf is then opened
    // at the pointer.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(panel->geometry().center().x()),
         QString::number(panel->geometry().center().y())});
    shelf.openAtPointer(QStringLiteral("Automations"), false);
    QAbstractButton* open = nullptr;
    // The lambda assigns as it tests: a null result polls again, and the first button found ends
    // the wait and stays in `open` for the click.
    ASSERT_TRUE(waitUntil(
        [&] { return (open = visibleNamed<QAbstractButton>(*panel, QStringLiteral("openEditor"))); }));
    open->click();

    // qobject_cast gives null for a missing window as well as for one of another class, so the
    // assertion below covers both.
    auto* window = qobject_cast<QMainWindow*>(app.window(KyroZandApp::automations));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KyroZand Automations"));
    ASSERT_NE(window->findChild<AutomationEditorView*>(), nullptr);
    auto* web = window->findChild<AutomationWebView*>();
    ASSERT_NE(web, nullptr);
    ASSERT_NE(web->surface(), nullptr) << "the web engine module was not found";
    // The page loads on its own time. A script sent before it is ready might not find the button
    // it is to click.
    ASSERT_TRUE(waitUntil([&] { return web->bridge().ready(); }));

    web->surface()->evaluate(QStringLiteral("document.getElementById('new').click()"));
    // The click travels from the page to the store, so the result is polled for. Exactly one
    // document is expected, which also relies on the store having been empty: a leftover workflow
    // would make two, and the wait would fail.
    ASSERT_TRUE(waitUntil([] { return AutomationStore::shared().documents().size() == 1; }));
    EXPECT_EQ(AutomationStore::shared().documents().front().title, "New workflow");

    const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR");
    // Unset and empty both mean no screenshot.
    if (!shots.isEmpty()) {
        spin(600);
        // Window 0 grabs the screen itself, with the rectangle in screen coordinates, so the
        // picture holds what is really displayed, the web page's area included.
        window->screen()
            ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
            .save(QString::fromLocal8Bit(shots) + QStringLiteral("/automation-window.png"));
    }
    window->close();
    app.terminate();
    AutomationWebView::setInstalledLocations({}, {});
}

// A window left minimised comes back, raised and with the keyboard, when it is asked
// for again: the editor from its card, Settings from the editor's "Module access…",
// which opens it on Modules at "Actions and connections".
TEST(AutomationEditorProgramTest, MinimisedWindowsComeBackWhenAskedFor) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION"))
        GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
    useTemporaryUserFolders();
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    KyroZandApp app;
    app.launch();
    // Waits for the window to lose the keyboard as well as to be minimised; otherwise isBack()
    // could pass on an active state left from before.
    const auto minimise = [](QWidget* window) {
        window->showMinimized();
        return waitUntil([window] { return window->isMinimized() && !window->isActiveWindow(); });
    };
    // Three conditions are needed. Qt still calls a minimised window visible, so isVisible() alone
    // proves nothing, and a window restored without the keyboard must fail too.
    const auto isBack = [](QWidget* window) {
        return waitUntil(
            [window] { return window->isVisible() && !window->isMinimized() && window->isActiveWindow(); });
    };

    QWidget* settings = app.openWindow(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(isBack(settings));
    ASSERT_TRUE(minimise(settings));
    // The same pointer must come back: asking again reuses the minimised window and does not build
    // a second one.
    EXPECT_EQ(app.openWindow(KyroZandApp::workbench), settings);
    EXPECT_TRUE(isBack(settings)) << "Settings chosen again from the menu";

    QWidget* editor = app.openWindow(KyroZandApp::automations);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(isBack(editor));
    ASSERT_TRUE(minimise(editor));
    EXPECT_EQ(app.openWindow(KyroZandApp::automations), editor);
    EXPECT_TRUE(isBack(editor)) << "the editor asked for again";

    // Settings minimised on General; the editor's "Module access…" brings it back on
    // Modules, scrolled to the section the editor's refusals name.
    ASSERT_TRUE(minimise(settings));
    auto* access = editor->findChild<QAbstractButton*>(QStringLiteral("moduleAccess"));
    ASSERT_NE(access, nullptr);
    access->click();
    EXPECT_TRUE(isBack(settings)) << "Settings from Module access";
    auto* root = settings->findChild<SettingsRootView*>();
    ASSERT_NE(root, nullptr);
    // The pane is checked as well as the window, since a Settings window that merely came back
    // would still be on the pane it was left on.
    EXPECT_EQ(root->pane(), SettingsPane::modules);
    QGroupBox* section = nullptr;
    // The boxes are listed afresh at each poll and matched by title. The visibility check leaves
    // out a box in a pane that is not showing.
    ASSERT_TRUE(waitUntil([&] {
        for (QGroupBox* box : root->findChildren<QGroupBox*>())
            if (box->title() == QStringLiteral("Actions and connections") && box->isVisible())
                section = box;
        return section != nullptr;
    }));
    // Scrolling and focus may settle after the window is back, so both are polled together. Only
    // the section's top-left corner has to lie inside the window, which lets a section taller than
    // the view pass. The focus part accepts any widget inside the section.
    EXPECT_TRUE(waitUntil([&] {
        const QRect shown(section->mapTo(settings, QPoint(0, 0)), section->size());
        return settings->rect().contains(shown.topLeft()) &&
               section->isAncestorOf(QApplication::focusWidget());
    })) << "the section is in view with the keyboard on its first control";

    editor->close();
    settings->close();
    app.terminate();
    AutomationWebView::setInstalledLocations({}, {});
}

// Steps run one after the other inside the application's own event loop, each polled
// until it holds; one that does not hold within its limit ends the loop with status 99.
class LoopScript final : public QObject {
public:
    // `holds` is action and check in one. While it returns false it is called again at the next
    // tick, so a step that acts must return true once it has acted, or the action is repeated.
    // `name` is not copied and has to outlive the script; the steps here use string literals.
    struct Step {
        const char* name;
        std::function<bool()> holds;
    };
    // The timer is started here but ticks only when an event loop runs, so the script can be built
    // before the program's run() and plays inside it.
    explicit LoopScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (done())
                return timer_.stop();
            // The index is in range because done() was checked first. Holding is tested before the
            // deadline, so a step that holds on a late tick still passes.
            if (steps_[at_].holds()) {
                ++at_;
                deadline_ = kyrozand::testing::entryDeadline();
            } else if (deadline_.hasExpired()) {
                failed_ = steps_[at_].name;
                timer_.stop();
                // The status 99 comes out of the loop, which tells a stuck step from a normal quit
                // (0) and from a window that vanished after Cancel (98).
                QCoreApplication::exit(99);
            }
        });
        // A default-constructed QDeadlineTimer has already expired. Without this line, a first
        // step that did not hold at once would fail on the first tick.
        deadline_ = kyrozand::testing::entryDeadline();
        timer_.start();
    }
    [[nodiscard]] bool done() const { return at_ >= steps_.size(); }
    // The step the loop ended in or failed at.
    [[nodiscard]] std::string where() const {
        // The failed step comes first, then completion. steps_ is indexed only when neither
        // applies, so at_ is within range there.
        return failed_ ? failed_ : done() ? "all steps" : steps_[at_].name;
    }

private:
    std::vector<Step> steps_;
    // Index of the step being polled; those before it have held. Equal to the number of steps when
    // the script is done.
    std::size_t at_ = 0;
    const char* failed_ = nullptr;
    QDeadlineTimer deadline_;
    QTimer timer_;
};

// Matched by object name, so another message box is not answered by mistake. The visibility check
// skips a box that has been answered but not yet destroyed. Null means the question is not up.
QMessageBox* unsavedQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box != nullptr && box->objectName() == QStringLiteral("unsavedEditQuestion") && box->isVisible())
            return box;
    return nullptr;
}

// Every way of quitting with the workflow editor open ends the program's event loop
// with status 0, and each answer to the question about an unsaved edit does what it
// says on disk: Save stores the edit, then quits; Discard quits and stores nothing;
// Cancel leaves every window open and the program running (a later Save then quits).
// With nothing unsaved it quits at once. A signal asks nothing: the saved workflows
// stay as they were, and the edit is kept in a recovery copy beside them.
TEST(AutomationEditorProgramTest, EveryWayOfQuittingQuitsWithTheEditorOpenAndEachAnswerHolds) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION"))
        GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
    useTemporaryUserFolders();
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    enum class Way { editorKey, panelKey, gearMenu, settingsButton, trayMenu, signal };
    // `none` and `nothingUnsaved` both add no step after quitting. They differ in that `none`
    // makes an edit first, which must then survive as a recovery copy.
    enum class Answer { nothingUnsaved, save, discard, cancelThenSave, none };
    const struct {
        const char* name;
        Way way;
        Answer answer;
    } cases[] = {
        {"Ctrl+Q in the editor, nothing unsaved", Way::editorKey, Answer::nothingUnsaved},
        {"Ctrl+Q in the editor, Save", Way::editorKey, Answer::save},
        {"Ctrl+Q in the editor, Discard", Way::editorKey, Answer::discard},
        {"Ctrl+Q in the editor, Cancel", Way::editorKey, Answer::cancelThenSave},
        {"Ctrl+Q in the panel, Save", Way::panelKey, Answer::save},
        {"Ctrl+Q in the panel, Discard", Way::panelKey, Answer::discard},
        {"Ctrl+Q in the panel, Cancel", Way::panelKey, Answer::cancelThenSave},
        {"the gear's Quit, nothing unsaved", Way::gearMenu, Answer::nothingUnsaved},
        {"the gear's Quit, Save", Way::gearMenu, Answer::save},
        {"the gear's Quit, Discard", Way::gearMenu, Answer::discard},
        {"the gear's Quit, Cancel", Way::gearMenu, Answer::cancelThenSave},
        {"Settings' Quit, Save", Way::settingsButton, Answer::save},
        {"Settings' Quit, Discard", Way::settingsButton, Answer::discard},
        {"Settings' Quit, Cancel", Way::settingsButton, Answer::cancelThenSave},
        {"the tray's Quit, Save", Way::trayMenu, Answer::save},
        {"the tray's Quit, Discard", Way::trayMenu, Answer::discard},
        {"the tray's Quit, Cancel", Way::trayMenu, Answer::cancelThenSave},
        {"SIGTERM, an unsaved edit", Way::signal, Answer::none},
        {"SIGTERM, nothing unsaved", Way::signal, Answer::nothingUnsaved},
    };
    // The store is shared by the whole process, so it outlives the program object built for each
    // case. A title saved in one case is still there in the next, and each case therefore compares
    // against its own starting bytes.
    AutomationStore& store = AutomationStore::shared();
    const QDir folder(QString::fromStdString(store.directory().string()));
    const QString library = folder.filePath(QString::fromLatin1(zand::WorkflowFiles::libraryName));
    // A file that cannot be opened reads as empty, so polling for content also covers a file that
    // does not exist yet.
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Moves the pointer near the middle of the bottom edge, so that a position left by the
    // previous case, such as over the menu's Quit, does not carry over into the next launch. On a
    // 1512 by 982 screen at the origin, bottom() is 981 and the pointer goes to 755, 976.
    const auto park = [] {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(screen.center().x()),
                                        QString::number(screen.bottom() - 5)});
    };
    int edits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.way == Way::gearMenu && QSystemTrayIcon::isSystemTrayAvailable())
            continue; // the gear opens Settings where the desktop has a tray
        park();
        // Built and destroyed once per case, so each way of quitting is tried on a program that
        // has just been launched.
        KyroZandApp app;
        app.launch();
        // True for the first case that runs; later ones find the workflow already in the shared
        // store.
        if (store.documents().empty()) {
            auto stored = zand::WorkflowDocument::blank();
            stored.title = "Stored";
            store.save(stored);
        }
        // The baseline may only be read once the library is on disk. An empty read taken too early
        // would make the later comparison with `before` fail.
        ASSERT_TRUE(waitUntil([&] { return bytes(library).contains("\"schemaVersion\""); }));
        const QByteArray before = bytes(library);
        // A copy left by an earlier case would be counted as this one's, and it would bring up the
        // offer to restore when the editor opens. They are removed before the window is opened.
        for (const QString& name : folder.entryList({QStringLiteral("unsaved-workflow-*")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(folder.filePath(name)));

        QWidget* editor = app.openWindow(KyroZandApp::automations);
        ASSERT_NE(editor, nullptr);
        auto* web = editor->findChild<AutomationWebView*>();
        ASSERT_NE(web, nullptr);
        ASSERT_NE(web->surface(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return web->bridge().ready(); }));
        // The number makes the title new in each case. With one fixed title, a Save case would
        // find the text an earlier case had stored and pass without having saved. The first case
        // takes 1 without using it, so the second writes "Edited 2".
        const std::string edited = "Edited " + std::to_string(++edits);
        if (c.answer != Answer::nothingUnsaved) {
            // Setting a field's value from a script raises no input event, so one is sent by hand;
            // otherwise the page would not learn of the edit. Writing the title as JSON supplies
            // the quotes and escapes that make it a valid script string.
            web->surface()->evaluate(
                QStringLiteral("(() => { const t = document.getElementById('title'); t.value = %1;"
                               " t.dispatchEvent(new Event('input')); })()")
                    .arg(QString::fromStdString(zand::json::write(edited))));
            bool unsaved = false;
            // Each poll asks the page for the field and waits for its answer, which arrives
            // through the callback. The answer is JSON text with quotes around it, hence
            // contains() rather than a plain comparison.
            ASSERT_TRUE(waitUntil([&] {
                std::optional<QString> answer;
                web->surface()->evaluate(QStringLiteral("document.getElementById('title').value"),
                                         [&answer](const QString& text) { answer = text; });
                waitUntil([&] { return answer.has_value(); });
                unsaved = answer && answer->contains(QString::fromStdString(edited));
                return unsaved;
            }));
        }
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor, kyrozand::testing::entryMsLeft()));

        ShelfController& shelf = app.delegate().shelf();
        DisplayShelfController* panel = shelf.panels().front().second.get();
        // Only the signal cases make one, and it has to exist before SIGTERM is sent: the signal's
        // default action would end the test process itself.
        std::unique_ptr<TerminationSignals> signals;
        if (c.way == Way::signal)
            signals = std::make_unique<TerminationSignals>();
        // What the way of quitting needs ready before it is used.
        if (c.way == Way::panelKey || c.way == Way::gearMenu) {
            // The second argument asks for the keyboard, which only the panel's Ctrl+Q needs.
            shelf.openAtPointer(std::nullopt, c.way == Way::panelKey);
            // The panel has settled when the frame it shows equals the one it is heading for.
            // Being key is demanded only where a key press follows.
            ASSERT_TRUE(waitUntil([&] {
                return panel->panel()->shownFrame() == panel->targetFrame() && panel->isExpanded() &&
                       (c.way != Way::panelKey || panel->isKey());
            }));
        }
        // Stays null unless Settings is the way out, and the check after Cancel tests for that
        // before using it.
        QWidget* settings = nullptr;
        if (c.way == Way::settingsButton) {
            settings = app.openWindow(KyroZandApp::workbench);
            // The quit step uses this button without a null check, so it must be known to exist
            // before the script starts.
            ASSERT_TRUE(
                waitUntil([&] { return settings->findChild<QAbstractButton*>(QStringLiteral("quit")); }));
        }
        // Used as a step, and a second time after Cancel, so it prepares everything again by
        // itself. False means not ready and is retried at the next tick; true means the request
        // was sent, not that the program has quit.
        const auto quit = [&]() -> bool {
            switch (c.way) {
            case Way::editorKey:
                editor->activateWindow();
                // xdotool sends the key to whichever window has the keyboard, so the editor must
                // have it first.
                if (!waitUntil([&] { return editor->isActiveWindow(); }))
                    return false;
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
                return true;
            case Way::panelKey:
                panel->expand(true);
                if (!waitUntil([&] { return panel->isKey(); }))
                    return false;
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
                return true;
            case Way::gearMenu: {
                // Again after Cancel: the panel may have closed while the question was up.
                panel->expand(false);
                // The gear's position on the screen is read below. While the panel is still
                // moving, the click would land where the gear used to be.
                if (!waitUntil([&] { return panel->panel()->shownFrame() == panel->targetFrame(); }))
                    return false;
                auto* view = qobject_cast<ZandPanelView*>(panel->hostingView()->rootView());
                if (view == nullptr || view->header() == nullptr)
                    return false;
                QAbstractButton* gear = nullptr;
                // The button is recognised by its accessible name, and the search stays within the
                // header so that a button named Settings elsewhere in the panel is not taken.
                for (auto* button : view->header()->findChildren<QAbstractButton*>())
                    if (button->accessibleName() == QStringLiteral("Settings"))
                        gear = button;
                if (gear == nullptr)
                    return false;
                const QPoint at = gear->mapToGlobal(gear->rect().center());
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
                // The menu has to be showing before its item's place is worked out. If it does not
                // appear within this shorter limit, the step returns false and the gear is clicked
                // again.
                if (!waitUntil([&] { return app.menu()->isVisible(); }, 5000))
                    return false;
                // actionGeometry() is in the menu's own coordinates, so the centre is mapped to
                // the screen for the real pointer.
                const QPoint item =
                    app.menu()->mapToGlobal(app.menu()->actionGeometry(app.menu()->quitAction()).center());
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(item.x()), QString::number(item.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
                return true;
            }
            case Way::settingsButton:
                settings->findChild<QAbstractButton*>(QStringLiteral("quit"))->click();
                return true;
            case Way::trayMenu:
                // The action is triggered directly, without a click on a tray icon, so these cases
                // also run on a desktop that has no tray.
                app.menu()->quitAction()->trigger();
                return true;
            // The process signals itself. The step holds as soon as the signal is sent; that it
            // worked shows in run() returning 0.
            case Way::signal:
                ::kill(::getpid(), SIGTERM);
                return true;
            }
            return false;
        };
        // Makes a step that waits for the question and presses one of its buttons. While the
        // question is not up it returns false and is polled again.
        const auto answer = [](QMessageBox::StandardButton button) {
            return [button] {
                QMessageBox* question = unsavedQuestion();
                if (question == nullptr)
                    return false;
                question->button(button)->click();
                return true;
            };
        };
        std::vector<LoopScript::Step> steps;
        steps.push_back({"quit", quit});
        // Set on the first tick of the step after Cancel, not here, so the 1500 ms are counted
        // from when Cancel was pressed and not from before the program ran.
        std::optional<QDeadlineTimer> runsOn;
        switch (c.answer) {
        case Answer::save:
            steps.push_back({"Save", answer(QMessageBox::Save)});
            break;
        case Answer::discard:
            steps.push_back({"Discard", answer(QMessageBox::Discard)});
            break;
        case Answer::cancelThenSave:
            steps.push_back({"Cancel", answer(QMessageBox::Cancel)});
            // Polled about every 20 ms until the time is up, so a window that closes or a question
            // that returns at any tick in between is caught. Status 98 then ends the loop and
            // fails the check on the status.
            steps.push_back({"runs on after Cancel", [&] {
                                 if (!runsOn)
                                     runsOn = QDeadlineTimer(1500);
                                 // Every window stays while the program runs on.
                                 if (!editor->isVisible() || unsavedQuestion() != nullptr ||
                                     !panel->panel()->isVisible() || (settings && !settings->isVisible()))
                                     QCoreApplication::exit(98);
                                 return runsOn->hasExpired();
                             }});
            steps.push_back({"quit again", quit});
            steps.push_back({"Save after Cancel", answer(QMessageBox::Save)});
            break;
        // Nothing is to be answered, so the loop has to end without further steps. A question that
        // did come up would go unanswered and the program would not quit.
        case Answer::nothingUnsaved:
        case Answer::none:
            break;
        }
        // Counted before the vector is moved into the script.
        const std::size_t stepCount = steps.size();
        LoopScript script(std::move(steps));
        const int status = app.run();
        // A status other than 0 means the script gave up (99), a window vanished after Cancel (98)
        // or the program ended in another way. where() names the step.
        EXPECT_EQ(status, 0) << "ended in: " << script.where();
        // Catches a program that quits cleanly but too soon. If Save was expected and no question
        // came, the status would be 0 while the script still stood at "Save".
        EXPECT_TRUE(script.done()) << "quit before: " << script.where() << " of " << stepCount;
        signals.reset();

        // The Cancel cases end with a Save, so they store the edit too.
        const bool stored = c.answer == Answer::save || c.answer == Answer::cancelThenSave;
        if (stored) {
            EXPECT_TRUE(waitUntil([&] { return bytes(library).contains(QByteArray::fromStdString(edited)); }))
                << bytes(library).toStdString();
        } else {
            // Compared byte for byte and not only searched for the title, so an unrelated rewrite
            // of the library fails as well.
            EXPECT_EQ(bytes(library), before) << "the saved workflows are as they were";
        }
        const QStringList kept = folder.entryList({QStringLiteral("unsaved-workflow-*")}, QDir::Files);
        if (c.way == Way::signal && c.answer == Answer::none) {
            // One copy, named after the id of the edited workflow. The store holds a single
            // workflow in this test, so front() is the one that was open.
            ASSERT_EQ(kept.size(), 1);
            EXPECT_TRUE(bytes(folder.filePath(kept.front())).contains(QByteArray::fromStdString(edited)));
            EXPECT_EQ(kept.front(), QStringLiteral("unsaved-workflow-%1.json")
                                        .arg(QString::fromStdString(store.documents().front().id.text())));
        } else {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(QLatin1Char(' ')).toStdString();
        }
    }
    AutomationWebView::setInstalledLocations({}, {});
}

// Missing, unreadable and empty files all give an empty result; callers here treat empty as a
// failure.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of the editor page's Name field.
std::optional<QString> pageTitle(AutomationWebView* web) {
    std::optional<QString> answer;
    web->surface()->evaluate(QStringLiteral("document.getElementById('title').value"),
                             [&answer](const QString& text) { answer = text; });
    // The page answers through the callback while this wait runs. If no answer comes in time the
    // result is empty, and callers poll again.
    waitUntil([&] { return answer.has_value(); });
    // The answer is JSON text.
    if (answer && answer->startsWith(QLatin1Char('"')))
        return QString::fromStdString(zand::json::parse(answer->toStdString()).get<std::string>());
    // Reached when there was no answer or when the text does not start with a quote, such as null.
    // It is handed back as it stands.
    return answer;
}

// Like unsavedQuestion(), for a box of any object name.
QMessageBox* visibleBox(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box != nullptr && box->objectName() == name && box->isVisible())
            return box;
    return nullptr;
}

// A copy kept at an earlier end is offered once when the editor next opens: Restore
// opens it as an edit not yet saved (the page reports it so, and the window asks about
// it before closing), Discard removes it; a copy of a workflow that no longer exists
// comes back as a new workflow, stored by Save.
TEST(AutomationEditorProgramTest, AKeptEditIsOfferedOnceWhenTheEditorNextOpens) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION"))
        GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
    useTemporaryUserFolders();
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    KyroZandApp app;
    app.launch();
    AutomationStore& store = AutomationStore::shared();
    auto stored = zand::WorkflowDocument::blank();
    stored.title = "Before the end";
    // `stored` is kept as a local copy as well, because the rounds below use its id to build the
    // recovery copy and its title to check that the store was left alone.
    store.save(stored);
    const QDir folder(QString::fromStdString(store.directory().string()));
    for (const QString& name : folder.entryList({QStringLiteral("unsaved-workflow*")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(folder.filePath(name)));

    const struct {
        const char* name;
        bool stillStored;
        bool restore;
    } cases[] = {
        {"a stored workflow, Restore", true, true},
        {"a stored workflow, Discard", true, false},
        {"a workflow deleted since, Restore", false, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // With the stored workflow's id, the copy is an edit of something that still exists. A new
        // blank document has an id the store does not know, which stands for a workflow deleted
        // since. The titles come out as "Kept edit 1", "Kept edit 2" and "Gone 3".
        zand::WorkflowDocument kept = c.stillStored ? stored : zand::WorkflowDocument::blank();
        kept.title = (c.stillStored ? "Kept edit " : "Gone ") + std::to_string(round);
        // The name carries the workflow's id, in the form the signal case of the quitting test
        // expects.
        const QString copy = folder.filePath(
            QStringLiteral("unsaved-workflow-%1.json").arg(QString::fromStdString(kept.id.text())));
        {
            // The inner scope closes the file, and so flushes it, before the editor is opened and
            // looks for copies.
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(zand::json::write(kept.toJson())));
        }

        QWidget* editor = app.openWindow(KyroZandApp::automations);
        ASSERT_NE(editor, nullptr);
        auto* web = editor->findChild<AutomationWebView*>();
        ASSERT_NE(web, nullptr);
        ASSERT_NE(web->surface(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return web->bridge().ready(); }));
        QMessageBox* offer = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (offer = visibleBox(QStringLiteral("restoreUnsavedQuestion"))); }));
        // While the workflow exists, the question names it by its stored title, "Before the end",
        // and not by the title in the copy. Only when it is gone does the copy's own title appear.
        const std::string shownName = c.stillStored ? stored.title : kept.title;
        EXPECT_EQ(offer->text().toStdString(), "Restore unsaved changes to \u201C" + shownName + "\u201D?");
        EXPECT_EQ(offer->informativeText().contains(QStringLiteral("no longer exists")), !c.stillStored);
        EXPECT_EQ(offer->parentWidget(), editor) << "asked in the editor's window";
        offer->findChild<QAbstractButton*>(QString::fromLatin1(c.restore ? "restore" : "discard"))->click();
        // The copy goes after either answer: Restore moves it into the page, Discard drops it.
        // Left in place, it would be offered again in the next round.
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(copy); })) << "offered once";

        if (c.restore) {
            // In the page as an edit not saved: shown, and reported back as unsaved.
            EXPECT_TRUE(waitUntil([&] { return pageTitle(web) == QString::fromStdString(kept.title); }));
            // The report reaches the bridge after the page shows the text, so it is polled for
            // separately. It is the document's text, searched here for the new title.
            EXPECT_TRUE(waitUntil([&] {
                const auto& edit = web->bridge().unsavedEdit();
                return edit && edit->find(kept.title) != std::string::npos;
            }));
        } else {
            // Waiting for an answer from the page gives a mistaken report of an edit time to
            // arrive before the bridge is checked.
            EXPECT_TRUE(waitUntil([&] { return pageTitle(web).has_value(); }));
            EXPECT_FALSE(web->bridge().unsavedEdit().has_value());
        }
        if (!c.stillStored) {
            web->surface()->evaluate(QStringLiteral("document.getElementById('save').click()"));
            // Matching the id and the title shows that the restored workflow kept its identity
            // when it was saved.
            EXPECT_TRUE(waitUntil([&] {
                for (const auto& document : store.documents())
                    if (document.id == kept.id && document.title == kept.title)
                        return true;
                return false;
            })) << "saved as a new workflow";
        }
        // Holds in all three rounds: the first leaves its edit unsaved, the second discards the
        // copy, and the third saves under another id.
        for (const auto& document : store.documents())
            if (document.id == stored.id) {
                EXPECT_EQ(document.title, stored.title) << "the stored workflow is as it was";
            }

        // Only the first round is asked about on closing. The second has no edit, and the third
        // has just saved its own.
        editor->close();
        // A restored edit not saved is asked about as any edit is.
        if (c.restore && c.stillStored) {
            QMessageBox* question = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (question = unsavedQuestion()); }));
            question->button(QMessageBox::Discard)->click();
        }
        // The offer is made when the editor opens, so the old window has to be gone before the
        // next round. Otherwise openWindow() would return the existing one and no offer would
        // come.
        ASSERT_TRUE(waitUntil([&] { return app.window(KyroZandApp::automations) == nullptr; }));
    }
    EXPECT_TRUE(folder.entryList({QStringLiteral("unsaved-workflow*")}, QDir::Files).isEmpty());
    app.terminate();
    AutomationWebView::setInstalledLocations({}, {});
}

// The program the display-loss test starts on an X server of its own: the editor open
// with an edit made with the real keyboard or pointer and not saved, then the display
// ends. What main() installs for a lost display is installed here too. The edit is one
// of: "name" (the workflow's Name typed), "step" (a step's Title typed), "drag" (a step
// dragged) or "delete" (a step selected and deleted).
TEST(AutomationEditorDisplayChild, EditsByHandAndWaitsForTheDisplayToEnd) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_EDITOR_DISPLAY_CHILD"))
        GTEST_SKIP() << "the program of the display-loss test, started by that test";
    const QString edit = qEnvironmentVariable("KYROZAND_EDITOR_DISPLAY_CHILD");
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    KyroZandApp app;
    // Installed before launch. The handler first keeps the edit, then invokes aboutToQuit by name
    // with a direct connection, so the slots connected to it run before the call returns and need
    // no further turn of an event loop.
    DisplayLoss::install([] {
        QuitRequest::keepAtOnce();
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    });
    app.launch();
    AutomationStore& store = AutomationStore::shared();
    auto stored = zand::WorkflowDocument::blank();
    // The parent looks for this title in the library afterwards, and for the absence of "by hand",
    // to see that the edit was not stored there.
    stored.title = "Stored";
    store.save(stored);
    QWidget* editor = app.openWindow(KyroZandApp::automations);
    ASSERT_NE(editor, nullptr);
    auto* web = editor->findChild<AutomationWebView*>();
    ASSERT_NE(web, nullptr);
    ASSERT_NE(web->surface(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return web->bridge().ready(); }));
    // A ready page may not have opened the workflow yet, and typing before it has would not be an
    // edit of that workflow.
    ASSERT_TRUE(waitUntil([&] { return pageTitle(web) == QStringLiteral("Stored"); }));
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));

    // Turns the callback into a plain return value, which is JSON text: a boolean comes back as
    // "true". No answer in time gives an empty string.
    const auto evaluate = [web](const QString& script) {
        std::optional<QString> answer;
        web->surface()->evaluate(script, [&answer](const QString& json) { answer = json; });
        waitUntil([&] { return answer.has_value(); });
        return answer.value_or(QString());
    };
    // The centre of the first element `selector` finds, on the screen.
    const auto centre = [&](const char* selector) {
        // The page measures in fractions of a pixel, so the centre is rounded in the script and
        // can be read as whole numbers. The result is relative to the page's widget, which is why
        // it is mapped to the screen from there.
        const QString json = evaluate(
            QStringLiteral("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                           " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()")
                .arg(QLatin1String(selector)));
        const zand::json::Value point = zand::json::parse(json.toStdString());
        return web->surface()->widget()->mapToGlobal(QPoint(point.at(0).get<int>(), point.at(1).get<int>()));
    };
    const auto xdotool = [](QStringList arguments) { run(QStringLiteral("xdotool"), arguments); };
    const auto click = [&](const char* selector) {
        const QPoint at = centre(selector);
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    };
    // The click has to give the field the focus before any key is sent, or the keys would go
    // elsewhere. Ctrl+A selects the old text so that typing replaces it. The lambda returns
    // nothing because ASSERT_TRUE leaves with a plain return.
    const auto typeOver = [&](const char* selector, const QString& text) {
        click(selector);
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(QStringLiteral("document.activeElement === document.querySelector('%1')")
                                .arg(QLatin1String(selector))) == QStringLiteral("true");
        }));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    };
    if (edit == QStringLiteral("name")) {
        typeOver("#title", QStringLiteral("Typed by hand"));
    } else if (edit == QStringLiteral("step")) {
        click(".node");
        // The step's fields appear after it is clicked, so the input has to exist before it can be
        // clicked in turn.
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(QStringLiteral("!!document.querySelector('#inspector input')")) ==
                   QStringLiteral("true");
        }));
        typeOver("#inspector input", QStringLiteral("Step typed by hand"));
    } else if (edit == QStringLiteral("drag")) {
        // Press, two moves, then release, so the page sees a drag under way and not a single jump.
        // Both moves are measured from the starting point: the step ends 130 right and 70 down,
        // not the sum of the two.
        const QPoint at = centre(".node");
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QString::number(at.x() + 60), QString::number(at.y() + 40), QStringLiteral("mousemove"),
                 QString::number(at.x() + 130), QString::number(at.y() + 70), QStringLiteral("mouseup"),
                 QStringLiteral("1")});
    } else if (edit == QStringLiteral("delete")) {
        click(".node");
        // Delete acts on the selection, so the step must be marked as selected before the button
        // is pressed.
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(QStringLiteral("!!document.querySelector('.node.selected')")) ==
                   QStringLiteral("true");
        }));
        click("#delete");
    } else {
        FAIL() << "no such edit: " << edit.toStdString();
    }
    // The edit is done once the page holds all of it. xdotool has sent every key and
    // move when it returns, but they reach the page one after another, late on a busy
    // machine: a document read in between (the first letter of the name typed) is one
    // the editor shows only for a moment, and the display's end then keeps a later one.
    const auto whole = [&edit](const zand::json::Value& document) {
        // A document without "nodes" counts as having none: that fails the step and drag checks
        // and passes the delete check.
        const zand::json::Value& nodes = document.value("nodes", zand::json::Value::array());
        if (edit == QStringLiteral("name"))
            return document.value("title", std::string()) == "Typed by hand";
        if (edit == QStringLiteral("step"))
            return !nodes.empty() && nodes.at(0).at("data").value("title", std::string()) == "Step typed by hand";
        // The step starts at 80, 180, and the drag's last move adds 130 and 70, so only 210, 250
        // counts. The halfway point of 140, 220 is a passing state and is refused.
        if (edit == QStringLiteral("drag"))
            return !nodes.empty() && nodes.at(0).at("position") == zand::json::Value{{"x", 80 + 130}, {"y", 180 + 70}};
        // Only "delete" gets this far, as an unknown edit has already failed above.
        return nodes.empty();
    };
    // What the editor shows once the edit is done, and what the page reported of it
    // without being asked: the same document.
    std::optional<zand::json::Value> shown;
    // `shown` is overwritten at each poll, so after a timeout the assertions below describe the
    // last state seen. The two documents are compared as parsed values, which makes spacing and
    // key order in the text irrelevant.
    const bool reported = waitUntil([&] {
        const QString json = evaluate(QStringLiteral("window.zandUnsavedEdit()"));
        // No answer, or a page with no unsaved edit. Neither can be taken as the document shown.
        if (json.isEmpty() || json == QStringLiteral("null"))
            return false;
        shown = zand::json::parse(json.toStdString());
        const auto& edited = web->bridge().unsavedEdit();
        return whole(*shown) && edited && zand::json::parse(*edited) == *shown;
    });
    // The order matters: `shown` must hold a value before the next two lines read it. Together
    // they tell apart an edit that never arrived, one that arrived in part, and one reported
    // differently from what is shown.
    ASSERT_TRUE(shown.has_value()) << "the edit did not reach the page";
    ASSERT_TRUE(whole(*shown)) << "the page never held the whole edit: " << zand::json::write(*shown);
    ASSERT_TRUE(reported) << "the page reported another document than it shows: "
                          << web->bridge().unsavedEdit().value_or("(none)") << " against "
                          << zand::json::write(*shown);
    // The parent reads this line by position: it looks for the opening words, then "workflow " and
    // "document ". Changing the wording or splitting the line means changing the parent as well.
    std::printf("child: the edit is reported; workflow %s; document %s\n", stored.id.text().c_str(),
                zand::json::write(*shown).c_str());
    // Standard output is a pipe here and so is buffered in blocks. Without the flush the parent
    // would go on waiting for the line.
    std::fflush(stdout);
    // Stays in the event loop until the server is killed. The process is expected to end inside
    // this call with code 1; coming back from it is the failure that ends with code 3.
    app.run();
    std::fputs("child: the run ended without the display's end\n", stderr);
    ::_exit(3);
}

// The X server ends (a logout, a crash) with an unsaved edit in the editor, made by hand:
// the page is gone with the display, and the edit it last reported, exactly as the
// editor showed it, is kept in its recovery copy (0600, beside the workflows, which stay
// as they were), as the signals keep it.
TEST(AutomationEditorProgramTest, TheDisplayEndingKeepsTheEditAsTheEditorShowedIt) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION") ||
        qEnvironmentVariableIsSet("KYROZAND_EDITOR_DISPLAY_CHILD"))
        GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
    struct Case {
        const char* edit;
        std::function<bool(const zand::json::Value& document)> holds;
    };
    // at() throws when the key or the element is missing, so a document without steps does not
    // pass quietly.
    const auto firstNode = [](const zand::json::Value& document) { return document.at("nodes").at(0); };
    const Case cases[] = {
        {"name", [](const auto& d) { return d.at("title") == "Typed by hand"; }},
        {"step", [&](const auto& d) { return firstNode(d).at("data").at("title") == "Step typed by hand"; }},
        {"drag",
         [&](const auto& d) {
             // Looser than the child's own check, which has already demanded the exact end
             // position. Here it is enough that the step has left 80, 180.
             return firstNode(d).at("position").at("x") != 80 || firstNode(d).at("position").at("y") != 180;
         }},
        {"delete", [](const auto& d) { return d.at("nodes").empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // Each edit gets a server of its own, since the case ends by killing it. The server is
        // declared before the folder and the program, so if an assertion leaves early the program
        // is destroyed first and the server last.
        QProcess server;
        // With -displayfd the server picks a free display number and writes it, with a newline, to
        // the given descriptor, here standard output. No fixed number can then clash with a
        // display already in use.
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1512x982x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        ASSERT_TRUE(kyrozand::testing::startsWithinEntry(server));
        QByteArray number;
        // Output can arrive in pieces, so the number is complete only at the newline: "1" followed
        // by "2\n" is display 12, which becomes ":12" below.
        ASSERT_TRUE(waitUntil([&] {
            number += server.readAllStandardOutput();
            return number.endsWith('\n');
        }));
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"),
                           QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        // The child's settings and workflows go into the temporary folder, which also tells this
        // test where to look for the recovery copy.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("KYROZAND_EDITOR_DISPLAY_CHILD"), QString::fromLatin1(c.edit));
        QProcess program;
        program.setProcessEnvironment(environment);
        // Starts this same test program again, limited to the child's test. The variable set above
        // keeps that test from being skipped.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=AutomationEditorDisplayChild.*")});
        ASSERT_TRUE(kyrozand::testing::startsWithinEntry(program));
        QByteArray out;
        QByteArray log;
        // Also ends when the program stops, so an early failure in the child is reported at once
        // instead of waiting out the limit.
        const bool reported = waitUntil([&] {
            out += program.readAllStandardOutput();
            log += program.readAllStandardError();
            return out.contains("child: the edit is reported") || program.state() == QProcess::NotRunning;
        });
        // The wait succeeds for a program that ended without the line too, so the line is looked
        // for again. Both processes are then ended and the next edit is still tried.
        if (!reported || !out.contains("child: the edit is reported")) {
            program.kill();
            program.waitForFinished(5000);
            server.kill();
            server.waitForFinished(5000);
            ADD_FAILURE() << out.toStdString() << log.toStdString();
            continue;
        }
        // Cuts from the opening words to the end of that line, dropping the test framework's own
        // output around it.
        const QByteArray line = out.mid(out.indexOf("child: the edit is reported")).split('\n').front();
        // "workflow " is 9 characters long, and the 36 after it are the id, up to the semicolon.
        const QString id = QString::fromLatin1(line.mid(line.indexOf("workflow ") + 9, 36));
        // "document " is 9 characters long as well. indexOf() finds the first one, which stands
        // before the JSON, so the same word inside the document does no harm.
        const zand::json::Value shown =
            zand::json::parse(line.mid(line.indexOf("document ") + 9).toStdString());
        EXPECT_TRUE(c.holds(shown)) << zand::json::write(shown);
        // Killed, not asked to stop, so the child loses its connection with no warning.
        server.kill();
        server.waitForFinished(5000);
        // The child is not killed here: it has to notice the loss and end by itself.
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }));
        // Collects what the child wrote between the last read and its end, which is where the
        // message about the lost display is.
        log += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
        // A failed test run can also end with code 1, so the code alone does not prove the display
        // loss was handled. The log line checked next does.
        EXPECT_EQ(program.exitCode(), 1) << log.toStdString();
        EXPECT_TRUE(log.contains("KyroZand: the display connection was lost; saving before quitting"))
            << log.toStdString();
        const QDir folder(home.filePath(QStringLiteral("data/KyroZand/Automations")));
        const QString copy = folder.filePath(QStringLiteral("unsaved-workflow-%1.json").arg(id));
        const QByteArray kept = fileBytes(copy);
        ASSERT_FALSE(kept.isEmpty()) << log.toStdString();
        // Compared as parsed values, so the copy may be laid out differently but has to hold the
        // same document the page showed.
        EXPECT_EQ(zand::json::parse(kept.toStdString()), shown) << "kept: " << kept.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        // The mask leaves the permission bits and drops the file type: a regular file's 0100600
        // becomes 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QByteArray library =
            fileBytes(folder.filePath(QString::fromLatin1(zand::WorkflowFiles::libraryName)));
        EXPECT_TRUE(library.contains("\"Stored\"")) << library.toStdString();
        // Covers both typed texts, "Typed by hand" and "Step typed by hand". For the drag and the
        // delete, which type nothing, it holds in any case.
        EXPECT_FALSE(library.contains("by hand")) << library.toStdString();
    }
}

} // namespace
