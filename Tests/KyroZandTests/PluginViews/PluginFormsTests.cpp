/*
 * Tests plugin forms at three levels: the plain rules for entries and card looks, the host that
 * submits and approves runs, and the cards a user clicks. Submitting a form either starts its run
 * at once or leaves it waiting for review, after which an approval, a cancel or a changed form
 * decides its fate. Host and card tests share one fixture with a real router. The host reads the
 * plugin's snapshot and state through a callback, so a test alters the plugin by assigning to
 * those members before the next call.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Features/Automations/WorkflowRunView.h"
#include "PluginViews/PluginFormFixtures.h"
#include "Plugins/PluginFormRuns.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Plugins/Views/PluginFormRules.h"
#include "Plugins/Views/PluginFormView.h"
#include "Plugins/Views/PluginFormsView.h"
#include "Plugins/Views/PluginValueText.h"
#include "zand/ModuleProblem.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand {
namespace {

using namespace zand;
using namespace test::form_fixtures;
using test::waitFor;
using Style = PluginFormInput::Style;
using Effect = PluginRegisteredAction::Effect;
using Kind = PluginParameter::Kind;
using Phase = PluginRunPhase;

// The plugin under test is known by this id to the router, to the host's callback and to the
// views, so all three must be given the same one.
const std::string kPlugin = "com.example.lights";

// An entry keeps the typed text and the parsed value apart. The text is stored whatever it is,
// while the value exists only as long as the text is a finite number, and a missing value is what
// makes the form invalid.
TEST(PluginFormRules, EntryNumbersAndValidity) {
    const PluginForm form = sceneForm();
    auto entry = form_rules::reset(form);
    EXPECT_EQ(entry.numbers.at("count"), "5");
    EXPECT_TRUE(form_rules::valid(form, entry));

    // An empty value marks text that must be refused.
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // One entry is reused for all rows, so their order matters: "1e3" stores 1000, and the empty
    // text after it must remove that value rather than leave it behind. "1e999" is too large for a
    // double and counts as no number, like "inf". " 7" and "7x" show that the whole text has to be
    // the number.
    for (const Case& c : {Case{"7", 7.0}, Case{"-0.5", -0.5}, Case{"1e3", 1000.0}, Case{"", std::nullopt},
                          Case{"inf", std::nullopt}, Case{"nan", std::nullopt}, Case{"1e999", std::nullopt},
                          Case{" 7", std::nullopt}, Case{"7x", std::nullopt}}) {
        form_rules::enterNumber(entry, "count", c.text);
        EXPECT_EQ(entry.numbers.at("count"), c.text);
        if (c.value) {
            EXPECT_EQ(entry.values.at("count"), PluginValue::number(*c.value)) << c.text;
            EXPECT_TRUE(form_rules::valid(form, entry)) << c.text;
        } else {
            EXPECT_FALSE(entry.values.contains("count")) << c.text;
            EXPECT_FALSE(form_rules::valid(form, entry)) << c.text;
        }
    }

    // A choice that is not among its choices keeps the form invalid.
    const PluginForm read = readForm();
    auto choice = form_rules::reset(read);
    EXPECT_TRUE(form_rules::valid(read, choice));
    choice.values["room"] = PluginValue::string("");
    EXPECT_FALSE(form_rules::valid(read, choice));

    // The second input is the slider with bounds 0 and 10. Built with no bound, the same input
    // yields no pair at all instead of a made-up range.
    EXPECT_EQ(form_rules::sliderBounds(form, form.inputs[1]), std::make_pair(0.0, 10.0));
    const PluginForm open = sceneForm("1", std::nullopt);
    EXPECT_EQ(form_rules::sliderBounds(open, open.inputs[1]), std::nullopt);
}

// A message on the update takes the place of the text derived from its phase, so the same
// cancelling update first reads "Cancelling" and then the message.
TEST(PluginFormRules, StatusAndLookFollowTheRun) {
    PluginRunUpdate update;
    update.phase = Phase::cancelling;
    EXPECT_EQ(form_rules::statusText(update), "Cancelling");
    update.message = "Request declined before execution.";
    EXPECT_EQ(form_rules::statusText(update), "Request declined before execution.");

    using form_rules::FollowedRun;
    using form_rules::Look;
    struct Case {
        bool enabled, valid;
        std::optional<FollowedRun> run;
        Look look;
    };
    // Reading Look by position: the first flag needs an enabled form and no unfinished run, and
    // the third needs valid input as well. The second is set only while a review waits, when the
    // run's own text "x" is held back. The fourth and fifth depend on the run's middle flag: with
    // it, a running run sets both and a cancelling one only the fourth. A succeeded run gives the
    // same flags as no run, but keeps its text.
    for (const Case& c : {
             Case{true, true, std::nullopt, Look{true, false, true, false, false, std::nullopt}},
             Case{true, false, std::nullopt, Look{true, false, false, false, false, std::nullopt}},
             Case{false, true, std::nullopt, Look{false, false, false, false, false, std::nullopt}},
             Case{true, true, FollowedRun{Phase::waitingReview, true, "x"},
                  Look{false, true, false, false, false, std::nullopt}},
             Case{true, true, FollowedRun{Phase::running, true, "Running"},
                  Look{false, false, false, true, true, "Running"}},
             Case{true, true, FollowedRun{Phase::running, false, "Running"},
                  Look{false, false, false, false, false, "Running"}},
             Case{true, true, FollowedRun{Phase::cancelling, true, "c"},
                  Look{false, false, false, true, false, "c"}},
             Case{true, true, FollowedRun{Phase::succeeded, true, "Done"},
                  Look{true, false, true, false, false, "Done"}},
         })
        EXPECT_EQ(form_rules::look(c.enabled, c.valid, c.run), c.look);
}

// The plugin's session as the router sees it: a real router, the plugin connected and
// registered, each message to it recorded as its log.
class FormHostTest : public ::testing::Test {
protected:
    // The order counts: the delivery callback is set first so that no message is missed, and the
    // plugin is connected before it registers. A test may call this again to connect and register
    // anew and to restore the log and snapshot, but it leaves the state member as it is.
    void SetUp() override {
        router.setDeliver([this](const std::string& to, const PluginBusMessage& m) {
            if (to == kPlugin)
                log.push_back(m.operation);
        });
        router.connect(kPlugin, "fp", Uuid::random());
        PluginBusMessage reg(PluginBusMessage::Operation::register_, Uuid::random());
        // The registered actions are the same ones the two forms carry, because a submit is
        // refused when the form's action differs from the registered one.
        reg.registration = PluginRegistration({sceneAction(), readForm().action}, {});
        router.receive(reg, kPlugin, clock.now());
        // Drops whatever the router sent during connection and registration, so a test's log
        // begins with its own requests.
        log.clear();
        snapshot = snapshotWith({sceneForm(), readForm()});
    }

    // Looks through the whole log, so once an execute message was sent this stays true until the
    // log is cleared.
    bool executed() const {
        return std::count(log.begin(), log.end(), PluginBusMessage::Operation::execute) > 0;
    }
    std::optional<ActionRun> run(const Uuid& id) const { return host.run(id); }
    // Returns the message of the ModuleProblem that f throws, or an empty string if it throws
    // nothing. Any other exception passes through and fails the test.
    std::string problem(const std::function<void()>& f) {
        try {
            f();
        } catch (const ModuleProblem& p) {
            return p.message();
        }
        return {};
    }

    // The host is built from the router and the clock, and members are initialized in the order
    // they are declared, so both must stay above it.
    RouterClock clock = RouterClock::system();
    ActionRouter router;
    PluginSnapshot snapshot;
    PluginFormRuns::Plugin state{true, true, true, nullptr};
    PluginFormRuns host{router,
                        [this](const std::string& id) {
                            // Each lookup answers with a fresh copy of the state and adds the
                            // snapshot only for this plugin's id. Changes a test makes to either
                            // member are therefore seen at the next lookup, without telling the
                            // host.
                            auto s = state;
                            s.snapshot = id == kPlugin ? &snapshot : nullptr;
                            return s;
                        },
                        clock};
    std::vector<PluginBusMessage::Operation> log;
};

// The plugin is both the caller and the owner of the action. Submit alone sends no execute message
// for a changing form; approve sends it and moves the run from waiting to running.
TEST_F(FormHostTest, SubmitRunsTheActionAsThePluginAndApproveExecutesIt) {
    const PluginForm form = sceneForm();
    const Uuid id = host.submit(kPlugin, form, form.defaults());
    ASSERT_TRUE(run(id));
    EXPECT_EQ(run(id)->caller, kPlugin);
    EXPECT_EQ(run(id)->update.phase, Phase::waitingReview);
    EXPECT_FALSE(executed());
    host.approve(kPlugin, form, id);
    EXPECT_TRUE(executed());
    EXPECT_EQ(run(id)->update.phase, Phase::running);

    // A read-only form runs at once; its approval is the router's to refuse.
    const Uuid read = host.submit(kPlugin, readForm(), readForm().defaults());
    EXPECT_EQ(run(read)->update.phase, Phase::running);
    EXPECT_EQ(problem([&] { host.approve(kPlugin, readForm(), read); }), "Review expired.");
}

TEST_F(FormHostTest, SubmitRefusesWhatChanged) {
    const PluginForm form = sceneForm();
    // The form to submit is held apart from the change made to the plugin, so a row can make
    // either side differ from the other.
    struct Case {
        const char* what;
        std::function<void()> change;
        PluginForm form;
        std::string problem;
    };
    PluginForm disabled = form;
    disabled.enabled = false;
    PluginValues noName = form.defaults();
    noName.erase("name");
    // The list type is spelled out because nested braces alone give the loop no element type to
    // deduce. In the first row the plugin has moved to revision "2" while the older form is still
    // submitted.
    for (const Case& c : std::initializer_list<Case>{
             {"newer revision", [&] { snapshot = snapshotWith({sceneForm("2")}); }, form,
              PluginFormRuns::unavailable},
             {"disabled", [] {}, disabled, PluginFormRuns::unavailable},
             {"not running", [&] { state.running = false; }, form, PluginFormRuns::unavailable},
             {"no forms feature", [&] { state.forms = false; }, form, PluginFormRuns::unavailable},
         }) {
        // SetUp restores the registration and snapshot but not the state, so the flags are put
        // back separately; otherwise "not running" would carry over into the next row.
        SetUp();
        state = {true, true, true, nullptr};
        c.change();
        EXPECT_EQ(problem([&] { (void)host.submit(kPlugin, c.form, c.form.defaults()); }), c.problem)
            << c.what;
    }
    SetUp();
    state = {true, true, true, nullptr};
    // A missing value is reported by the input's name, unlike the general refusal used for a form
    // that is no longer current.
    EXPECT_EQ(problem([&] { (void)host.submit(kPlugin, form, noName); }), "Missing argument: name");
    // The plugin re-registered its action with another title: the unchanged form is refused.
    PluginBusMessage reg(PluginBusMessage::Operation::register_, Uuid::random());
    // The snapshot still holds the form as submitted, so only the registered action differs, and a
    // new title is enough to count as a difference.
    auto renamed = sceneAction();
    renamed.title = "Set the scene";
    reg.registration = PluginRegistration({renamed}, {});
    router.receive(reg, kPlugin, clock.now());
    EXPECT_EQ(problem([&] { (void)host.submit(kPlugin, form, form.defaults()); }),
              PluginFormRuns::unavailable);
    // A refused submit must leave nothing to approve later, so the router holds no run.
    EXPECT_TRUE(router.runs().empty());
    EXPECT_FALSE(executed());
}

// The host approves or declines only runs it submitted for this plugin. A run of another caller
// gets the same answer as an unknown id and goes on waiting.
TEST_F(FormHostTest, RefusedApprovalDeclinesOnlyThisPluginsWaitingRun) {
    const PluginForm form = sceneForm();
    const Uuid mine = host.submit(kPlugin, form, form.defaults());
    // Another participant's run waiting for review.
    router.connect("com.example.other", "fp2", Uuid::random());
    // The other participant gets access to the exported action first, so that its invoke ends up
    // waiting for review.
    for (const auto& entry : router.exported())
        if (entry.address == PluginActionAddress(kPlugin, "setScene"))
            router.setAllowed("com.example.other", entry, true);
    // The id of the invoke message becomes the id of the run, which is how the test finds it
    // again.
    const Uuid theirs = Uuid::random();
    router.receive(PluginBusMessage(PluginBusMessage::Operation::invoke, theirs,
                                    PluginActionAddress(kPlugin, "setScene"), std::nullopt, std::nullopt,
                                    form.defaults()),
                   "com.example.other", clock.now());
    ASSERT_TRUE(run(theirs));
    ASSERT_EQ(run(theirs)->update.phase, Phase::waitingReview);

    EXPECT_EQ(problem([&] { host.approve(kPlugin, form, theirs); }), PluginFormRuns::changed);
    EXPECT_EQ(run(theirs)->update.phase, Phase::waitingReview);
    EXPECT_EQ(problem([&] { host.approve(kPlugin, form, Uuid::random()); }), PluginFormRuns::changed);

    // The form left the dashboard: this plugin's own waiting run is declined.
    snapshot = snapshotWith({readForm()});
    EXPECT_EQ(problem([&] { host.approve(kPlugin, form, mine); }), PluginFormRuns::changed);
    EXPECT_EQ(run(mine)->update.phase, Phase::cancelled);
    EXPECT_FALSE(executed());
}

// A snapshot that still has the same form leaves the run waiting. Revision "2" of that form counts
// as a different one, so the run submitted from the first is declined.
TEST_F(FormHostTest, NewSnapshotWithoutTheFormDeclinesItsWaitingRun) {
    const Uuid first = host.submit(kPlugin, sceneForm(), sceneForm().defaults());
    host.snapshotAccepted(kPlugin, snapshotWith({sceneForm(), readForm()}));
    EXPECT_EQ(run(first)->update.phase, Phase::waitingReview);
    host.snapshotAccepted(kPlugin, snapshotWith({sceneForm("2")}));
    EXPECT_EQ(run(first)->update.phase, Phase::cancelled);
    EXPECT_EQ(run(first)->update.message, "Request declined before execution.");
    // The next submit prunes the ended entry.
    (void)host.submit(kPlugin, readForm(), readForm().defaults());
    EXPECT_FALSE(host.pending().contains(first));
}

// The cards on screen against the same real router.
class FormsViewTest : public FormHostTest {
protected:
    // The snapshot is filled before the forms are moved into the view. Both hold the same forms,
    // which a submit needs in order to be accepted.
    void show(std::vector<PluginForm> forms) {
        snapshot = snapshotWith(forms);
        view = std::make_unique<PluginFormsView>(
            kPlugin, std::move(forms), std::vector<PluginSection>{PluginSection("Tip", "Scenes fade.")},
            host);
        view->resize(520, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kyrozand::testing::entryMsLeft()));
    }
    // As a member of the derived fixture, the view is destroyed before the host and router that it
    // was built on.
    std::unique_ptr<PluginFormsView> view;
};

TEST_F(FormsViewTest, ChangingFormWaitsForReviewAndRunsOnConfirm) {
    show({sceneForm()});
    auto* card = view->cards().at(0);
    // Numbers show as the plugin gave them.
    EXPECT_EQ(in<QLineEdit>(card, "count")->text(), QStringLiteral("5"));
    EXPECT_EQ(in<QLabel>(card, "level.value")->text(), QStringLiteral("4"));
    EXPECT_TRUE(in<QPushButton>(card, "submit")->isEnabled());

    // A slider drag keeps the exact position, and shows it in full.
    in<QSlider>(card, "level")->setValue(33333);
    EXPECT_DOUBLE_EQ(*card->entry().values.at("level").numberValue(), 10 * 33333 / 100000.0);
    EXPECT_EQ(in<QLabel>(card, "level.value")->text(), QStringLiteral("3.3333"));

    // Clearing the number disables submit; typing 7 stores 7.
    auto* count = in<QLineEdit>(card, "count");
    // The text is changed through key events rather than setText, so the card reacts as it does to
    // a user.
    count->selectAll();
    QTest::keyClick(count, Qt::Key_Backspace);
    EXPECT_FALSE(in<QPushButton>(card, "submit")->isEnabled());
    QTest::keyClicks(count, QStringLiteral("7"));
    EXPECT_TRUE(in<QPushButton>(card, "submit")->isEnabled());

    click(card, "submit");
    ASSERT_TRUE(card->runID());
    EXPECT_EQ(in<QWidget>(card, "review") != nullptr, true);
    // The review lists the values about to be sent: the typed 7 and the untouched default name.
    // The inputs are locked meanwhile, so what is shown cannot be edited away from what will run.
    EXPECT_EQ(in<QLabel>(card, "review.count")->text(), QStringLiteral("7"));
    EXPECT_EQ(in<QLabel>(card, "review.name")->text(), QStringLiteral("Evening"));
    EXPECT_FALSE(in<QWidget>(card, "inputs")->isEnabled());
    EXPECT_FALSE(executed());
    click(card, "confirm");
    EXPECT_TRUE(executed());
    // After the refresh the card shows the running phase; submit stays off until the run ends,
    // while cancel is on offer.
    view->refresh();
    QApplication::processEvents();
    EXPECT_EQ(in<QLabel>(card, "status")->text(), QStringLiteral("Running"));
    EXPECT_FALSE(in<QPushButton>(card, "submit")->isEnabled());
    EXPECT_TRUE(in<QPushButton>(card, "cancel")->isEnabled());
}

// One way of showing a plugin's value wherever it is shown: the forms, the review card
// (and the action access settings, which list its rows), a workflow run's results.
TEST(PluginFormRules, ValuesShowAsThePluginGaveThem) {
    // Whole numbers show no decimal point and very large ones use an exponent, but the string
    // "2.0" stays as written because it is text, not a number.
    const std::pair<PluginValue, const char*> rows[] = {
        {PluginValue::number(2), "2"},           {PluginValue::number(2.5), "2.5"},
        {PluginValue::number(-0.125), "-0.125"}, {PluginValue::number(1e21), "1e+21"},
        {PluginValue::number(0.1), "0.1"},       {PluginValue::string("2.0"), "2.0"},
        {PluginValue::boolean(true), "Yes"},
    };
    for (const auto& [value, text] : rows) {
        SCOPED_TRACE(text);
        const QString expected = QString::fromUtf8(text);
        EXPECT_EQ(pluginValueText(value), text);
        const auto review = PluginActionReviewView::argumentRows({{"x", value}});
        ASSERT_EQ(review.size(), 1u);
        EXPECT_EQ(review[0].second, expected);
        const auto results = WorkflowRunView::resultDetails({{"x", value}});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].second, expected);
    }
}

// A panel lower than the card: the review's buttons come into view as the review appears,
// and the panel stays where the user scrolls it afterwards.
TEST_F(FormsViewTest, TheReviewsButtonsComeIntoViewInALowPanel) {
    show({sceneForm()});
    view->resize(520, 220);
    auto* card = view->cards().at(0);
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // Maps the widget into the viewport's coordinates and asks for its full rectangle, so a button
    // that is partly cut off does not count as in view.
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(shown);
    };
    // Until the layout yields a scroll range there is nothing to scroll, and the checks below
    // would prove nothing.
    ASSERT_TRUE(waitFor([&] { return area->verticalScrollBar()->maximum() > 0; }));
    area->verticalScrollBar()->setValue(0);
    QTest::mouseClick(in<QPushButton>(card, "submit"), Qt::LeftButton);
    ASSERT_TRUE(card->runID());
    // The confirm button is looked up in each round because it exists only once the review has
    // been built, and scrolling to it may take further event turns.
    ASSERT_TRUE(waitFor([&] {
        auto* confirm = in<QPushButton>(card, "confirm");
        return confirm != nullptr && confirm->isVisible() && inView(confirm);
    })) << "the review's buttons stayed below the panel";
    EXPECT_TRUE(inView(in<QPushButton>(card, "cancel")));
    // The store's next change redraws the card without moving the panel again.
    area->verticalScrollBar()->setValue(0);
    view->refresh();
    // The second pass gives work queued during the first its turn, so a late scroll would still be
    // caught by the check.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

TEST_F(FormsViewTest, CancelInTheReviewDeclinesTheRun) {
    show({sceneForm()});
    auto* card = view->cards().at(0);
    click(card, "submit");
    const Uuid id = *card->runID();
    click(card, "cancel");
    EXPECT_EQ(run(id)->update.phase, Phase::cancelled);
    EXPECT_EQ(in<QLabel>(card, "status")->text(), QStringLiteral("Request declined before execution."));
    // A declined run is finished, so the form can be submitted again.
    EXPECT_TRUE(in<QPushButton>(card, "submit")->isEnabled());
    EXPECT_FALSE(executed());
}

// A card leaves by being hidden; whether it left or only moved within the stage is
// known two turns later. One that left declines its run waiting for review, also when
// it was deleted meanwhile (as the stage deletes what it hid); one that came back keeps
// it.
TEST_F(FormsViewTest, ACardThatLeavesDeclinesItsWaitingRunOneThatMovesKeepsIt) {
    // The leave step receives the card, but it may delete it, so the card must not be touched
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(PluginFormView*)> leave;
        Phase after;
    };
    const std::vector<Case> cases = {
        {"its form left the panel", [this](PluginFormView*) { view->setContent({}, {}); }, Phase::cancelled},
        {"the panel was taken away",
         [this](PluginFormView*) {
             view->hide();
             view.reset();
         },
         Phase::cancelled},
        {"it moved within the stage",
         [](PluginFormView* card) {
             card->hide();
             card->show();
         },
         Phase::waitingReview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show({sceneForm()});
        PluginFormView* card = view->cards().at(0);
        click(card, "submit");
        ASSERT_TRUE(card->runID());
        // Copied before the card leaves, since two of the cases remove the card that holds it.
        const Uuid id = *card->runID();
        ASSERT_EQ(run(id)->update.phase, Phase::waitingReview);
        c.leave(card);
        // Posted after the card's own decision, so it comes after it.
        bool decided = false;
        // Events queued for later run in the order they were posted. The card posts its first turn
        // while leaving, ahead of this one, so the nested call lands behind the card's second
        // turn.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                QMetaObject::invokeMethod(
                    qApp, [&] { decided = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return decided; }, kyrozand::testing::entryMsLeft()));
        EXPECT_EQ(run(id)->update.phase, c.after);
        EXPECT_FALSE(executed());
        // Dropped only after the phase was checked, so closing the view cannot affect the result
        // and the next case starts with a new card.
        view.reset();
    }
}

// The keyboard goes with the card's foot: from submit to the review's default answer,
// and back to submit when the review is answered, never out of the card.
TEST_F(FormsViewTest, TheKeyboardFollowsSubmitIntoTheReviewAndBack) {
    show({sceneForm()});
    auto* card = view->cards().at(0);
    // Finds the button by name on every press because the foot's buttons change with the run.
    // Focus is read from the view, which remembers its focus child even when the window is not
    // active.
    const auto press = [&](const char* name) {
        QApplication::processEvents();
        auto* button = in<QPushButton>(card, name);
        ASSERT_NE(button, nullptr) << name;
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(view->focusWidget(), button) << name;
        QTest::keyClick(button, Qt::Key_Space);
        QApplication::processEvents();
    };
    press("submit");
    ASSERT_TRUE(card->runID());
    auto* confirm = in<QPushButton>(card, "confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isDefault());
    EXPECT_EQ(view->focusWidget(), confirm);

    press("cancel");
    // The card keeps the id of its run after the run was declined, so it can still be read here.
    EXPECT_EQ(run(*card->runID())->update.phase, Phase::cancelled);
    EXPECT_EQ(view->focusWidget(), in<QPushButton>(card, "submit"));

    // Confirmed from the keyboard: the running run's "Cancel" or the card keeps it.
    press("submit");
    ASSERT_EQ(view->focusWidget(), in<QPushButton>(card, "confirm"));
    press("confirm");
    EXPECT_TRUE(executed());
    // Either widget is accepted as the new focus; what matters is that the focus is not lost when
    // the confirm button goes away.
    QWidget* focus = view->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == card || card->isAncestorOf(focus)) << focus->objectName().toStdString();
}

// The second card holds the read-only form. Its run starts on submit, so no review is ever built
// and the status shows at once.
TEST_F(FormsViewTest, ReadOnlyFormGoesStraightToItsStatus) {
    show({sceneForm(), readForm()});
    ASSERT_EQ(view->cards().size(), 2u);
    auto* card = view->cards().at(1);
    click(card, "submit");
    EXPECT_TRUE(executed());
    EXPECT_EQ(in<QWidget>(card, "review"), nullptr);
    EXPECT_EQ(in<QLabel>(card, "status")->text(), QStringLiteral("Running"));
    EXPECT_FALSE(in<QPushButton>(card, "submit")->isEnabled());
    EXPECT_EQ(in<QPushButton>(card, "cancel"), nullptr); // not cancellable
}

TEST_F(FormsViewTest, NewRevisionWhileWaitingDeclinesAndRestoresDefaults) {
    show({sceneForm()});
    auto* card = view->cards().at(0);
    auto* name = in<QLineEdit>(card, "name");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Night"));
    click(card, "submit");
    const Uuid id = *card->runID();
    // The host's snapshot and the view's content are set separately, so both have to move to
    // revision "2" for the card to be current again.
    snapshot = snapshotWith({sceneForm("2")});
    view->setContent({sceneForm("2")}, {PluginSection("Tip", "Scenes fade.")});
    QApplication::processEvents();
    // The same card object takes over the new revision: it forgets its run, and the typed "Night"
    // gives way to the default "Evening".
    EXPECT_EQ(view->cards().at(0), card);
    EXPECT_EQ(run(id)->update.phase, Phase::cancelled);
    EXPECT_FALSE(card->runID());
    EXPECT_EQ(in<QLineEdit>(card, "name")->text(), QStringLiteral("Evening"));

    // A failed submit shows its sentence under the card.
    snapshot = snapshotWith({sceneForm("3")});
    click(card, "submit");
    EXPECT_EQ(in<QLabel>(card, "error")->text(), QString::fromLatin1(PluginFormRuns::unavailable));
    EXPECT_TRUE(in<QLabel>(card, "error")->isVisible());
}

TEST_F(FormsViewTest, SliderWithoutBoundsShowsNothingYetSubmitsItsValue) {
    const PluginForm open = sceneForm("1", std::nullopt);
    // The router must offer this very definition.
    PluginBusMessage reg(PluginBusMessage::Operation::register_, Uuid::random());
    // Without a bound the action differs from the one registered in SetUp, so it is registered
    // again; otherwise the submit would be refused as unavailable before the bounds were reported.
    reg.registration = PluginRegistration({open.action}, {});
    router.receive(reg, kPlugin, clock.now());
    show({open});
    auto* card = view->cards().at(0);
    EXPECT_EQ(in<QSlider>(card, "level"), nullptr);
    // The default 4 is in the entry although no slider is drawn for it.
    EXPECT_EQ(card->entry().values.at("level"), PluginValue::number(4));
    // The host checks the form itself and refuses it with its own sentence.
    click(card, "submit");
    EXPECT_FALSE(card->runID());
    EXPECT_EQ(in<QLabel>(card, "error")->text(), QStringLiteral("Sliders require finite bounds."));
}

// The factory returns null for a panel without forms, so a caller has to check before using the
// view. No run is started here, so the host's callback can return an empty plugin.
TEST(PluginFormsViewFactory, BuildsOnlyForPanelsWithForms) {
    ActionRouter router;
    PluginFormRuns host(router, [](const std::string&) { return PluginFormRuns::Plugin{}; });
    EXPECT_EQ(makeFormsView(PluginPanel("p", "Panel"), kPlugin, host), nullptr);
    // The panel is copied out because the snapshot it comes from is a temporary that ends with
    // this statement.
    auto panel = snapshotWith({sceneForm(), readForm()}).panels->front();
    std::unique_ptr<PluginFormsView> view(makeFormsView(panel, kPlugin, host));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->cards().size(), 2u);
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("section")).size(), 1);
}

} // namespace
} // namespace kyrozand
