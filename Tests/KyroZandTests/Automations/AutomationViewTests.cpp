// What the run view and the workflows card show for given records and store states.

#include "Automations/AutomationTestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "Features/Automations/AutomationsWidgetView.h"
#include "Features/Automations/WorkflowRunView.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {
namespace {

// Each phase in `stepPhases` becomes one step: {"completed", "running"} gives n0 "Step 1" and n1
// "Step 2". Without `end` the run has no end date, whatever its phase says.
zand::WorkflowTimeline record(std::string phase, std::vector<std::string> stepPhases, double start = 1000,
                              std::optional<double> end = std::nullopt) {
    zand::WorkflowTimeline run;
    run.id = zand::Uuid::random();
    run.workflowID = zand::Uuid::random();
    run.title = "Morning";
    run.phase = std::move(phase);
    run.date = zand::Date{start};
    if (end)
        run.endedAt = zand::Date{*end};
    int i = 0;
    for (auto& p : stepPhases) {
        run.steps.emplace_back("n" + std::to_string(i), "Step " + std::to_string(i + 1), p);
        ++i;
    }
    return run;
}

TEST(WorkflowRunViewTest, DurationLine) {
    struct Case {
        const char* name;
        zand::WorkflowTimeline run;
        double now;
        const char* line;
    };
    // A run with an end date is measured to that date and ignores `now`; a running one is measured
    // to `now`. So 1061.9 - 1000 = 61.9 s is cut to "1m 1s", 4600 - 1000 = 3600 s stays "60m" as
    // there is no hour unit, and 900 - 1000 is raised to zero. With neither an end nor the running
    // phase, the duration is left out.
    const std::vector<Case> cases = {
        {"running without steps", record("running", {}), 1000, "0 steps finished · 0m 0s"},
        {"one completed step", record("running", {"completed", "running"}), 1061.9,
         "1 step finished · 1m 1s"},
        {"an hour", record("completed", {"completed", "failed", "simulated"}, 1000, 4600), 9999,
         "2 steps finished · 60m 0s"},
        {"end before start", record("failed", {}, 1000, 900), 9999, "0 steps finished · 0m 0s"},
        {"neither running nor ended", record("cancelled", {"completed"}), 5000, "1 step finished"},
        // Dates of a hand-edited history file, as stored: a long time, not an overflow.
        {"dates far apart", record("completed", {}, -1e308, 1e308), 0,
         "0 steps finished · 150000000000000000m 0s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the dates far apart, 1e308 - (-1e308) is infinite as a double, and converting that
        // to an integer would be undefined. The expected 150000000000000000 minutes are 9e18
        // seconds, just under the 64-bit limit of about 9.22e18.
        EXPECT_EQ(WorkflowRunView::durationLine(c.run, zand::Date{c.now}), QString::fromUtf8(c.line));
    }
}

TEST(WorkflowRunViewTest, PhaseSymbolsColoursAndWords) {
    using Tone = WorkflowRunView::Tone;
    struct Case {
        const char* phase;
        const char* symbol;
        Tone tone;
        const char* word;
    };
    // The symbol alone does not tell the phases apart: "interrupted" shares stop.circle with
    // "cancelled" and "cancelling" and differs from them in its tone.
    for (const Case& c : {Case{"completed", "checkmark.circle.fill", Tone::mint, "Completed"},
                          Case{"simulated", "checkmark.circle.fill", Tone::mint, "Simulated"},
                          Case{"failed", "exclamationmark.circle.fill", Tone::orange, "Failed"},
                          Case{"waitingReview", "pause.circle.fill", Tone::orange, "Waitingreview"},
                          Case{"interrupted", "stop.circle", Tone::orange, "Interrupted"},
                          Case{"cancelled", "stop.circle", Tone::secondary, "Cancelled"},
                          Case{"cancelling", "stop.circle", Tone::secondary, "Cancelling"},
                          Case{"running", "arrow.triangle.2.circlepath", Tone::secondary, "Running"}}) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(WorkflowRunView::symbol(c.phase), QString::fromUtf8(c.symbol));
        EXPECT_EQ(WorkflowRunView::tone(c.phase), c.tone);
        // Raises the first letter and lowers the rest, so the inner capital of "waitingReview" is
        // lost and the word becomes "Waitingreview".
        EXPECT_EQ(WorkflowRunView::capitalised(c.phase), QString::fromUtf8(c.word));
    }
}

TEST(WorkflowRunViewTest, ResultBlockAndRunDetail) {
    const zand::PluginValues outputs = {{"result", text("All good")},
                                        {"result_truncated", zand::PluginValue::boolean(true)},
                                        {"b_count", zand::PluginValue::number(3)},
                                        {"a_note", text("hi")}};
    EXPECT_EQ(WorkflowRunView::resultExcerpt(outputs), QStringLiteral("All good"));
    // "result" is left out because the excerpt already shows it. The others come back ordered by
    // key although b_count was given before a_note, with underscores turned into spaces and each
    // word capitalised.
    const auto details = WorkflowRunView::resultDetails(outputs);
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0], std::make_pair(QStringLiteral("A Note"), QStringLiteral("hi")));
    EXPECT_EQ(details[1], std::make_pair(QStringLiteral("B Count"), QStringLiteral("3")));
    EXPECT_EQ(details[2], std::make_pair(QStringLiteral("Result Truncated"), QStringLiteral("Yes")));
    // The excerpt needs text that is not empty: a number under "result" gives none, and neither
    // does an empty string.
    EXPECT_FALSE(WorkflowRunView::resultExcerpt({{"result", zand::PluginValue::number(1)}}));
    EXPECT_FALSE(WorkflowRunView::resultExcerpt({{"result", text("")}}));

    auto failed = record("failed", {"failed"}, 1000, 1001);
    failed.detail = "Disk full.";
    // The same sentence on the run and on its failed step, which is the case where the run's own
    // line is dropped.
    failed.steps.back().detail = "Disk full.";
    EXPECT_FALSE(WorkflowRunView::showsRunDetail(failed)) << "said once, in the step's row";
    failed.steps.back().detail = "Other";
    EXPECT_TRUE(WorkflowRunView::showsRunDetail(failed));
}

TEST(WorkflowRunViewTest, TicksOnlyWhileRunningAndHidesProgressAfterwards) {
    auto running = record("running", {"running"});
    running.steps.back().progress = 0.5;
    WorkflowRunView view(running, false, {});
    EXPECT_TRUE(view.ticking());
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("stepProgress")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("runningIndicator")) != nullptr, true);
    // The copy keeps its step in phase "running" with progress 0.5, so it is the end of the run
    // itself that has to stop the ticking and hide the progress.
    auto ended = running;
    ended.phase = "completed";
    ended.endedAt = zand::Date{1010};
    view.setRun(ended, {});
    EXPECT_FALSE(view.ticking());
    // No event loop runs between setRun() and this search, so an old row merely queued for
    // deletion, yet still a child of the view, would be found here.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("stepProgress")), nullptr);

    // The same running record in compact form, so the missing rows are due to the flag and not to
    // the data.
    WorkflowRunView compact(running, true, {});
    EXPECT_TRUE(compact.findChildren<QWidget*>(QStringLiteral("stepRow")).isEmpty());
}

class AutomationsCardTest : public AutomationFixture {
protected:
    // What the open panel's tools tab gives the card, at the panel's usual size.
    static constexpr QSize kToolsCardSize{460, 200};

    static std::vector<QAbstractButton*> buttons(QWidget& card, const char* name) {
        auto list = card.findChildren<QAbstractButton*>(QString::fromUtf8(name));
        std::vector<QAbstractButton*> visible;
        // isVisibleTo() asks whether the button would show if the card did, so this also works for
        // cards that are never put on screen, and hidden buttons are not counted.
        for (auto* b : list)
            if (b->isVisibleTo(&card))
                visible.push_back(b);
        return visible;
    }
};

TEST_F(AutomationsCardTest, SubtitlesAndRecentRuns) {
    EXPECT_EQ(AutomationsWidgetView::subtitle(1, false), QStringLiteral("1 step"));
    EXPECT_EQ(AutomationsWidgetView::subtitle(3, true), QStringLiteral("3 steps · Watching events"));

    std::vector<zand::WorkflowTimeline> history;
    for (int i = 1; i <= 7; ++i) {
        history.push_back(record("completed", {}));
        history.back().title = std::to_string(i);
    }
    std::vector<std::string> titles;
    for (const auto& r : AutomationsWidgetView::recentRuns(history))
        titles.push_back(r.title);
    // The history runs from oldest to newest. Of seven runs the newest five are taken, newest
    // first, which drops "2" and "1".
    EXPECT_EQ(titles, (std::vector<std::string>{"7", "6", "5", "4", "3"}));
}

// Workflow files that cannot be read: the card in the panel says so, also after a
// refused run.
TEST_F(AutomationsCardTest, TheCardShowsTheRecoveryNotice) {
    // The old store has to be gone before the library is spoiled, and the new one made afterwards,
    // so that it meets the broken file when it starts.
    store.reset();
    std::filesystem::create_directories(folder());
    {
        // The inner block closes the file, which flushes it, before makeStore() reads it.
        QFile library(QString::fromStdString((folder() / zand::WorkflowFiles::libraryName).string()));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write("{not json");
    }
    makeStore();
    QWidget window;
    // The window owns the card and is destroyed at the end of the test, before the fixture resets
    // the store that the card refers to.
    auto* card = new AutomationsWidgetView(*store, std::nullopt, &window);
    window.show();
    auto* message = card->findChild<QLabel*>(QStringLiteral("cardMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QString::fromUtf8(AutomationStore::recoveryText));
    // The run is refused here, and the text must still be the recovery notice afterwards rather
    // than a message about that run.
    start(chain({}), true);
    card->refreshNow();
    EXPECT_EQ(message->text(), QString::fromUtf8(AutomationStore::recoveryText));
}

TEST_F(AutomationsCardTest, ButtonsFollowTheStore) {
    AutomationsWidgetView card(*store);
    EXPECT_EQ(card.title(), QStringLiteral("Automations"));
    EXPECT_NE(card.findChild<QLabel*>(QStringLiteral("emptyLibrary")), nullptr);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("cardMessage"))->text(),
              QString::fromUtf8(AutomationStore::initialMessage));

    const auto plain = chain({reviewNode("r", "Look")}, "Plain");
    zand::WorkflowDocument watcher = chain({}, "Watcher");
    // nodes[0] is the start node that chain() put in front; changing its kind turns the manual
    // workflow into one started by an event.
    watcher.nodes[0].data.kind = Kind::event;
    store->save(plain);
    store->save(watcher);
    card.refreshNow();
    // The buttons follow the order of saving: index 0 belongs to "Plain" and index 1 to "Watcher".
    auto runs = buttons(card, "runWorkflow");
    auto simulations = buttons(card, "simulateWorkflow");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0]->isEnabled());
    EXPECT_FALSE(runs[1]->isEnabled()) << "an event workflow is armed, not run by hand";
    EXPECT_TRUE(simulations[1]->isEnabled());
    EXPECT_TRUE(buttons(card, "stopWorkflow").empty());

    // "Plain" halts at its review node, which keeps the store busy for the checks below.
    runs[0]->click();
    pump();
    card.refreshNow();
    ASSERT_TRUE(store->busy());
    // Looked up anew after refreshNow() instead of using `runs`, so the check does not rest on
    // buttons from before the refresh. One active run blocks the buttons of both workflows.
    for (auto* b : buttons(card, "runWorkflow"))
        EXPECT_FALSE(b->isEnabled());
    for (auto* b : buttons(card, "simulateWorkflow"))
        EXPECT_FALSE(b->isEnabled());
    // A review node makes a checkpoint, answered with Continue; an action waiting for consent
    // gives Decision::review instead.
    EXPECT_EQ(card.decision(), AutomationsWidgetView::Decision::checkpoint);
    ASSERT_EQ(buttons(card, "continueWorkflow").size(), 1u);
    ASSERT_EQ(buttons(card, "stopWorkflow").size(), 1u);
    buttons(card, "stopWorkflow")[0]->click();
    pump();
    card.refreshNow();
    EXPECT_FALSE(store->busy());
    // Stopping at a checkpoint records the run as cancelled, not as failed.
    EXPECT_EQ(store->history().back().phase, zand::workflow_phase::cancelled);
    EXPECT_EQ(card.decision(), AutomationsWidgetView::Decision::none);
}

TEST_F(AutomationsCardTest, ShownRunAndDecisionArea) {
    allowBoth();
    const auto first = chain({}, "First");
    const auto second = chain({actionNode("act", "Change it", changeAction())}, "Second");
    store->save(first);
    store->save(second);
    // The simulation leaves one finished run of "First" in the history, for `all` to inspect and
    // for the pinned card to show.
    start(first, true);
    const auto past = store->history().back().id;

    AutomationsWidgetView all(*store);
    AutomationsWidgetView pinned(*store, first.id);
    EXPECT_EQ(pinned.title(), QStringLiteral("First"));
    all.inspect(past);
    start(second);
    // Having the permission does not skip the question: the change action still waits for a
    // decision.
    ASSERT_TRUE(store->actionReview());
    EXPECT_NE(all.shownRun()->id, past) << "the active run wins over the clicked one";
    EXPECT_EQ(all.decision(), AutomationsWidgetView::Decision::review);
    all.refreshNow();
    auto* card = all.findChild<PluginActionReviewView*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->run().id, store->actionReview()->id);
    EXPECT_EQ(pinned.shownRun()->id, past) << "a pinned card never shows another workflow's run";
    EXPECT_EQ(pinned.decision(), AutomationsWidgetView::Decision::none);
    pinned.refreshNow();
    EXPECT_TRUE(pinned.findChildren<QAbstractButton*>(QStringLiteral("recentRun")).isEmpty());

    // Cancelling at the router ends the action; the time passed next lets the store learn of it
    // and close its own run.
    router.cancel(store->actionReview()->id, clock.now());
    pass(std::chrono::milliseconds(200));
    EXPECT_EQ(all.shownRun()->id, past) << "the clicked run is back once nothing runs";

    // A random id matches no saved workflow, as when a pinned one has been deleted.
    AutomationsWidgetView gone(*store, zand::Uuid::random());
    EXPECT_EQ(gone.title(), QStringLiteral("Workflow unavailable"));
}

TEST_F(AutomationsCardTest, ReviewPromptAnswersThroughTheRouter) {
    allowBoth();
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirm" : "decline");
        start(chain({actionNode("act", "Change it", changeAction())}));
        const auto review = store->actionReview();
        ASSERT_TRUE(review);
        // The name lookup is static and shared by all cards, so it is cleared again right after
        // the card is built and cannot reach other tests. The label checked below already holds
        // the looked-up name by then.
        AutomationsWidgetView::setParticipantNames(
            [](const std::string& id) { return QString::fromStdString("Name of " + id); });
        std::unique_ptr<PluginActionReviewView> card(
            AutomationsWidgetView::reviewCard(*store, *review, nullptr));
        AutomationsWidgetView::setParticipantNames(nullptr);
        ASSERT_NE(card, nullptr);
        PluginActionReviewView& prompt = *card;
        EXPECT_EQ(prompt.findChild<QLabel*>(QStringLiteral("reviewProvider"))->text(),
                  QString::fromStdString("Name of " + review->address.plugin));
        prompt
            .findChild<QAbstractButton*>(confirm ? QStringLiteral("confirmAction")
                                                 : QStringLiteral("declineAction"))
            ->click();
        // onExecute is not set, so a confirmed action stays in the running phase until answer()
        // ends it, while a declined one is cancelled without the provider.
        EXPECT_EQ(routerRun(review->id)->update.phase, confirm ? Phase::running : Phase::cancelled);
        if (confirm)
            answer(review->id, Phase::succeeded);
        pass(std::chrono::milliseconds(200));
        EXPECT_FALSE(store->busy());
        // A second answer is refused by the router and shown on the card.
        prompt.findChild<QAbstractButton*>(QStringLiteral("confirmAction"))->click();
        bool shown = false;
        // The refusal is recognised by its orange text; hidden and empty labels do not count,
        // since a label may carry the colour before it has anything to say.
        for (auto* label : prompt.findChildren<QLabel*>())
            shown = shown || (!label->isHidden() && !label->text().isEmpty() &&
                              label->palette().color(QPalette::WindowText) == QColor(0xFF, 0x95, 0x00));
        EXPECT_TRUE(shown);
    }
}

TEST_F(AutomationsCardTest, AWaitingDecisionShowsItsAnswersInTheToolsTabWithoutScrolling) {
    allowBoth();
    // A library long enough to fill the card's list.
    for (int i = 0; i < 4; ++i)
        store->save(chain({reviewNode("r", "Look")}, "Workflow " + std::to_string(i)));
    struct Case {
        const char* name;
        zand::WorkflowDocument document;
        // Object names of the buttons that must be in full view without scrolling.
        std::vector<const char*> answers;
    };
    const std::vector<Case> cases = {
        {"review",
         chain({actionNode("act", "Change it", changeAction())}),
         {"confirmAction", "declineAction"}},
        {"checkpoint", chain({reviewNode("look", "Check the kettle")}), {"continueWorkflow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.document);
        // The two cases pause in different ways: the action waits in the router, the review node
        // in the store.
        ASSERT_TRUE(store->actionReview() || store->checkpoint());
        AutomationsWidgetView card(*store);
        // The card's place in the open panel's tools tab.
        card.resize(kToolsCardSize);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, kyrozand::testing::entryMsLeft()));
        card.refreshNow();
        pump();
        // Direct children only, so that a scroll area nested deeper is not mistaken for the card's
        // own list.
        auto* list = card.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(list, nullptr);
        for (const char* name : c.answers) {
            auto found = buttons(card, name);
            ASSERT_EQ(found.size(), 1u) << name;
            // The card scrolls once its layout has placed the rows.
            const auto place = [&] {
                // The button's rectangle in viewport coordinates. The whole of it must fit: a
                // button 30 high at y 180 would reach past the end of a viewport 200 high and
                // fail.
                return QRect(found[0]->mapTo(list->viewport(), QPoint(0, 0)), found[0]->size());
            };
            // The outcome is not checked here; the place is measured again below, so that a
            // failure reports where the button ended up.
            waitUntil([&] { return list->viewport()->rect().contains(place()); });
            const QRect shown = place();
            EXPECT_TRUE(list->viewport()->rect().contains(shown))
                << name << " at " << shown.y() << " in a list " << list->viewport()->height() << " high";
        }
        // Pictures are saved when the variable names a folder. The case name becomes part of the
        // file name, so it must be usable there.
        if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
            card.grab().save(QString::fromLocal8Bit(folder) +
                             QStringLiteral("/automations-card-%1.png").arg(c.name));
        // The next case needs an idle store, and the run would otherwise wait for its answer.
        store->cancel();
        pass(std::chrono::milliseconds(200));
        ASSERT_FALSE(store->busy());
    }
}

TEST_F(AutomationsCardTest, NoticeStaysUntilDismissed) {
    AutomationsWidgetView card(*store);
    // Handed straight to the store, so the notice needs no permission for a caller.
    store->utility(zand::PluginBusMessage(Operation::execute, zand::Uuid::random(),
                                          zand::PluginActionAddress(AutomationStore::utilitiesID, "notice"),
                                          std::nullopt, std::nullopt,
                                          zand::PluginValues{{"message", text("Hi")}}));
    card.refreshNow();
    ASSERT_EQ(buttons(card, "dismissNotice").size(), 1u);
    // A whole simulated run goes by, and the notice must outlast the messages it brings.
    start(chain({}), true);
    card.refreshNow();
    ASSERT_EQ(buttons(card, "dismissNotice").size(), 1u);
    buttons(card, "dismissNotice")[0]->click();
    // Dismissing clears the notice in the store, not just on this card. No value is left, which
    // differs from a notice with empty text.
    EXPECT_FALSE(store->notice());
}

} // namespace
} // namespace kyrozand::testing
