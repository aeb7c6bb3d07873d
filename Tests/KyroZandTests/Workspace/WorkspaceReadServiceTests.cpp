/*
 * Runs the workspace read service on a real ActionRouter and checks what a reading plugin gets
 * back. The fixture stands in for the plugin host: it records the messages the router delivers and
 * passes those for the service to the consumer received at start. A read enters through the
 * router, reaches the service as an execute, and its answer returns through the router into the
 * record before the call ends, so no event loop runs. Tests first shape the stage, module store,
 * neighbours and time, then compare the returned JSON rows.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../Modules/ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "Workspace/WorkspaceReadService.h"
#include "WorkspaceTestSupport.h"
#include "zand/ActionRouter.h"

using namespace kyrozand;
using namespace kyrozand::test;
using zand::PluginBusMessage;
using zand::PluginValue;
using zand::PluginValues;
using Operation = PluginBusMessage::Operation;
using Phase = zand::PluginRunPhase;
using json = zand::json::Value;

namespace {

const std::string kReader = "com.example.reader";
const std::string kProvider = "com.example.slow";
const std::string& kService = WorkspaceContextService::participantID;

// The service on a real router: a plugin that reads, a plugin that provides an action
// of its own, and the plugin host's part played by the test (its table of built-in
// participants and its delivery to them).
class WorkspaceReadServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is in place before anything joins the router, so messages sent while joining
        // already have somewhere to go.
        router.setDeliver([this](const std::string& to, const PluginBusMessage& message) {
            sent.push_back({to, message});
            // Only the service has a consumer. Messages to the reader or to the slow provider are
            // just recorded, so a run on the provider stays open until a test sends its update.
            if (const auto it = consumers.find(to); it != consumers.end())
                it->second(message);
        });
        // The consumer is kept under the participant's id, which also lets a test hand the service
        // a message directly, past the router.
        service.start(router, [this](const std::string& id, const QString& name,
                                     WorkspaceContextService::Consumer consumer) {
            names[id] = name;
            consumers[id] = std::move(consumer);
        });
        router.connect(kReader, "fp-reader", zand::Uuid::random());
        // The grants come after the service has joined, because its actions are looked up among
        // the exported ones. Without them the reader would not be allowed to invoke a read.
        for (const auto& entry : router.exported())
            if (entry.address.plugin == kService)
                router.setAllowed(kReader, entry, true);
        // Drops whatever the set-up produced, so that a test can take an empty list to mean that
        // nothing was sent.
        sent.clear();
    }

    zand::RouterClock clock() {
        // Both functions look at now when they are called, so a test that moves it also moves the
        // service's time.
        return zand::RouterClock{[this] { return now.wall; }, [this] { return now.monotonic; }};
    }

    // Invokes a read as the reader; the update that ended its run, or the router's
    // refusal as a failed update.
    zand::PluginRunUpdate read(const std::string& action, std::optional<PluginValues> values = std::nullopt) {
        // A fresh id for each read keeps the answers to earlier reads, which stay in sent, from
        // being taken for this one.
        const zand::Uuid id = zand::Uuid::random();
        router.receive(PluginBusMessage(Operation::invoke, id, zand::PluginActionAddress(kService, action),
                                        std::nullopt, std::nullopt, std::move(values)),
                       kReader, now);
        for (const auto& [to, message] : sent)
            if (to == kReader && message.requestID == id) {
                // Updates that do not end the run are passed over; the terminal one carries the
                // result.
                if (message.update && zand::terminal(message.update->phase))
                    return *message.update;
                // A refusal by the router carries error text instead of an update. Wrapping it as
                // a failed update lets tests check both kinds of failure in the same way.
                if (message.operation == Operation::failure)
                    return zand::PluginRunUpdate(Phase::failed, std::nullopt, message.error.value_or(""), {});
            }
        ADD_FAILURE() << "no answer to " << action;
        return {};
    }

    // The rows of a successful read.
    json rows(const std::string& action, std::optional<PluginValues> values = std::nullopt) {
        const auto update = read(action, std::move(values));
        EXPECT_EQ(update.phase, Phase::succeeded) << update.message;
        EXPECT_EQ(update.message, "Current workspace information");
        const auto it = update.values.find("items");
        // A failed read has no "items", so this gives an empty array and the test goes on to an
        // ordinary mismatch instead of dereferencing the end iterator.
        return it == update.values.end() ? json::array() : zand::json::parse(*it->second.stringValue());
    }

    QTemporaryDir dir;
    StageFixture fixture;
    // The order of these members matters: the store takes its paths from dir, and the service is
    // built from the store, the stage and the neighbours. They must exist before it and outlive
    // it.
    ModuleStore modules{dir.path() + QStringLiteral("/modules-v1.json"),
                        dir.path() + QStringLiteral("/no-runner")};
    // Tests set the functions in here after the service is built, and later reads see them, so the
    // service has to work on this object and not on an early copy.
    WorkspaceNeighbours neighbours;
    std::vector<WorkspaceContextService::Screen> screens{{QStringLiteral("Built-in Display"), kDisplay},
                                                         {QStringLiteral("DELL U2720Q"), kOtherDisplay}};
    zand::RouterTime now{zand::Date::fromUnixSeconds(1781270547),
                         zand::MonotonicTime{} + std::chrono::hours(10)};
    zand::ActionRouter router;
    WorkspaceContextService service{modules, fixture.stage, neighbours, [this] { return screens; }, clock()};
    std::map<std::string, WorkspaceContextService::Consumer> consumers;
    std::map<std::string, QString> names;
    std::vector<std::pair<std::string, PluginBusMessage>> sent;
};

} // namespace

TEST_F(WorkspaceReadServiceTest, JoinsTheBusOnceWithItsFourReadOnlyActions) {
    EXPECT_EQ(names[kService], QStringLiteral("Zand workspace"));
    const auto peer = router.peer(kService);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->fingerprint, "workspace-context-v1");
    const auto& registration = peer->registration;
    EXPECT_EQ(registration, WorkspaceContextService::registration());
    std::vector<std::string> titles;
    for (const auto& action : registration.actions) {
        titles.push_back(action.id + ": " + action.title);
        EXPECT_EQ(action.effect, zand::PluginRegisteredAction::Effect::readOnly);
        EXPECT_FALSE(action.cancellable);
        EXPECT_EQ(action.timeoutSeconds, 30);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"read_workspace: Read active Zand workspace",
                                                "read_modules: List installed Zand modules",
                                                "read_runs: Read automation and action progress",
                                                "read_workflows: List saved workflows"}));
    EXPECT_TRUE(registration.channels.empty());

    const auto session = peer->session;
    // The second start gets a callback that fails the test when called. The unchanged session
    // below shows that the service did not reconnect to the router either.
    service.start(router, [](auto&&...) { ADD_FAILURE() << "joined twice"; });
    EXPECT_EQ(router.peer(kService)->session, session);
}

TEST_F(WorkspaceReadServiceTest, ReadsTheWorkspaceOfEveryScreen) {
    modules.install(package("zq.kyro.hello"));
    fixture.stage.select(QStringLiteral("local:zq.kyro.hello"), kDisplay);
    // The module is hidden through the module store and the four built-in items through the stage.
    // Together that leaves nothing on the second display, hence "none", "Empty workspace" and a
    // count of 0, while the first display shows four built-ins and the module, 5 in all.
    modules.setVisible("zq.kyro.hello", kOtherDisplay.toStdString(), false);
    for (const auto& item : {"builtin:home", "builtin:media", "builtin:calendar", "builtin:automations"})
        fixture.stage.setVisible(QString::fromLatin1(item), kOtherDisplay, false);

    const auto update = read("read_workspace");
    ASSERT_EQ(update.phase, Phase::succeeded);
    EXPECT_EQ(update.values.at("next"), PluginValue::number(-1));
    EXPECT_EQ(update.values.at("total"), PluginValue::number(2));
    EXPECT_EQ(update.values.at("observed_at"), PluginValue::string("2026-06-12T13:22:27Z"));
    EXPECT_EQ(zand::json::parse(*update.values.at("items").stringValue()),
              json::parse(R"([{"display": "Built-in Display", "active_id": "local:zq.kyro.hello",
                               "active_name": "Counter", "visible_count": "5"},
                              {"display": "DELL U2720Q", "active_id": "none",
                               "active_name": "Empty workspace", "visible_count": "0"}])"));

    // A selection that is hidden now reads as the first visible item; nothing is stored.
    fixture.stage.setVisible(QStringLiteral("local:zq.kyro.hello"), kDisplay, false);
    const auto first = rows("read_workspace")[0];
    EXPECT_EQ(first["active_id"], "builtin:home");
    EXPECT_EQ(first["active_name"], "Overview");
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), QStringLiteral("local:zq.kyro.hello"));
}

TEST_F(WorkspaceReadServiceTest, ListsPluginsThenModules) {
    auto off = plugin(QStringLiteral("zq.kyro.off"), QStringLiteral("Off"), false);
    // The 100 letters come back as 80, a tighter cut than the 120 characters that a page allows
    // for a value.
    off.status = QString(100, QLatin1Char('s'));
    // The function is called when a read needs the plugins, so it captures off by reference, which
    // lives to the end of the test.
    neighbours.plugins = [&] {
        return std::vector<WorkspacePlugin>{plugin(QStringLiteral("zq.kyro.plug"), QStringLiteral("Plug/In")),
                                            off};
    };
    modules.install(package("zq.kyro.hello"));
    // A disabled module keeps its row in the list but drops out of the count: the four built-ins
    // and Plug/In make the 5 expected at the end, without Off and without this module.
    modules.setEnabled("zq.kyro.hello", false);

    EXPECT_EQ(rows("read_modules"), json::parse(R"([
        {"id": "zq.kyro.plug", "name": "Plug/In", "version": "2.0.1", "enabled": "true", "runtime": "Unavailable"},
        {"id": "zq.kyro.off", "name": "Off", "version": "2.0.1", "enabled": "false",
         "runtime": ")" + std::string(80, 's') + R"("},
        {"id": "zq.kyro.hello", "name": "Counter", "kind": "local module"}])"));
    // The slash in a name reaches the reader escaped, as the writer writes it.
    EXPECT_NE(read("read_modules").values.at("items").stringValue()->find(R"("Plug\/In")"),
              std::string::npos);
    // A disabled plugin is listed but not counted on any display.
    EXPECT_EQ(rows("read_workspace")[0]["visible_count"], "5");
}

TEST_F(WorkspaceReadServiceTest, ReadsRunsLiveFirstThenNewestWithoutItsOwn) {
    // The provider joins by hand and gets no consumer, so the test itself decides when its runs
    // report and finish.
    router.connect(kProvider, "fp-slow", zand::Uuid::random());
    PluginBusMessage registration(Operation::register_, zand::Uuid::random());
    registration.registration = zand::PluginRegistration(
        {zand::PluginRegisteredAction("sync", "Sync mailbox", {}, {},
                                      zand::PluginRegisteredAction::Effect::readOnly, true, 60)},
        {});
    router.receive(registration, kProvider, now);
    // The action can be granted only now, since it is exported once the registration has been
    // received.
    for (const auto& entry : router.exported())
        if (entry.address.plugin == kProvider)
            router.setAllowed(kReader, entry, true);
    auto invoke = [&] {
        const zand::Uuid id = zand::Uuid::random();
        router.receive(PluginBusMessage(Operation::invoke, id, zand::PluginActionAddress(kProvider, "sync")),
                       kReader, now);
        return id;
    };
    // Sends an update as the provider would, stamped with the current value of now.
    auto update = [&](const zand::Uuid& id, zand::PluginRunUpdate u) {
        PluginBusMessage message(Operation::update, id);
        message.update = std::move(u);
        router.receive(message, kProvider, now);
    };
    const zand::Uuid finished = invoke();
    update(finished, zand::PluginRunUpdate(Phase::succeeded, std::nullopt, "done", {}));
    // Only the wall time moves. The first action keeps 13:22:27 and the second gets 13:22:32, so
    // the two can be told apart by age.
    now.wall.secondsSinceReference += 5;
    const zand::Uuid running = invoke();
    // Progress lies between two whole percentages on purpose, to show which way it is turned into
    // text.
    update(running, zand::PluginRunUpdate(Phase::running, 0.456, "halfway", {}));
    (void)rows("read_workflows"); // an earlier read of our own

    zand::WorkflowTimeline old, live;
    old.id = uuid(1);
    old.title = "Morning";
    old.phase = "completed";
    old.date = zand::Date::fromUnixSeconds(1781270000);
    old.steps = {{"a", "Start", "completed"}, {"b", "Send report", "completed"}};
    live.id = uuid(2);
    live.title = "Evening";
    live.phase = "running";
    // This is 10:26:40, the oldest of the four dates, so only its running phase can lift the
    // workflow above the finished runs.
    live.date = zand::Date::fromUnixSeconds(1781260000);
    neighbours.automations = [&] {
        WorkspaceAutomations automations;
        automations.history = {live, old};
        return automations;
    };

    const auto all = rows("read_runs");
    std::vector<std::string> order;
    for (const auto& row : all)
        order.push_back(row["id"].get<std::string>());
    // Live runs lead, newest first: the action of 13:22:32, then the workflow of 10:26:40. The
    // finished ones follow, 13:22:27 before 13:13:20. Neither the earlier read_workflows nor the
    // read_runs being answered has a row.
    EXPECT_EQ(order,
              (std::vector<std::string>{running.text(), uuid(2).text(), finished.text(), uuid(1).text()}));
    // The progress of 0.456 is cut to 45%, where rounding would give 46%.
    EXPECT_EQ(all[0],
              json::parse(R"({"id": ")" + running.text() + R"(", "kind": "action", "title": "Sync mailbox",
        "phase": "running", "progress": "45%", "observed": "2026-06-12T13:22:32Z"})"));
    // The finished action never reported progress. It reads "unknown" and is not taken for 100%
    // because it succeeded.
    EXPECT_EQ(all[2]["progress"], "unknown");
    EXPECT_EQ(all[2]["phase"], "succeeded");
    // Both steps are completed, so the count is 2 and "step" names the later of them.
    EXPECT_EQ(all[3],
              json::parse(R"({"id": ")" + uuid(1).text() + R"(", "kind": "workflow", "title": "Morning",
        "phase": "completed", "step": "Send report", "completed_steps": "2", "observed": "2026-06-12T13:13:20Z"})"));
    // A workflow without any steps yet still has a "step" value, so a reader need not handle a
    // missing key.
    EXPECT_EQ(all[1]["step"], "none");
}

TEST_F(WorkspaceReadServiceTest, ListsSavedWorkflowsWithTheirArming) {
    neighbours.automations = [&] {
        WorkspaceAutomations automations;
        automations.documents = {workflow(1, "Morning", 3), workflow(2, "Evening", 1)};
        // Arming is matched by workflow id, so only the second document reads "true". Step counts
        // and flags are text here, as in the other reads.
        automations.armed = {uuid(2)};
        return automations;
    };
    EXPECT_EQ(rows("read_workflows"), json::parse(R"([
        {"id": "00000000-0000-4000-8000-000000000001", "title": "Morning", "steps": "3", "armed": "false"},
        {"id": "00000000-0000-4000-8000-000000000002", "title": "Evening", "steps": "1", "armed": "true"}])"));
}

TEST_F(WorkspaceReadServiceTest, ReadsPageByPage) {
    std::vector<zand::WorkflowDocument> documents;
    // With at most eight short rows to a page, 19 documents take three reads, at offsets 0, 8 and
    // 16, the last of them returning three rows.
    for (int i = 0; i < 19; ++i)
        documents.push_back(workflow(i + 1, "Workflow " + std::to_string(i + 1)));
    neighbours.automations = [&] {
        WorkspaceAutomations automations;
        automations.documents = documents;
        return automations;
    };
    std::vector<std::string> titles;
    std::optional<PluginValues> values;
    // The bound ends the test if next never turns negative; three rounds are enough when paging
    // works.
    for (int pages = 0; pages < 5; ++pages) {
        const auto update = read("read_workflows", values);
        ASSERT_EQ(update.phase, Phase::succeeded);
        for (const auto& row : zand::json::parse(*update.values.at("items").stringValue()))
            titles.push_back(row["title"].get<std::string>());
        const double next = *update.values.at("next").numberValue();
        if (next < 0)
            break;
        // next is handed back unchanged as the following offset, which is all a reader has to do
        // to continue.
        values = PluginValues{{"offset", PluginValue::number(next)}};
    }
    // The count together with the first and last title catches a page boundary that skips or
    // repeats a row.
    ASSERT_EQ(titles.size(), 19u);
    EXPECT_EQ(titles.front(), "Workflow 1");
    EXPECT_EQ(titles.back(), "Workflow 19");
    // Offset 19 equals the total, which is a successful read with no rows and not a failure.
    EXPECT_EQ(rows("read_workflows", PluginValues{{"offset", PluginValue::number(19)}}), json::array());
}

TEST_F(WorkspaceReadServiceTest, RefusedReadsFailWithTheirSentence) {
    struct Case {
        const char* name;
        PluginValues values;
        std::string message;
    };
    // For 10001 and for text, WorkspaceContextPage::make has a different sentence, so these values
    // are refused before a page is made. 2.5 gets past that check, and the page's own sentence
    // reaches the reader.
    const std::vector<Case> cases{
        {"fraction", {{"offset", PluginValue::number(2.5)}}, "Use a whole-number page offset."},
        {"above the limit", {{"offset", PluginValue::number(10001)}}, "Number is outside its limits."},
        {"text", {{"offset", PluginValue::string("2")}}, "Argument type does not match its schema."},
        {"another name", {{"page", PluginValue::number(1)}}, "Unexpected action arguments."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto update = read("read_modules", c.values);
        EXPECT_EQ(update.phase, Phase::failed);
        EXPECT_EQ(update.message, c.message);
        // A refusal carries its sentence alone, without rows or paging values.
        EXPECT_TRUE(update.values.empty());
    }
}

TEST_F(WorkspaceReadServiceTest, AnswersOnlyExecutesAddressedToIt) {
    const auto& consumer = consumers.at(kService);
    const zand::Uuid request = zand::Uuid::random();
    // The history size is compared afterwards to show that the ignored messages opened no run.
    const auto before = router.history().size();
    for (const auto operation :
         {Operation::register_, Operation::cancel, Operation::failure, Operation::event})
        consumer(PluginBusMessage(operation, request, zand::PluginActionAddress(kService, "read_modules")));
    // The operation is right here but the address is another plugin's, even though the action name
    // is one the service offers.
    consumer(
        PluginBusMessage(Operation::execute, request, zand::PluginActionAddress(kProvider, "read_modules")));
    // An execute without an address has to be ignored too, so the service must check that there is
    // one before reading it.
    consumer(PluginBusMessage(Operation::execute, request));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(router.history().size(), before);

    // An execute for a name it does not offer fails that run (the router only forwards
    // names it knows, so the service is handed the message directly here).
    std::vector<zand::PluginRunUpdate> answers;
    // The new hook no longer passes messages to the consumer. The invoke below therefore opens a
    // run that the service does not hear of, and that run is still open when the test hands over
    // its own execute.
    router.setDeliver([&](const std::string&, const PluginBusMessage& m) {
        if (m.update)
            answers.push_back(*m.update);
    });
    const zand::Uuid run = zand::Uuid::random();
    router.receive(
        PluginBusMessage(Operation::invoke, run, zand::PluginActionAddress(kService, "read_modules")),
        kReader, now);
    // The run id is the one the router has just opened, so the service's failure belongs to a
    // known run and is passed on to the reader.
    consumer(PluginBusMessage(Operation::execute, run, zand::PluginActionAddress(kService, "read_screens")));
    ASSERT_FALSE(answers.empty());
    // Other updates of the same run may come first, so the last one is checked.
    EXPECT_EQ(answers.back().phase, Phase::failed);
    EXPECT_EQ(answers.back().message, "Unknown workspace read.");
}
