// Workflows and a real plugin process on the plugin store's own router, as in the
// running program: a plugin runs a shared workflow after the user's review, and a
// plugin's published event starts an armed workflow.

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Automations/AutomationTestSupport.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a test plugin in a process of its own against a plugin store and an automation store that
// share one router, all inside a temporary folder. A scenario in JSON tells the plugin which
// messages to send at once and which to send when the host delivers an action. A test launches it,
// grants the permissions, triggers it and then polls while waiting reviews are approved. Time is
// real here, so whatever depends on the plugin is waited for and not expected right after a call.
const std::string kPlugin = "com.example.flowplugin";

// A bus message as the plugin writes it in a scenario step.
std::string busStep(const zand::PluginBusMessage& message) {
    // The two closing braces end the message and the step around it; the bus message is already
    // complete JSON.
    return R"({"message":{"type":"bus","bus":)" + zand::json::write(message.toJson()) + "}}";
}

// The plugin registers this channel and the workflow's start node stores it, so one definition
// serves both sides.
zand::PluginChannel pingChannel() {
    return zand::PluginChannel(
        "ping", "Ping", zand::PluginChannel::Kind::event,
        zand::PluginValueSchema({zand::PluginParameter("who", zand::PluginParameter::Kind::string, true)}));
}

class AutomationPluginProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        root = fs::path(folder.path().toStdString());
        fs::create_directories(root / "tmp");
        // Set before a plugin is launched, because a child process inherits the environment it is
        // started with. The old value is put back in the tear-down.
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
        plugins = std::make_unique<NativePluginStore>(root / "Plugins");
        plugins->setLauncher(std::make_unique<NativePluginLauncher>(plugins->directory()));
        automations = std::make_unique<AutomationStore>(root / "Automations", MainScheduler::system());
        automations->presentRun = [this] { ++presented; };
        // Joined through the host's tables, exactly as the program does.
        automations->start(plugins->actionRouter(), [this](const std::string& id, const QString& name,
                                                           AutomationStore::Consumer consumer) {
            // Name and consumer are filed under the same id, so the host can show the participant
            // and deliver messages to it.
            plugins->localNames[id] = name;
            plugins->localConsumers[id] = std::move(consumer);
        });
        // The notice step needs this permission. It comes after the start above because the entry
        // must already be exported to be found.
        allow(AutomationStore::automationsID, entry(AutomationStore::utilitiesID, "notice"));
    }
    // The run is cancelled and the plugins stopped while both stores exist. The automation store
    // is then destroyed first, since it was started on a router that belongs to the plugin store.
    // The null checks cover a set-up that ended at its first assertion.
    void TearDown() override {
        if (automations)
            automations->cancel();
        if (plugins)
            plugins->stop();
        automations.reset();
        plugins.reset();
        qputenv("TMPDIR", previousTemporary);
    }

    zand::ActionRouter& router() { return plugins->actionRouter(); }
    [[nodiscard]] zand::RouterTime now() const { return zand::RouterClock::system().now(); }

    // An action and a channel may share an address, so the flag selects which of the two is meant.
    // Nothing is returned until the entry is exported, which makes the call usable as a condition
    // to poll.
    std::optional<zand::PluginCatalogEntry> entry(const std::string& plugin, const std::string& name,
                                                  bool channel = false) {
        for (const auto& e : router().exported())
            if (e.address.plugin == plugin && e.address.name == name && e.channel.has_value() == channel)
                return e;
        return std::nullopt;
    }
    void allow(const std::string& caller, const std::optional<zand::PluginCatalogEntry>& e) {
        // A failed assertion leaves only this helper, so the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(e.has_value());
        router().setAllowed(caller, *e, true);
    }

    // Returns once the plugin is reported as running. That does not promise that the messages in
    // its scenario have been handled, so a test that needs a registered channel waits for it
    // separately.
    void launch(const std::string& scenario) {
        kyrozand::test::TestPluginSetup setup;
        setup.id = kPlugin;
        setup.scenario = scenario;
        ASSERT_EQ(
            kyrozand::test::install(*plugins, kyrozand::test::makeTestPluginBundle(root / "bundles", setup)),
            std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return plugins->status(kPlugin) == QStringLiteral("Running"); }))
            << plugins->status(kPlugin)->toStdString();
    }

    // The user confirms every action waiting for review until `done` holds.
    template <class Done> bool confirmingUntil(Done done, std::chrono::milliseconds limit = 10s) {
        // The approvals are part of the polled condition, so a review that appears later is
        // confirmed as well, such as that of a workflow's step after the workflow itself was
        // approved.
        return waitUntil(
            [&] {
                for (const auto& run : router().runs())
                    if (run.update.phase == zand::PluginRunPhase::waitingReview) {
                        // Names are kept in the order of approval, which lets a test check the
                        // sequence of reviews.
                        reviewed.push_back(run.address.name);
                        EXPECT_NO_THROW(router().approve(run.id, now()));
                    }
                return done();
            },
            limit);
    }

    // A notice step whose message is bound to `message`.
    static zand::WorkflowNode noticeNode(zand::WorkflowBinding message,
                                         const zand::PluginCatalogEntry& notice) {
        // Address and definition are copied from the exported entry, so the step names the action
        // just as the router knows it. Edges refer to this node by the id "tell".
        zand::WorkflowNode::Configuration c(Kind::action, "Tell me");
        c.address = notice.address;
        c.action = notice.action;
        c.arguments = {{"message", std::move(message)}};
        return zand::WorkflowNode("tell", std::move(c), 300, 180);
    }

    // Lies in the folder that TMPDIR names while the test runs.
    [[nodiscard]] fs::path log() const { return root / "tmp/test-plugin.log"; }

    // Declared before the stores and so destroyed after them; the folder is removed only when
    // nothing uses it any more.
    QTemporaryDir folder;
    fs::path root;
    QByteArray previousTemporary;
    std::unique_ptr<NativePluginStore> plugins;
    std::unique_ptr<AutomationStore> automations;
    std::vector<std::string> reviewed;
    int presented = 0;
};

TEST_F(AutomationPluginProgramTest, PluginRunsASharedWorkflowAfterReviewAndHearsItsEnd) {
    const auto notice = entry(AutomationStore::utilitiesID, "notice");
    ASSERT_TRUE(notice);
    const auto document =
        chain({noticeNode(zand::WorkflowBinding(text("Hello from a plugin")), *notice)}, "Greet");
    automations->save(document);
    // Both the plugin's scenario and the permission below need the id under which the saved
    // workflow is shared.
    const std::string flow = AutomationStore::actionID(document);
    // Chosen by the test so that one id can be followed through the router's run, the plugin's log
    // and the history record.
    const zand::Uuid request = zand::Uuid::random();
    // The plugin invokes the shared workflow when the host sends it an action.
    launch(R"({"on":{"action":[)" +
           busStep(zand::PluginBusMessage(Operation::invoke, request,
                                          zand::PluginActionAddress(AutomationStore::automationsID, flow))) +
           "]}}");
    // Granted before the configure action, because that action makes the plugin send its
    // invocation.
    allow(kPlugin, entry(AutomationStore::automationsID, flow));
    plugins->action(kPlugin, "configure");

    // This wait approves nothing, so the two checks after it see the state before the user has
    // agreed.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& run : router().runs())
            if (run.id == request)
                return run.update.phase == zand::PluginRunPhase::waitingReview;
        return false;
    }));
    EXPECT_EQ(presented, 0) << "nothing runs before the user's review";
    EXPECT_TRUE(automations->history().empty());

    ASSERT_TRUE(confirmingUntil([&] {
        return kyrozand::test::logHas(log(), request.text()) &&
               kyrozand::test::logHas(log(), "\"message\":\"Workflow completed\"");
    })) << "the plugin never heard the run's end";
    // Two reviews in this order: first the shared workflow as the plugin's action, then the notice
    // step inside it.
    EXPECT_EQ(reviewed, (std::vector<std::string>{flow, "notice"}));
    EXPECT_EQ(presented, 1) << "an accepted shared run opens the panel on Automations";
    ASSERT_FALSE(automations->history().empty());
    EXPECT_EQ(automations->history().back().id, request);
    EXPECT_EQ(automations->notice(), QStringLiteral("Hello from a plugin"));
    EXPECT_TRUE(kyrozand::test::logHas(log(), "\"phase\":\"succeeded\""));
}

TEST_F(AutomationPluginProgramTest, PluginsPublishedEventStartsTheArmedWorkflowWithItsValues) {
    const zand::PluginChannel channel = pingChannel();
    // Registration is sent as soon as the plugin runs, but the event only when the host sends an
    // action. That leaves room to grant the permission, save and arm in between.
    launch(R"({"steps":[)" +
           busStep(zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                          zand::PluginRegistration({}, {channel}))) +
           R"(],"on":{"action":[)" +
           busStep(zand::PluginBusMessage(Operation::publish, zand::Uuid::random(),
                                          zand::PluginActionAddress(kPlugin, "ping"), std::nullopt,
                                          std::nullopt, zand::PluginValues{{"who", text("Ada")}})) +
           "]}}");
    // The running status alone is not enough; the permission below can be granted only for a
    // channel the router already exports.
    ASSERT_TRUE(waitUntil([&] { return entry(kPlugin, "ping", true).has_value(); }));
    allow(AutomationStore::automationsID, entry(kPlugin, "ping", true));

    zand::WorkflowNode::Configuration start(Kind::event, "When pinged");
    start.address = zand::PluginActionAddress(kPlugin, "ping");
    start.channel = channel;
    const auto notice = entry(AutomationStore::utilitiesID, "notice");
    ASSERT_TRUE(notice);
    // The event carries who = "Ada", and the notice step binds its message to the value "who" of
    // the node "start", so the notice must read "Ada".
    const zand::WorkflowDocument document(zand::Uuid::random(), "On ping",
                                          {zand::WorkflowNode("start", start, 80, 180),
                                           noticeNode(zand::WorkflowBinding("start", "who"), *notice)},
                                          {{"e1", "start", "tell", std::nullopt}});
    automations->save(document);
    automations->setArmed(document, true);
    ASSERT_EQ(automations->subscriptions().size(), 1u);

    plugins->action(kPlugin, "configure");
    ASSERT_TRUE(confirmingUntil([&] { return automations->notice() == QStringLiteral("Ada"); }))
        << "the published event's value never reached the workflow";
    ASSERT_FALSE(automations->history().empty());
    EXPECT_EQ(automations->history().back().workflowID, document.id);
    EXPECT_EQ(presented, 1) << "a run started by an event opens the panel";
    EXPECT_EQ(automations->armed().count(document.id), 1u) << "the workflow stays armed";
}

} // namespace
} // namespace kyrozand::testing
