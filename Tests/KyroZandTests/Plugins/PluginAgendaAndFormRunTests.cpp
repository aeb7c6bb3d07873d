// The test plugin, launched for real, answering the host's agenda requests (its rows
// reach the calendar) and running its own actions from a form through the host's
// router, with review.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "PluginViews/PluginFormFixtures.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginCalendarRows.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Plugins/TestPluginStoreFixture.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Plugins/Views/PluginControlGrid.h"
#include "Plugins/Views/PluginFormView.h"
#include "Plugins/Views/PluginFormsView.h"
#include "Plugins/Views/PluginInlineCard.h"
#include "Support/UserDefaults.h"
#include "zand/ModuleProblem.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand::test {
namespace {

using namespace zand;
using Phase = PluginRunPhase;
using form_fixtures::click;
using form_fixtures::in;
using form_fixtures::readForm;
using form_fixtures::sceneForm;

// The store files the plugin's status, snapshot, agendas and runs under this id, and it is also
// the prefix of its calendar row ids.
const std::string kPlugin = "com.example.testplugin";

// Shared ground for the tests here. A test describes the plugin's behaviour as a JSON scenario,
// launches it, and then checks both ends: the host through the store, and the plugin through the
// messages it wrote to its log.
class TestPluginRun : public TestPluginStoreTest {
protected:
    // Installs the test plugin with this scenario and waits for its handshake.
    void launch(const json::Value& scenario) {
        TestPluginSetup setup;
        // The scenario travels inside the bundle as JSON text, so it has to be complete before the
        // install. What is only known at run time goes in as a placeholder such as
        // "{in:/bus/requestID}".
        setup.scenario = json::write(scenario);
        const fs::path bundles = fs::path(folder.path().toStdString()) / "bundles";
        // install hands back a problem, so nullopt is the good result. The launch goes on after it
        // returns, hence the wait for "Running" that follows.
        ASSERT_EQ(install(*store, makeTestPluginBundle(bundles, setup)), std::nullopt);
        ASSERT_TRUE(waitFor([&] { return store->status(kPlugin) == QStringLiteral("Running"); }))
            << store->status(kPlugin).value_or(QString()).toStdString();
    }
    [[nodiscard]] fs::path log() const { return temporary / "test-plugin.log"; }
    // The messages of `type` the plugin received, in order.
    [[nodiscard]] std::vector<PluginMessage> received(const std::string& type) const {
        // The log is read again from its start on each call, which is what lets waitFor poll this
        // function until a message turns up.
        std::vector<PluginMessage> messages;
        for (const auto& line : pluginLog(log())) {
            if (!line.starts_with("recv "))
                continue;
            // Drops the five characters of "recv ", so "recv {...}" leaves the bare JSON object
            // for the parser.
            const PluginMessage message = PluginMessage::fromJson(json::parse(line.substr(5)));
            if (message.type == type)
                messages.push_back(message);
        }
        return messages;
    }
};

// --- agendas ----------------------------------------------------------------------------

// An answer to every "agendaRequest": one stand-up at 09:00 of today, for the day asked.
json::Value agendaAnswer(Date today, Date now) {
    // The times are offsets in seconds from the start of today: 9 * 3600 = 32400 is 09:00 and 9.5
    // * 3600 = 34200 is 09:30.
    const PluginAgendaEntry standup("standup", "Stand-up", Date{today.secondsSinceReference + 9 * 3600},
                                    Date{today.secondsSinceReference + 9.5 * 3600}, false, "Team", "#3366FF",
                                    std::string("Room 4"), std::nullopt, std::nullopt, std::string("ext-1"),
                                    false);
    json::Value agenda = PluginAgenda(today, now, Date{now.secondsSinceReference + 300}, {standup}).toJson();
    // Replaces the typed date after toJson, because a Date could not hold the placeholder text.
    // Only the agenda's own date follows the request; the entry keeps today's times even in the
    // answer for another day.
    agenda["date"] = "{json:/agendaDate}";
    json::Value message = json::object();
    message["type"] = "agenda";
    message["agenda"] = agenda;
    json::Value step = json::object();
    step["message"] = message;
    json::Value steps = json::array();
    steps.push_back(step);
    json::Value on = json::object();
    // Put under "on" rather than "steps", so it is played for each request. The test relies on
    // this three times: after the handshake, for the later day and after the restart.
    on["agendaRequest"] = steps;
    json::Value scenario = json::object();
    scenario["on"] = on;
    return scenario;
}

TEST_F(TestPluginRun, AnAgendaAnswerBecomesCalendarRows) {
    const Date now = Date::now();
    const Date today = startOfDay(now);
    QTemporaryDir defaultsFolder;
    // The calendar gets its settings from a file in a temporary folder, apart from the user's own.
    // The folder is declared before the settings and the calendar, so it outlives both.
    UserDefaults defaults(defaultsFolder.filePath(QStringLiteral("defaults.json")));
    CalendarManager calendar(defaults);
    // Connected before the launch, so the calendar is already listening when the first answer
    // comes in.
    PluginCalendarRows::connect(*store, calendar);

    launch(agendaAnswer(today, now));
    // Asked right after the handshake, for today.
    ASSERT_TRUE(waitFor([&] { return !store->agenda(today).empty(); }));
    // Exactly one request, not at least one: the handshake must not ask twice. The check also has
    // to stop the test here, since front() needs a non-empty vector.
    ASSERT_EQ(received("agendaRequest").size(), 1u);
    EXPECT_EQ(received("agendaRequest").front().agendaDate, today);
    EXPECT_EQ(received("agendaRequest").front().sequence, 0u);
    const std::vector<AgendaEntry> rows = store->agenda(today);
    ASSERT_EQ(rows.size(), 1u);
    // The host builds the row id as plugin id, colon, entry id, so two plugins may both use
    // "standup" without clashing. The external id below is passed on unprefixed.
    EXPECT_EQ(rows[0].id, QStringLiteral("com.example.testplugin:standup"));
    EXPECT_EQ(rows[0].title, QStringLiteral("Stand-up"));
    EXPECT_EQ(rows[0].location, QStringLiteral("Room 4"));
    EXPECT_EQ(rows[0].externalID, QStringLiteral("ext-1"));
    EXPECT_FALSE(rows[0].nativeID);

    // The calendar's widget shows the row once it is on screen.
    CalendarWidgetView view(calendar);
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.content() == CalendarWidgetView::Content::rows; }));
    ASSERT_FALSE(view.rows().empty());
    EXPECT_EQ(view.rows().back().id, QStringLiteral("com.example.testplugin:standup"));

    // A day three days ahead: asked again; today's and that day's contributions stay.
    const Date ahead = startOfDay(Date{today.secondsSinceReference + 3 * 86'400 + 7200});
    // The two extra hours in `ahead` absorb a clock change on the way: 72 hours after midnight can
    // be 23:00 of the day before, and two hours more make it 01:00 of the right day. The request
    // itself is made for 01:00, and agendaDate() must still give the start of that day.
    store->requestAgenda(Date{ahead.secondsSinceReference + 3600});
    EXPECT_EQ(store->agendaDate(), ahead);
    ASSERT_TRUE(waitFor([&] { return !store->agenda(ahead).empty(); }));
    EXPECT_EQ(received("agendaRequest").back().agendaDate, ahead);
    ASSERT_TRUE(store->agendas().contains(kPlugin));
    // One agenda per day asked for, today and `ahead`: the second answer is added beside the first
    // and does not replace it.
    EXPECT_EQ(store->agendas().at(kPlugin).size(), 2u);
    // hasAgendas is a callable that can be unset, so it is compared with null before it is called.
    EXPECT_FALSE(calendar.pluginAgendas().hasAgendas == nullptr);
    EXPECT_TRUE(calendar.pluginAgendas().hasAgendas());

    // A stopped plugin leaves no rows and no cache entry.
    store->restart(kPlugin);
    // Checked without a wait: the rows must be gone by the time restart returns, not only once the
    // new process answers.
    EXPECT_TRUE(store->agenda(today).empty());
    EXPECT_FALSE(store->agendas().contains(kPlugin));
    // After its next handshake it is asked for the day in force.
    ASSERT_TRUE(waitFor([&] { return !store->agenda(ahead).empty(); }));
    // Stops the plugin while the calendar and its view, both locals of this test, still exist.
    store->stop();
}

// --- forms ------------------------------------------------------------------------------

// The test forms with the dashboard action "swap".
PluginSnapshot formsSnapshot(std::vector<PluginForm> forms) {
    PluginSnapshot s = form_fixtures::snapshotWith(std::move(forms));
    s.actions = {PluginAction("swap", "Swap", true)};
    return s;
}

// Wraps a payload as one scenario step. `key` names the field that carries it: "snapshot" with key
// "snapshot" gives {"message": {"type": "snapshot", "snapshot": payload}}.
json::Value messageStep(const std::string& type, const char* key, json::Value payload) {
    json::Value message = json::object();
    message["type"] = type;
    message[key] = std::move(payload);
    json::Value step = json::object();
    step["message"] = message;
    return step;
}

// Registers both actions, shows both forms, finishes every run it executes (and, with
// `republish`, then publishes its dashboard again with a new status, as plugins do after
// a change), and on the dashboard action "swap" shows the read-only form alone.
json::Value formScenario(bool republish = false) {
    PluginBusMessage registration(PluginBusMessage::Operation::register_, Uuid::random());
    registration.registration = PluginRegistration({sceneForm().action, readForm().action}, {});
    json::Value steps = json::array();
    steps.push_back(messageStep("bus", "bus", registration.toJson()));
    steps.push_back(messageStep("snapshot", "snapshot", formsSnapshot({sceneForm(), readForm()}).toJson()));

    // The random id only satisfies the constructor. It is overwritten below with a placeholder for
    // the id of the "execute" being answered, since the host must be able to match the update to
    // the run it started.
    json::Value done =
        PluginBusMessage(PluginBusMessage::Operation::update, Uuid::random(), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, PluginRunUpdate(Phase::succeeded, 1.0, "Scene set.", {}))
            .toJson();
    done["requestID"] = "{in:/bus/requestID}";
    json::Value answers = json::array();
    answers.push_back(messageStep("bus", "bus", done));
    // Sent after the update that ends the run, so a test that sees the status "Evening" knows the
    // plugin has sent both.
    if (republish) {
        PluginSnapshot after = formsSnapshot({sceneForm(), readForm()});
        after.status = "Evening";
        answers.push_back(messageStep("snapshot", "snapshot", after.toJson()));
    }
    json::Value on = json::object();
    on["bus:execute"] = answers;
    json::Value swap = json::array();
    swap.push_back(messageStep("snapshot", "snapshot", formsSnapshot({readForm()}).toJson()));
    // Played for any dashboard action, whatever its id; "swap" is the only one these snapshots
    // offer.
    on["action"] = swap;
    json::Value scenario = json::object();
    scenario["steps"] = steps;
    scenario["on"] = on;
    return scenario;
}

// Adds a window with both test forms, wired to the store's form host, and helpers that read a run
// from the host's side and from the plugin's.
class TestPluginForms : public TestPluginRun {
protected:
    void TearDown() override {
        view.reset(); // its cards follow the store's runs
        TestPluginRun::TearDown();
    }
    void show() {
        launch(formScenario());
        ASSERT_TRUE(waitFor([&] { return store->snapshots().contains(kPlugin); }));
        // The snapshot and the registration are separate messages, so each gets its own wait. Two
        // exported actions means that both forms have something to run.
        ASSERT_TRUE(waitFor([&] { return store->actionRouter().exported().size() == 2; }));
        // The order of the forms sets the order of the cards: cards().at(0) is the scene form,
        // which needs review, and cards().at(1) the read-only one.
        view = std::make_unique<PluginFormsView>(kPlugin, std::vector<PluginForm>{sceneForm(), readForm()},
                                                 std::vector<PluginSection>{}, store->formHost());
        // As the stage does: every change of the host makes the cards look again.
        QObject::connect(store.get(), &NativePluginStore::changed, view.get(), &PluginFormsView::refresh);
        view->resize(520, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kyrozand::testing::entryMsLeft()));
    }
    // The "execute" messages the plugin received, in order.
    [[nodiscard]] std::vector<PluginBusMessage> executes() const {
        // Other operations also travel as "bus" messages, so the type alone is not enough. The
        // payload is optional and is checked before it is read.
        std::vector<PluginBusMessage> found;
        for (const auto& message : received("bus"))
            if (message.bus && message.bus->operation == PluginBusMessage::Operation::execute)
                found.push_back(*message.bus);
        return found;
    }
    [[nodiscard]] std::size_t executions() const { return executes().size(); }
    // Empty when the host holds no run with this id, which is why waits test run(id) before they
    // look at its phase.
    [[nodiscard]] std::optional<ActionRun> run(const Uuid& id) const { return store->formHost().run(id); }
    // Needs the card to have its status label already. Where a card may be without one, look it up
    // with in<QLabel> first, as the stage test does.
    [[nodiscard]] QString status(PluginFormView* card) const { return in<QLabel>(card, "status")->text(); }

    // A member rather than a local of each test, so that TearDown can destroy it before the base
    // fixture tears down. It stays null in the stage test, where the reset does nothing.
    std::unique_ptr<PluginFormsView> view;
};

TEST_F(TestPluginForms, AChangingFormWaitsForReviewAndConfirmRunsIt) {
    show();
    auto* card = view->cards().at(0);
    click(card, "submit");
    ASSERT_TRUE(card->runID());
    const Uuid id = *card->runID();
    EXPECT_NE(in<QWidget>(card, "review"), nullptr);
    EXPECT_EQ(run(id)->update.phase, Phase::waitingReview);
    EXPECT_EQ(run(id)->caller, kPlugin);
    EXPECT_TRUE(store->pendingForms().contains(id));
    // Until it is confirmed the run exists in the host alone: it waits among the pending forms and
    // the plugin has been told nothing.
    EXPECT_EQ(executions(), 0u);

    click(card, "confirm");
    ASSERT_TRUE(waitFor([&] { return executions() == 1; }));
    const PluginBusMessage execute = executes().front();
    // The run's id doubles as the request id on the bus, and the plugin's answer copies it back.
    // That is how the update finds its run.
    EXPECT_EQ(execute.requestID, id);
    ASSERT_TRUE(execute.values);
    // Nothing was edited in the card, so this is the value the form started with.
    EXPECT_EQ(execute.values->at("name"), PluginValue::string("Evening"));
    // The plugin's own answer ends the run, and the card says so.
    ASSERT_TRUE(waitFor([&] { return run(id) && run(id)->update.phase == Phase::succeeded; }));
    // The label gets a wait of its own, because the card is refreshed by the store's change signal
    // and not by the run itself.
    EXPECT_TRUE(waitFor([&] { return status(card) == QStringLiteral("Scene set."); }))
        << status(card).toStdString();
    store->stop();
}

// In the stage, the plugin's new dashboard after the run rebuilds the card around the
// kept forms: the card goes on following the confirmed run and shows how it ended.
TEST_F(TestPluginForms, InTheStageAConfirmedRunShowsItsEndAfterThePluginRepublishes) {
    launch(formScenario(true));
    ASSERT_TRUE(waitFor([&] { return store->snapshots().contains(kPlugin); }));
    ASSERT_TRUE(waitFor([&] { return store->actionRouter().exported().size() == 2; }));
    NativePluginCards stage(QStringLiteral("d1"), kPlugin, QSizeF(800, 420), *store);
    stage.resize(800, 420);
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage, kyrozand::testing::entryMsLeft()));
    // Searches afresh on each call, since a rebuild may hide or replace cards. Only a visible card
    // with the scene form's id counts; null means there is none at the moment.
    const auto sceneCard = [&]() -> PluginFormView* {
        for (auto* card : stage.findChildren<PluginFormView*>())
            if (card->isVisible() && card->form().id == sceneForm().id)
                return card;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return sceneCard() != nullptr; }));
    PluginFormView* card = sceneCard();
    click(card, "submit");
    ASSERT_TRUE(card->runID());
    const Uuid id = *card->runID();
    ASSERT_NE(in<QWidget>(card, "review"), nullptr);
    click(card, "confirm");
    ASSERT_TRUE(waitFor([&] { return run(id) && run(id)->update.phase == Phase::succeeded; }));
    ASSERT_TRUE(waitFor([&] { return store->snapshots().at(kPlugin).status == "Evening"; }));
    // Lets queued work from the new snapshot run first, so that the comparison below looks at the
    // stage after its rebuild.
    QApplication::processEvents();
    // Compares pointers: it must be the same widget, not an equal one. This also has to hold
    // before `card` is used again.
    ASSERT_EQ(sceneCard(), card) << "the kept forms stay";
    EXPECT_EQ(card->runID(), id);
    ASSERT_NE(in<QLabel>(card, "status"), nullptr);
    // The label is looked up on each round and tested before its text is read, as the rebuild may
    // leave the card without one for a while.
    EXPECT_TRUE(waitFor([&] {
        return in<QLabel>(card, "status") && status(card) == QStringLiteral("Scene set.");
    })) << (in<QLabel>(card, "status") ? status(card).toStdString() : std::string("no status"));
    store->stop();
}

TEST_F(TestPluginForms, CancelDeclinesAndAReadOnlyFormRunsAtOnce) {
    show();
    auto* scene = view->cards().at(0);
    click(scene, "submit");
    ASSERT_TRUE(scene->runID());
    const Uuid declined = *scene->runID();
    click(scene, "cancel");
    // Read straight after the click, without a wait: declining is settled in the host and needs no
    // answer from the plugin.
    EXPECT_EQ(run(declined)->update.phase, Phase::cancelled);
    EXPECT_EQ(status(scene), QStringLiteral("Request declined before execution."));

    auto* read = view->cards().at(1);
    click(read, "submit");
    EXPECT_EQ(in<QWidget>(read, "review"), nullptr);
    // Two submits, one execution: the single message must come from the read-only form, which the
    // address below confirms.
    ASSERT_TRUE(waitFor([&] { return executions() == 1; }));
    // The declined run never reached the plugin; the next submit pruned its entry.
    EXPECT_EQ(executes().front().address->name, "readTemp");
    EXPECT_FALSE(store->pendingForms().contains(declined));
    store->stop();
}

TEST_F(TestPluginForms, ASnapshotWithoutTheFormDeclinesItsWaitingRun) {
    show();
    // Submitted through the store and not through a card, so the run must be declined by the host
    // itself when the form disappears.
    const Uuid id = store->submitForm(kPlugin, sceneForm(), sceneForm().defaults());
    ASSERT_EQ(run(id)->update.phase, Phase::waitingReview);
    // The plugin answers with a snapshot that holds only the read-only form, which takes the scene
    // form away while its run still waits.
    store->action(kPlugin, "swap");
    ASSERT_TRUE(waitFor([&] { return run(id)->update.phase != Phase::waitingReview; }));
    EXPECT_EQ(run(id)->update.phase, Phase::cancelled);
    EXPECT_EQ(run(id)->update.message, "Request declined before execution.");
    // Written out instead of using EXPECT_THROW so that the message can be compared too. If
    // approveForm returns normally, ADD_FAILURE records the failure.
    try {
        store->approveForm(kPlugin, sceneForm(), id);
        ADD_FAILURE() << "approved a form the plugin no longer shows";
    } catch (const ModuleProblem& problem) {
        EXPECT_EQ(problem.message(), PluginFormRuns::changed);
    }
    EXPECT_EQ(executions(), 0u);
    store->stop();
}

// --- control cards ----------------------------------------------------------------------

TEST_F(TestPluginRun, ControlCardActionsAndConfirmationsReachThePlugin) {
    const PluginAction toggle("toggle", "Toggle", true);
    // The last argument is the question to ask first. `toggle` has none and goes out on the first
    // click, while `unlock` needs a second click on "confirm".
    const PluginAction unlock("unlock", "Unlock", true, "lock.open", "Unlock the front door?");
    PluginSnapshot snapshot("Home", "On", "");
    snapshot.panels = std::vector<PluginPanel>{
        PluginPanel("cards", "Cards", false, {}, std::nullopt,
                    std::vector<PluginControlCard>{PluginControlCard("door", "Front door", "Hall", "Locked",
                                                                     "", "lock", false, {toggle, unlock})})};
    json::Value steps = json::array();
    steps.push_back(messageStep("snapshot", "snapshot", snapshot.toJson()));
    json::Value scenario = json::object();
    scenario["steps"] = steps;
    launch(scenario);
    ASSERT_TRUE(waitFor([&] { return store->snapshots().contains(kPlugin); }));

    // As the stage does: a card's action is the plugin's dashboard action.
    PluginControlGrid grid(*snapshot.panels->front().cards,
                           [&](const std::string& action) { store->action(kPlugin, action); });
    grid.resize(640, 480);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, kyrozand::testing::entryMsLeft()));
    auto* tile = grid.tiles().at(0);
    // Looks the button up by object name at each use, because "confirm" appears only after
    // "unlock" is clicked. The result is null when there is no such button.
    const auto button = [&](const char* name) {
        return tile->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    const auto actions = [&] {
        std::vector<std::string> ids;
        // A message without an action id still counts, as an empty string, so it would show up in
        // the comparisons instead of vanishing.
        for (const auto& message : received("action"))
            ids.push_back(message.action.value_or(""));
        return ids;
    };
    QTest::mouseClick(button("toggle"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return actions().size() == 1; }));
    EXPECT_EQ(actions(), std::vector<std::string>{"toggle"});

    QTest::mouseClick(button("unlock"), Qt::LeftButton);
    // Gives the tile a chance to put up its question. The null check that follows must stop the
    // test, since the next line clicks the button it finds.
    QApplication::processEvents();
    ASSERT_NE(button("confirm"), nullptr);
    QTest::mouseClick(button("confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return actions().size() == 2; }));
    EXPECT_EQ(actions(), (std::vector<std::string>{"toggle", "unlock"}));
    store->stop();
}

} // namespace
} // namespace kyrozand::test
