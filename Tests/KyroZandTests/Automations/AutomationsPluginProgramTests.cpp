// The running program with a real plugin process, in an X session of its own ("ctest
// -R automations.plugin-program"): the plugin invokes a shared workflow, the user
// confirms it, the panel opens on Automations and the workflow's notice shows there.

#include "Shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTemporaryDir>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationStore.h"
#include "KyroZandApp.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/AppPaths.h"
#include "zand/workflows/WorkflowFiles.h"

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

// Searches every level below root for children with this object name and returns the first that is
// visible, or null if there is none. A hidden widget of the same name is passed over, and
// isVisible also needs the ancestors to be shown, so a match means the widget is really on show.
template <class T> T* visibleNamed(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Matches on plugin and action name together and returns a copy of the catalog entry, or nullopt
// when nobody exports that pair.
std::optional<zand::PluginCatalogEntry> exported(zand::ActionRouter& router, const std::string& plugin,
                                                 const std::string& name) {
    for (const auto& entry : router.exported())
        if (entry.address.plugin == plugin && entry.address.name == name)
            return entry;
    return std::nullopt;
}

TEST(AutomationsPluginProgramTest, PluginsSharedWorkflowRunsAfterReviewAndOpensThePanelOnAutomations) {
    // An unset or empty variable skips the test before any folder, environment variable or store
    // is touched.
    if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATIONS_PLUGIN_SESSION"))
        GTEST_SKIP() << "runs in an X session of its own (ctest -R automations.plugin-program)";
    useTemporaryUserFolders();
    QTemporaryDir scratch;
    const std::filesystem::path root(scratch.path().toStdString());
    std::filesystem::create_directories(root / "tmp");
    // Set before the plugin process starts so that it can inherit the value; the log checked near
    // the end is read from this folder.
    qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));

    // A saved workflow that shows a notice; the plugin invokes it when the host sends an action.
    zand::WorkflowNode::Configuration tell(zand::WorkflowNode::Kind::action, "Greet");
    tell.address = zand::PluginActionAddress(AutomationStore::utilitiesID, "notice");
    zand::WorkflowDocument document(zand::Uuid::random(), "Plugin greeting", {}, {});
    document.nodes.emplace_back(
        "start", zand::WorkflowNode::Configuration(zand::WorkflowNode::Kind::manual, "When I run it"), 80,
        180);

    KyroZandApp app;
    AutomationStore& automations = AutomationStore::shared();
    NativePluginStore& plugins = NativePluginStore::shared();
    zand::ActionRouter& router = plugins.actionRouter();
    app.launch();
    ASSERT_TRUE(automations.started());
    const auto notice = exported(router, AutomationStore::utilitiesID, "notice");
    ASSERT_TRUE(notice);
    // The step needs the action as the router's catalog describes it, so the node can only be
    // completed after launch.
    tell.action = notice->action;
    tell.arguments = {{"message", zand::WorkflowBinding(zand::PluginValue::string("Hello from a plugin"))}};
    document.nodes.emplace_back("tell", tell, 300, 180);
    // Edges refer to nodes by id, so these strings must match the ids given to emplace_back.
    document.edges.emplace_back("e1", "start", "tell", std::nullopt);
    automations.save(document);
    const std::string flow = AutomationStore::actionID(document);
    // Lets the automations side call the notice action. The plugin's own right to call the
    // workflow is a separate grant, made below once the workflow is found in the catalog.
    router.setAllowed(AutomationStore::automationsID, *notice, true);

    const std::string id = "com.example.flowcaller";
    // Chosen here rather than by the plugin, so the history entry can be matched to this very
    // request.
    const zand::Uuid request = zand::Uuid::random();
    kyrozand::test::TestPluginSetup setup;
    setup.id = id;
    // On an "action" event the plugin sends one bus message that invokes the workflow. The closing
    // text ends, in order, the message, the list element, the list, "on" and the whole object.
    setup.scenario = R"({"on":{"action":[{"message":{"type":"bus","bus":)" +
                     zand::json::write(zand::PluginBusMessage(
                                           zand::PluginBusMessage::Operation::invoke, request,
                                           zand::PluginActionAddress(AutomationStore::automationsID, flow))
                                           .toJson()) +
                     "}}]}}";
    ASSERT_EQ(kyrozand::test::install(plugins, kyrozand::test::makeTestPluginBundle(root / "bundles", setup)),
              std::nullopt);
    // A nullopt from install only means no error, so the test still waits for the process to be
    // running.
    ASSERT_TRUE(waitUntil([&] { return plugins.status(id) == QStringLiteral("Running"); }))
        << plugins.status(id)->toStdString();
    const auto shared = exported(router, AutomationStore::automationsID, flow);
    ASSERT_TRUE(shared);
    router.setAllowed(id, *shared, true);

    ShelfController& shelf = app.delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    ShelfPanel* panel = shelf.panels().front().second->panel();
    const QRect closed = panel->geometry();
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(closed.center().x()),
                                    QString::number(closed.center().y())});
    // Triggers the "action" branch of the scenario, which starts the whole chain.
    plugins.action(id, "configure");
    // The user confirms what waits for review: the plugin's request, then the notice.
    std::vector<std::string> reviewed;
    // The predicate also does work: each poll approves whatever is waiting, then checks for the
    // notice. The notice's review only arises once the workflow is approved, so a single pass may
    // not be enough.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& run : router.runs())
            if (run.update.phase == zand::PluginRunPhase::waitingReview) {
                reviewed.push_back(run.address.name);
                router.approve(run.id, zand::RouterClock::system().now());
            }
        return automations.notice() == QStringLiteral("Hello from a plugin");
    })) << automations.message().toStdString();
    // Compares order and count: the workflow first, then its notice, each reviewed once. An extra
    // or repeated review fails here.
    EXPECT_EQ(reviewed, (std::vector<std::string>{flow, "notice"}));
    EXPECT_EQ(automations.history().back().id, request);
    // The accepted run opened the panel on Automations, whose card shows the notice.
    EXPECT_TRUE(
        waitUntil([&] { return visibleNamed<QWidget>(*panel, QStringLiteral("noticeBanner")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        // The plugin's own log shows that the result travelled back to it, not just that the host
        // finished the run.
        return kyrozand::test::logHas(root / "tmp/test-plugin.log", "\"message\":\"Workflow completed\"");
    }));
    if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty()) {
        spin(400);
        // Window 0 grabs the screen itself, cropped to the panel's rectangle.
        panel->screen()
            ->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height())
            .save(QString::fromLocal8Bit(shots) + QStringLiteral("/automations-plugin-notice.png"));
    }
    app.terminate();
}

} // namespace
