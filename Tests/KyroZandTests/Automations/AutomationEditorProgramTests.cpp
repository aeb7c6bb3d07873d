// The editor window in the running program, in the web engine's session ("ctest -R
// automations.web"): opened from the workflows card, its page comes up and talks to
// the program's store.

#include "Shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QMainWindow>
#include <QScreen>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationEditorView.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "Features/Automations/AutomationWebView.h"
#include "KyroZandApp.h"
#include "Settings/SettingsRootView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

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
    AutomationWebView::setInstalledLocations(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"));
    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    ShelfPanel* panel = shelf.panels().front().second->panel();
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(panel->geometry().center().x()),
         QString::number(panel->geometry().center().y())});
    shelf.openAtPointer(QStringLiteral("Automations"), false);
    QAbstractButton* open = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (open = visibleNamed<QAbstractButton>(*panel, QStringLiteral("openEditor"))); }));
    open->click();

    auto* window = qobject_cast<QMainWindow*>(app.window(KyroZandApp::automations));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KyroZand Automations"));
    ASSERT_NE(window->findChild<AutomationEditorView*>(), nullptr);
    auto* web = window->findChild<AutomationWebView*>();
    ASSERT_NE(web, nullptr);
    ASSERT_NE(web->surface(), nullptr) << "the web engine module was not found";
    ASSERT_TRUE(waitUntil([&] { return web->bridge().ready(); }, 20000));

    web->surface()->evaluate(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(waitUntil([] { return AutomationStore::shared().documents().size() == 1; }));
    EXPECT_EQ(AutomationStore::shared().documents().front().title, "New workflow");

    const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        spin(600);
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
    const auto minimise = [](QWidget* window) {
        window->showMinimized();
        return waitUntil([window] { return window->isMinimized() && !window->isActiveWindow(); });
    };
    const auto isBack = [](QWidget* window) {
        return waitUntil(
            [window] { return window->isVisible() && !window->isMinimized() && window->isActiveWindow(); });
    };

    QWidget* settings = app.openWindow(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(isBack(settings));
    ASSERT_TRUE(minimise(settings));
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
    EXPECT_EQ(root->pane(), SettingsPane::modules);
    QGroupBox* section = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QGroupBox* box : root->findChildren<QGroupBox*>())
            if (box->title() == QStringLiteral("Actions and connections") && box->isVisible())
                section = box;
        return section != nullptr;
    }));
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

} // namespace
