// The automations in the running program, in an X session of their own ("ctest -R
// automations.program"): a saved workflow is run from the "Workflows" tool, shows in
// the closed panel's wings and is stopped from the card.

#include "Shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationsWidgetView.h"
#include "KyroZandApp.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/AppPaths.h"
#include "zand/workflows/WorkflowFiles.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

// Drives a launched KyroZandApp from outside and inside: xdotool moves the pointer of the X
// session, while clicks go to buttons found by object name. A two-step workflow is written to disk
// before launch; after that the test alternates between acting on the panel and polling with
// waitUntil, because the program answers through its event loop. Results are read from the visible
// widgets, from the shared AutomationStore and, once the app has terminated, from the history on
// disk. Without KYROZAND_AUTOMATIONS_SESSION the fixture skips the test.
class AutomationsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so an ordinary run
        // neither switches folders nor launches the program.
        if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATIONS_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R automations.program)";
        useTemporaryUserFolders();
    }
};

// Grabs the screen at the window's rectangle instead of rendering the widget, so the picture holds
// what the X session shows there. Without KYROZAND_SCREENSHOT_DIR it returns before the wait.
void saveShot(QWidget& window, const QString& name) {
    const QByteArray dir = qgetenv("KYROZAND_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    spin(400);
    window.screen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

// Passes over hidden widgets that carry the same object name and gives the first visible one. Null
// when there is none, so waitUntil can poll it as a condition.
template <class T> T* visibleNamed(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Compares whole texts, not parts of them, and looks at labels before buttons.
bool showsText(QWidget& root, const QString& text) {
    for (PanelLabel* label : root.findChildren<PanelLabel*>())
        if (label->isVisible() && label->text() == text)
            return true;
    for (PanelButton* button : root.findChildren<PanelButton*>())
        if (button->isVisible() && button->text() == text)
            return true;
    return false;
}

} // namespace

TEST_F(AutomationsProgramTest, RunFromTheToolFollowInTheWingAndStop) {
    const std::filesystem::path folder =
        std::filesystem::path(AppPaths::applicationSupport().toStdString()) / "Automations";
    zand::WorkflowDocument document(*zand::Uuid::parse("0E0A7C55-6C4B-4B8E-9D61-1A2B3C4D5E6F"),
                                    "Morning routine", {}, {});
    document.nodes.emplace_back(
        "start", zand::WorkflowNode::Configuration(zand::WorkflowNode::Kind::manual, "When I run it"), 80,
        180);
    document.nodes.emplace_back(
        "look", zand::WorkflowNode::Configuration(zand::WorkflowNode::Kind::review, "Check the kettle"), 300,
        180);
    document.edges.emplace_back("e1", "start", "look", std::nullopt);
    // Saved before launch, so the workflow is already in the folder when the store starts.
    zand::WorkflowFiles(folder).save({document});

    KyroZandApp app;
    app.launch();
    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& display = *shelf.panels().front().second;
    ShelfPanel* panel = display.panel();
    ASSERT_TRUE(AutomationStore::shared().started());

    // Taken while the panel is still closed; both later pointer moves aim at the centre of this
    // rectangle.
    const QRect closed = panel->geometry();
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(closed.center().x()),
                                    QString::number(closed.center().y())});
    shelf.openAtPointer(QStringLiteral("Automations"), false);
    QAbstractButton* runButton = nullptr;
    // A visible button is not enough: the shown frame must also have reached its target, so the
    // click and the picture come after the panel has finished opening.
    ASSERT_TRUE(waitUntil([&] {
        runButton = visibleNamed<QAbstractButton>(*panel, QStringLiteral("runWorkflow"));
        return runButton != nullptr && display.targetFrame() == panel->shownFrame();
    }));
    saveShot(*panel, QStringLiteral("automations-card.png"));
    runButton->click();
    // The review step holds the run at a checkpoint. The store and the card are waited for
    // separately, as the card may follow later.
    ASSERT_TRUE(waitUntil([&] { return AutomationStore::shared().checkpoint().has_value(); }));
    ASSERT_TRUE(
        waitUntil([&] { return visibleNamed<QAbstractButton>(*panel, QStringLiteral("continueWorkflow")); }));
    saveShot(*panel, QStringLiteral("automations-checkpoint.png"));

    // Closed, the wings tell the run.
    shelf.collapse();
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("700")});
    EXPECT_TRUE(waitUntil([&] {
        return showsText(*panel, QStringLiteral("Needs review")) &&
               showsText(*panel, QStringLiteral("Check the kettle"));
    }));
    saveShot(*panel, QStringLiteral("automations-wing.png"));

    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(closed.center().x()),
                                    QString::number(closed.center().y())});
    shelf.openAtPointer(QStringLiteral("Automations"), false);
    QAbstractButton* stop = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        stop = visibleNamed<QAbstractButton>(*panel, QStringLiteral("stopWorkflow"));
        return stop != nullptr;
    }));
    stop->click();
    // The run ends some time after the click, so the history is read only once the store is idle.
    ASSERT_TRUE(waitUntil([&] { return !AutomationStore::shared().busy(); }));
    EXPECT_EQ(AutomationStore::shared().history().back().phase, "cancelled");
    EXPECT_TRUE(waitUntil([&] {
        auto* message = visibleNamed<QLabel>(*panel, QStringLiteral("cardMessage"));
        return message != nullptr &&
               message->text() == QStringLiteral("Workflow stopped. Completed actions were not undone.");
    }));
    saveShot(*panel, QStringLiteral("automations-stopped.png"));
    app.terminate();
    // A new WorkflowFiles reads the folder itself, which shows that the cancelled run reached the
    // disk and not just the store's memory.
    const auto stored = zand::WorkflowFiles(folder).history();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].phase, "cancelled");
}
