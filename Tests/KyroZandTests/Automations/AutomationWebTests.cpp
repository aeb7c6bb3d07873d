// The editor page in a real web engine: a probe page that records what it is pushed,
// the confinement to the editor folder, and the shipped editor page driven as a user
// would. The engine starts renderer processes, so these run in a session of their own.

#include "Automations/AutomationTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <QScreen>

#include <algorithm>
#include <csignal>
#include <vector>

#include <unistd.h>

#include "Features/Automations/AutomationEditorView.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "Features/Automations/AutomationWebView.h"
#include "Features/Automations/EditorBridge.h"
#include "Features/Automations/UnsavedEditPrompt.h"
#include "Shell/ShellTestSupport.h"
#include "Support/PeerConnectionProbe.h"
#include "Support/QuitRequest.h"
#include "zand/Json.h"

namespace kyrozand::testing {
namespace {

namespace json = zand::json;

// Drives an editor page inside a real web view against the store of the base fixture. A test calls
// open() once, then acts on the page through run(), looks at it through read() and until(), and
// checks the outcome on the store, the window's card or the dialogs. Page and store answer each
// other asynchronously, so a check on one after acting on the other usually goes through
// waitFor().
class AutomationWebTest : public AutomationFixture {
protected:
    std::unique_ptr<AutomationEditorView> window;
    // Borrowed pointer that the factory in open() fills in. It is null before that and is not
    // cleared when the window is reset, so it may be used only while `window` is alive.
    AutomationWebView* view = nullptr;

    void SetUp() override {
        // An unset variable and an empty one both skip. The check comes before the base SetUp, so
        // a skipped test builds no store. GoogleTest still calls TearDown after a skip, which is
        // why that must cope with a null `window`.
        if (qEnvironmentVariableIsEmpty("KYROZAND_AUTOMATION_WEB_SESSION"))
            GTEST_SKIP() << "needs the web engine's own session (ctest -R automations.web)";
        AutomationFixture::SetUp();
    }
    void TearDown() override {
        // The window goes first because the editor view and the web view were both given a
        // reference to `*store`. The base fixture is torn down only after the events left by the
        // closing have been pumped.
        window.reset();
        pump();
        AutomationFixture::TearDown();
    }

    void open(const QString& folder) {
        // The editor view builds its web view through this factory. The lambda keeps `folder` by
        // value and stores the new view in the fixture, so the checks below can use `view` only
        // because the factory has run by the time the window is shown.
        window = std::make_unique<AutomationEditorView>(
            *store,
            [this, folder](QWidget* parent) {
                view = new AutomationWebView(
                    *store, folder,
                    QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"), parent);
                return view;
            },
            nullptr);
        window->resize(1240, 780);
        window->setStyleSheet(QStringLiteral("background: #1e1e22; color: #eee;"));
        window->show();
        // read() uses the surface without a null check, so a surface that was not created has to
        // be caught here.
        ASSERT_NE(view->surface(), nullptr);
        // Scripts may rely on the page's elements and handlers only once the page has reported
        // through the bridge that it is ready, so open() does not return successfully before that.
        ASSERT_TRUE(waitFor([this] { return view->bridge().ready(); })) << "the page never said it was ready";
    }

    // A web engine's first page can take long on a loaded machine.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
        // The result is handed back rather than asserted, so a caller can also expect false: a
        // short limit with an expected false is how the tests show that something does not happen.
        return kyrozand::testing::waitUntil(condition, milliseconds);
    }

    // Evaluates `script` in the page and returns its value as parsed JSON.
    json::Value read(const QString& script) {
        std::optional<QString> result;
        // The engine answers through a callback, not as a return value. The wait below turns this
        // into a synchronous call, so scripts sent one after another are evaluated in that order.
        view->surface()->evaluate(script, [&result](const QString& text) { result = text; });
        EXPECT_TRUE(waitFor([&result] { return result.has_value(); }));
        // A timeout or an empty answer becomes JSON null. Null equals neither true nor an expected
        // text, so until() keeps polling and a direct comparison fails.
        if (!result || result->isEmpty())
            return nullptr;
        return json::parse(result->toStdString());
    }
    // The comma operator drops the script's own value and returns 0, so a promise or an element
    // never has to be turned into JSON. For example `a = 1` is sent as `(a = 1, 0)`. The script
    // must therefore be one expression, which is why scripts with several statements are wrapped
    // in a function that is called at once.
    void run(const QString& script) { (void)read(QStringLiteral("(") + script + QStringLiteral(", 0)")); }
    // Waits until `script` evaluates to true in the page.
    bool until(const QString& script) {
        // The script is evaluated again on each poll, so it must be free of side effects, and it
        // must yield a real boolean because the result is compared with true.
        return waitFor([&] { return read(script) == true; });
    }

    static QString probeFolder() { return QStringLiteral(ZAND_TEST_FIXTURES "/WorkflowEditorProbe"); }
};

TEST_F(AutomationWebTest, PagePostsMessagesAndReceivesPayloads) {
    open(probeFolder());
    // Becoming ready causes one push, which carries the store's current message.
    ASSERT_TRUE(until(QStringLiteral("window.received.length === 1")));
    EXPECT_EQ(read(QStringLiteral("window.received[0].message")), store->message().toStdString());

    run(QStringLiteral("window.webkit.messageHandlers.zandWorkflow.postMessage({operation: 'new'})"));
    // One 'new' causes two pushes, taking the count from 1 to 3: the first carries the created
    // document under `load`, the second has no `load` key at all.
    ASSERT_TRUE(until(QStringLiteral("window.received.length === 3")));
    ASSERT_EQ(store->documents().size(), 1u);
    EXPECT_EQ(read(QStringLiteral("window.received[1].load.id")), store->documents().front().id.text());
    EXPECT_EQ(read(QStringLiteral("'load' in window.received[2]")), false);

    // A body that is no object reaches nothing.
    run(QStringLiteral("window.webkit.messageHandlers.zandWorkflow.postMessage('new')"));
    // This valid request doubles as a marker for the ignored string before it. Had the string been
    // taken as another 'new', its two pushes would have come first, index 3 would hold a `load`
    // instead of this message, and the store would have a second document.
    run(QStringLiteral("window.webkit.messageHandlers.zandWorkflow.postMessage({operation: 'save'})"));
    ASSERT_TRUE(until(QStringLiteral("window.received.length === 4")));
    EXPECT_EQ(read(QStringLiteral("window.received[3].message")), "No workflow selected.");
    EXPECT_EQ(store->documents().size(), 1u);
}

TEST_F(AutomationWebTest, PageIsConfinedToItsFolder) {
    open(probeFolder());
    // A fetch settles after run() has returned, so both outcomes are collected on the window
    // object and polled for. Either branch of each promise writes a value, so a refusal ends the
    // wait just as a success does.
    run(QStringLiteral("window.fetched = {}"));
    run(QStringLiteral("fetch('probe.js').then(() => window.fetched.inside = 'ok', () => "
                       "window.fetched.inside = 'failed')"));
    run(QStringLiteral("fetch('file:///etc/hostname').then(() => window.fetched.outside = 'ok', () => "
                       "window.fetched.outside = 'failed')"));
    ASSERT_TRUE(
        until(QStringLiteral("window.fetched.inside !== undefined && window.fetched.outside !== undefined")));
    EXPECT_EQ(read(QStringLiteral("window.fetched.inside")), "ok");
    EXPECT_EQ(read(QStringLiteral("window.fetched.outside")), "failed");

    // A relative name that resolves into the page's own folder, a loopback web address and a blank
    // page: even a target beside the page must not replace it.
    for (const char* target : {"other.html", "http://127.0.0.1:9/", "about:blank"}) {
        SCOPED_TRACE(target);
        run(QStringLiteral("location.href = '%1'").arg(QString::fromLatin1(target)));
        // There is no condition to wait for when a navigation should not happen, so events are
        // processed for 700 ms to give a wrong one time to take effect before the location is
        // read.
        QDeadlineTimer settle(700);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(read(QStringLiteral("location.pathname.endsWith('/WorkflowEditorProbe/index.html')")),
                  true);
        // The path alone would also match a page that is still loading. The array shows that the
        // probe's script is running in it.
        EXPECT_TRUE(until(QStringLiteral("Array.isArray(window.received)"))) << "the page is the probe again";
    }
}

// The editor page shares the engine's closed network: from no frame it reaches does
// a peer connection learn a candidate or reach a STUN server or a TURN relay on real
// loopback ports.
TEST_F(AutomationWebTest, NoFrameOfThePageReachesAPeerPortOrLearnsACandidate) {
    open(probeFolder());
    // The shared check sees the page only through these two callbacks, one to evaluate a script
    // and one to wait. The second wraps waitFor() because a default argument is not part of a
    // function's type, so the function itself could not be called with the condition alone.
    expectNoPeerTraffic([this](const QString& script) { return read(script); },
                        [](const std::function<bool()>& condition) { return waitFor(condition); });
}

TEST_F(AutomationWebTest, NewStepsLandOnFreePlacesWithinTheCanvasAndInView) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    // Each click has been handled by the page before the next is sent, so every step is placed
    // with the earlier ones already on the canvas.
    const auto add = [this](int steps) {
        for (int i = 0; i < steps; ++i)
            run(QStringLiteral("document.querySelector('#palette button[data-kind=review]').click()"));
    };
    // A chain, then a step taken out of its middle, one dragged onto the next free
    // place, and more steps after the first.
    add(9);
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 10")));
    // Steps are selected by a pointerdown, not a click. The event bubbles so that a listener on an
    // enclosing element receives it too, and %1 is the step's position in document order.
    const QString pick = QStringLiteral("document.querySelectorAll('.node')[%1].dispatchEvent(new "
                                        "PointerEvent('pointerdown', {bubbles: true, "
                                        "pointerId: 1}))");
    // Removing the step at index 3 takes the count from 10 to 9 and leaves a gap among the placed
    // steps. With the first step selected, six more bring it to 15, so these have to find room
    // between and beside steps that are already there.
    run(pick.arg(3));
    run(QStringLiteral("document.getElementById('delete').click()"));
    run(pick.arg(0));
    add(6);
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 15")));
    // No step covers another, none reaches past the canvas's right edge, and the step
    // added last is in view.
    EXPECT_EQ(read(QStringLiteral(R"((() => {
        const canvas = document.getElementById('canvas');
        const boxes = [...document.querySelectorAll('.node')].map((n) => ({
            l: n.offsetLeft, t: n.offsetTop, r: n.offsetLeft + n.offsetWidth, b: n.offsetTop + n.offsetHeight }));
        const faults = [];
        boxes.forEach((a, i) => {
            if (a.r > canvas.clientWidth) faults.push('step ' + i + ' past the right edge');
            boxes.slice(i + 1).forEach((b, j) => {
                if (a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b) faults.push('steps ' + i + ' and ' + (i + 1 + j) + ' overlap');
            });
        });
        const last = document.querySelector('.node.selected');
        if (!last || last.offsetTop < canvas.scrollTop || last.offsetTop + last.offsetHeight > canvas.scrollTop + canvas.clientHeight)
            faults.push('the new step is out of view');
        return faults;
    })())")),
              json::Value::array());
}

// New steps join the chain where the user works: after the selected step (in between
// when it already leads on), else after the last step. Steps of one title are told
// apart in the lists and on the canvas, and a run of a workflow with a loose step names
// it. The JSON boxes say what is wrong with their text, and nothing runs with it.
TEST_F(AutomationWebTest, NewStepsJoinTheChainAndALooseStepIsNamed) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    const QString add = QStringLiteral("document.querySelector('#palette button[data-kind=%1]').click()");
    const QString pick = QStringLiteral("document.querySelectorAll('.node')[%1].dispatchEvent(new "
                                        "PointerEvent('pointerdown', {bubbles: true, "
                                        "pointerId: 1}))");
    // Nothing selected: after the start; then after the new step; then, with the start
    // selected, between the start and the first action.
    run(add.arg(QStringLiteral("action")));
    // The first added action is selected now, so this one goes after it and gets the number that
    // tells the two apart.
    run(add.arg(QStringLiteral("action")));
    run(pick.arg(0));
    // The start already leads to the first action, so the review is put between them: the start
    // then leads to the review and the review to the action.
    run(add.arg(QStringLiteral("review")));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 4")));
    run(QStringLiteral("document.getElementById('save').click()"));
    ASSERT_TRUE(waitFor([this] {
        return !store->documents().empty() && store->documents().front().nodes.size() == 4;
    })) << store->message().toStdString();
    // A copy, so the walk below does not depend on what the store does with its list.
    const auto saved = store->documents().front();
    std::vector<std::string> path;
    // Follows the "next" output from the first node until a step has no successor. This gives the
    // order in which steps would run, not the order in which they were made: the review was added
    // last but comes second here.
    for (std::optional<std::string> at = saved.nodes.front().id; at; at = saved.next(*at, "next"))
        path.push_back(saved.stepName(*std::find_if(saved.nodes.begin(), saved.nodes.end(),
                                                    [&](const auto& n) { return n.id == *at; })));
    EXPECT_EQ(path, (std::vector<std::string>{"When I run it", "Review", "Action", "Action (2)"}));
    // On the canvas the steps stay in the order they were added, so the review is at index 3
    // although it is second in the chain. The index given to `pick` further down relies on this.
    EXPECT_EQ(read(QStringLiteral("[...document.querySelectorAll('.node .name')].map((n) => n.textContent)")),
              json::parse(R"J(["When I run it","Action","Action (2)","Review"])J"));
    // The text of a select is its options' labels run together: "Nothing", "Action" and "Action
    // (2)". The start and the review itself are not offered as a next step. The review is still
    // selected because it was added last.
    EXPECT_EQ(read(QStringLiteral("[...document.querySelectorAll('#inspector select')].pop().textContent")),
              "NothingActionAction (2)")
        << "the review's next step, told apart";
    // Every control of the inspector has a name.
    EXPECT_EQ(
        read(QStringLiteral("[...document.querySelectorAll('#inspector input, #inspector select')]"
                            ".filter((c) => !c.labels.length && !c.getAttribute('aria-label')).length")),
        0);

    // The review goes, and the first action is left without a way in.
    run(pick.arg(3));
    // Deleting the review also removes the link through it. The start is not joined to the first
    // action in its place, and that is the loose step the run at the end has to name.
    run(QStringLiteral("document.getElementById('delete').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 3")));
    // Text cut off after the colon, so it cannot be parsed at all. The cases further down use text
    // that parses but has the wrong shape.
    run(QStringLiteral("document.getElementById('event').value = '{\"who\": '"));
    // Setting a value from a script fires no event, so the one a user's typing would cause is sent
    // by hand.
    run(QStringLiteral("document.getElementById('event').dispatchEvent(new Event('input'))"));
    EXPECT_TRUE(until(QStringLiteral("!document.getElementById('event-problem').hidden")));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('event-problem').textContent.startsWith("
                                  "'Event values are not valid JSON: ')")),
              true);
    // The count before the faulty attempts. It must be unchanged after them, which shows that no
    // run was recorded.
    const auto runs = store->history().size();
    run(QStringLiteral("document.getElementById('run').click()"));
    // Read at once, without polling: the page checks the boxes and moves the focus within the
    // click handler, which has finished when run() returns.
    EXPECT_EQ(read(QStringLiteral("document.activeElement.id")), "event") << "nothing ran; the box says why";
    run(QStringLiteral("document.getElementById('event').value = '[1]'"));
    // Each box is wrong in its own way: `[1]` is valid JSON but no object, and `{"action1": 2}` is
    // an object whose entry is none. One click on Run must report both.
    run(QStringLiteral("document.getElementById('fixtures').value = '{\"action1\": 2}'"));
    run(QStringLiteral("document.getElementById('run').click()"));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('event-problem').textContent")),
              "Event values must be a JSON object of names and values, for example {\"who\": \"Ada\"}.");
    EXPECT_EQ(read(QStringLiteral("document.getElementById('fixtures-problem').textContent.startsWith("
                                  "'Sample outputs must be a JSON object with an object for each step')")),
              true);
    EXPECT_EQ(store->history().size(), runs);

    run(QStringLiteral("document.getElementById('event').value = '{}'"));
    // An empty box for the sample outputs is accepted, as is an empty object for the event values.
    // With both boxes in order the run now gets as far as the store, which refuses it because of
    // the loose step.
    run(QStringLiteral("document.getElementById('fixtures').value = ''"));
    run(QStringLiteral("document.getElementById('run').click()"));
    const std::string refusal =
        "“Action” is not connected. Connect every step once. Merge points are not supported in this version.";
    EXPECT_TRUE(waitFor([&] { return store->message().toStdString() == refusal; }))
        << store->message().toStdString();
    // Writing the text as JSON gives a quoted and escaped literal that can be put into the script
    // as it stands, whatever quotation marks the text contains.
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('message').textContent === %1")
                          .arg(QString::fromStdString(json::write(refusal)))));
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('event-problem').hidden")));
}

TEST_F(AutomationWebTest, EditorPageBuildsSavesSimulatesRunsAndExportsANoticeWorkflow) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    run(QStringLiteral("document.querySelector('.node').dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    // The start was selected just before, so the action is linked after it. The single edge
    // checked after saving depends on that.
    run(QStringLiteral("document.querySelector('#palette button[data-kind=action]').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 2")));
    // Choosing an action rebuilds the inspector, and the field for the notice's text appears only
    // then. A script's assignment fires no event, so `change` is dispatched for the page to notice
    // the choice.
    run(QStringLiteral(
        "(() => { const s = document.querySelector('#inspector select');"
        " s.value = 'local.kyrozand.utilities/notice'; s.dispatchEvent(new Event('change')); })()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelector('#inspector .binding input') !== null")));
    run(QStringLiteral("(() => { const i = document.querySelector('#inspector .binding input');"
                       " i.value = 'Hello'; i.dispatchEvent(new Event('change')); })()"));
    run(QStringLiteral("document.getElementById('save').click()"));
    ASSERT_TRUE(waitFor([this] {
        return !store->documents().empty() && store->documents().front().nodes.size() == 2;
    })) << store->message().toStdString();
    // These refer into the store's own list and are used only up to the sample outputs below.
    // Later steps change and save the workflow, so they ask the store for its documents again.
    const auto& saved = store->documents().front();
    const auto& notice = saved.nodes[1];
    ASSERT_TRUE(notice.data.address.has_value());
    EXPECT_EQ(notice.data.address->plugin, AutomationStore::utilitiesID);
    EXPECT_EQ(notice.data.address->name, "notice");
    ASSERT_EQ(saved.edges.size(), 1u);

    // Sample outputs are keyed by the step's id, with an object for each step. Here that is
    // `{"<id>": {}}`, which says that the notice returns no values.
    run(QStringLiteral("document.getElementById('fixtures').value = JSON.stringify({%1: {}})")
            .arg(QString::fromStdString(json::write(notice.id))));
    run(QStringLiteral("document.getElementById('simulate').click()"));
    // Simulating leaves an entry in the history with a phase of its own, so it can be told from
    // the real run further down, which ends as completed.
    ASSERT_TRUE(waitFor([this] {
        pump();
        return !store->history().empty() && store->history().back().phase == "simulated";
    })) << store->message().toStdString();
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('runs').textContent.includes('simulated')")));

    // Run for real once Automations may show notices: the action waits for the user's
    // review on the window's card, and the confirmed notice reaches the store.
    zand::PluginCatalogEntry noticeEntry({AutomationStore::utilitiesID, "notice"}, std::nullopt);
    // The entry starts without an action, only as an address to look for. The loop replaces it
    // with the router's exported entry of that address, and the assertion after it fails if none
    // was found. The permission has to be given for that full entry, before the run starts.
    for (const auto& entry : router.exported())
        if (entry.address == noticeEntry.address && entry.action)
            noticeEntry = entry;
    ASSERT_TRUE(noticeEntry.action.has_value());
    router.setAllowed(AutomationStore::automationsID, noticeEntry, true);
    // A checkpoint after the notice: added on the canvas and saved.
    run(QStringLiteral("document.querySelectorAll('.node')[1].dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    // The notice is selected, so the checkpoint is linked after it. The save is complete only when
    // the store has three nodes and two edges.
    run(QStringLiteral("document.querySelector('#palette button[data-kind=review]').click()"));
    run(QStringLiteral("document.getElementById('save').click()"));
    ASSERT_TRUE(waitFor([this] {
        return store->documents().front().nodes.size() == 3 && store->documents().front().edges.size() == 2;
    })) << store->message().toStdString();
    run(QStringLiteral("document.getElementById('run').click()"));
    // Two kinds of card appear in turn. The action's review comes first and is recognised by not
    // being named "checkpoint", so its button can be looked up without mistaking one card for the
    // other.
    ASSERT_TRUE(waitFor([this] {
        pass(std::chrono::milliseconds(100));
        return window->card() != nullptr && window->card()->objectName() != QStringLiteral("checkpoint");
    })) << store->message().toStdString();
    auto* confirm = window->card()->findChild<QAbstractButton*>(QStringLiteral("confirmAction"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    // The checkpoint card follows the review card; "Continue" ends the run.
    ASSERT_TRUE(waitFor([this] {
        pass(std::chrono::milliseconds(100));
        return window->card() != nullptr && window->card()->objectName() == QStringLiteral("checkpoint");
    })) << store->message().toStdString();
    // The notice has already reached the store while the run still waits at the checkpoint:
    // confirming the action carries it out, and continuing only lets the run go on.
    EXPECT_EQ(store->notice(), QStringLiteral("Hello"));
    auto* resume = window->card()->findChild<QAbstractButton*>(QStringLiteral("continueWorkflow"));
    ASSERT_NE(resume, nullptr);
    resume->click();
    ASSERT_TRUE(waitFor([this] {
        pass(std::chrono::milliseconds(100));
        return store->history().back().phase == zand::workflow_phase::completed;
    })) << store->message().toStdString();
    EXPECT_EQ(store->notice(), QStringLiteral("Hello"));
    EXPECT_EQ(window->card(), nullptr);
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('runs').textContent.includes('completed')")));

    // A script exports only shortcut steps: the checkpoint goes, the notice becomes a
    // shortcut, then the dialog the page opens takes a name typed by the user and Return.
    run(QStringLiteral("document.querySelectorAll('.node')[2].dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    // The checkpoint is the third step on the canvas, and the pointerdown before has selected it.
    // Deleting it leaves the start and the notice.
    run(QStringLiteral("document.getElementById('delete').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 2")));
    run(QStringLiteral("document.querySelectorAll('.node')[1].dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    run(QStringLiteral(
        "(() => { const s = document.querySelector('#inspector select');"
        " s.value = 'local.kyrozand.utilities/shortcut'; s.dispatchEvent(new Event('change')); })()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelector('#inspector .binding input') !== null")));
    run(QStringLiteral("(() => { const i = document.querySelector('#inspector .binding input');"
                       " i.value = 'Morning'; i.dispatchEvent(new Event('change')); })()"));
    run(QStringLiteral("document.getElementById('export').click()"));
    QFileDialog* dialog = nullptr;
    // The page's request opens the dialog some time after the click, and the dialog is not handed
    // to the test, so it is looked for among the visible top-level widgets on each poll.
    ASSERT_TRUE(waitFor([&dialog] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(widget); d != nullptr && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Workflow"));
    EXPECT_FALSE(dialog->isModal()) << "the page carries on while the user picks a place";
    // This is the object name of the line edit in Qt's own file dialog, so the lookup works only
    // while the dialog is drawn by Qt and not by the desktop.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("New workflow.sh")) << "the workflow's own name";
    // A full path in the name field decides the folder as well, so the script lands in the test's
    // directory whichever folder the dialog shows.
    const QString target = dir.path() + QStringLiteral("/Greeting.sh");
    name->setText(target);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&target] { return QFileInfo::exists(target); })) << store->message().toStdString();
    EXPECT_EQ(store->message(), QString::fromUtf8(EditorBridge::exportedText));
    // The first quote closes the quoted word before `run`. That word is left open here, and only
    // the command, the shortcut's quoted name and the line end are pinned down.
    EXPECT_TRUE(fileBytes(target.toStdString()).contains("' run 'Morning'\n"))
        << fileBytes(target.toStdString()).toStdString();

    // Pictures are taken only when a folder for them is given. An ordinary run skips this, and no
    // check depends on it.
    const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->screen()
            ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
            .save(QString::fromLocal8Bit(shots) + QStringLiteral("/automation-editor.png"));
}

// An edit the page has not saved is asked about when the window closes and when the
// program quits, and each answer does what it says: Cancel keeps the window (and the
// program), Discard goes on without storing, Save stores the edit and goes on. With
// nothing unsaved, neither asks.
TEST_F(AutomationWebTest, UnsavedEditIsAskedAboutOnCloseAndOnQuit) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    auto* prompt = new UnsavedEditPrompt(*view, *window);
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    ASSERT_EQ(store->documents().size(), 1u);
    const auto storedTitle = [this] { return store->documents().front().title; };

    bool quit = false;
    const auto close = [&] { window->close(); };
    // Quitting only sets a flag, so the test can see whether the request went through without the
    // process ending.
    const auto askToQuit = [&] { QuitRequest::ask([&quit] { quit = true; }); };

    // Nothing unsaved: the window closes and the program quits without a question.
    close();
    // The baseline: without an edit, both ways go through with no question created. The window has
    // to be shown again between them because closing hides it.
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kyrozand::testing::entryMsLeft()));
    askToQuit();
    ASSERT_TRUE(waitFor([&] { return quit; }));
    EXPECT_EQ(prompt->question(), nullptr);

    // `goesOn` tells whether the close or quit happens after the answer, and `stored` whether the
    // new title reaches the store. The cases share one window and one document, so each title
    // contains the case's name and cannot be mistaken for what an earlier case left behind.
    const struct {
        const char* name;
        bool quitting;
        QMessageBox::StandardButton answer;
        bool goesOn;
        bool stored;
    } cases[] = {
        {"close, Cancel", false, QMessageBox::Cancel, false, false},
        {"close, Discard", false, QMessageBox::Discard, true, false},
        {"quit, Cancel", true, QMessageBox::Cancel, false, false},
        {"quit, Discard", true, QMessageBox::Discard, true, false},
        {"close, Save", false, QMessageBox::Save, true, true},
        {"quit, Save", true, QMessageBox::Save, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that closed the window leaves it hidden, and the next one needs it on screen
        // again. After a Cancel or a quit it is still there.
        if (!window->isVisible()) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kyrozand::testing::entryMsLeft()));
        }
        // Taken anew for each case because a Save changes it: the last case starts with the title
        // "Renamed, close, Save" in the store.
        const std::string before = storedTitle();
        const QString title = QStringLiteral("Renamed, ") + QString::fromLatin1(c.name);
        // The `input` event is what makes the title count as an unsaved edit. Without it the page
        // would not notice the change and no question would come.
        run(QStringLiteral("(() => { const t = document.getElementById('title'); t.value = %1;"
                           " t.dispatchEvent(new Event('input')); })()")
                .arg(QString::fromStdString(json::write(title.toStdString()))));
        // Reset before asking, as an earlier case may have left it true.
        quit = false;
        c.quitting ? askToQuit() : close();
        ASSERT_TRUE(
            waitFor([&] { return prompt->question() != nullptr && prompt->question()->isVisible(); }));
        EXPECT_TRUE(window->isVisible()) << "the window waits for the answer";
        EXPECT_TRUE(prompt->question()->text().contains(title)) << prompt->question()->text().toStdString();
        if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty() && c.quitting) {
            spin(800); // only for the picture: the page and the question are drawn
            window->screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                 QStringLiteral("/unsaved-edit.png"));
        }
        prompt->question()->button(c.answer)->click();
        ASSERT_TRUE(waitFor([&] { return prompt->question() == nullptr; }));
        if (c.stored)
            EXPECT_TRUE(waitFor([&] { return storedTitle() == title.toStdString(); })) << storedTitle();
        else
            EXPECT_EQ(storedTitle(), before);
        // A wait for something that should happen gets the full 20 seconds and ends as soon as it
        // does. One for something that should not happen always uses up its whole time, so it is
        // cut to 1.5 seconds and must come back false.
        if (c.quitting)
            EXPECT_EQ(waitFor([&] { return quit; }, c.goesOn ? 20000 : 1500), c.goesOn);
        else
            EXPECT_EQ(waitFor([&] { return !window->isVisible(); }, c.goesOn ? 20000 : 1500), c.goesOn);
    }
    // Saved, the edit is no longer unsaved: quitting asks nothing.
    quit = false;
    askToQuit();
    ASSERT_TRUE(waitFor([&] { return quit; }));
    EXPECT_EQ(prompt->question(), nullptr);
}

// The page's renderer processes now, known by their command line among this process's
// descendants.
std::vector<pid_t> pageRenderers() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    // Lists the numbered directories of /proc and keeps a process if its command line has the
    // renderer switch and its chain of parents leads to this process. Renderers of other programs,
    // or of another test running at the same time, are left out and so are never killed.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        // Names that are no number, such as `self`, are not processes of their own and fail the
        // conversion.
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process can end between the listing and the read. Its file then cannot be opened, and
        // it is passed over rather than treated as an error.
        if (!command.open(QIODevice::ReadOnly) || !command.readAll().contains("--type=renderer"))
            continue;
        // Climbs parent by parent, since a renderer may be started by a helper and not by this
        // process directly. With this process as 100, a helper 200 and a renderer 300, `up` goes
        // 300, 200, 100 and then 300 is recorded. Reaching 1 or below means that the process
        // belongs to someone else.
        for (pid_t up = pid; up > 1;) {
            QFile status(QStringLiteral("/proc/%1/status").arg(up));
            if (!status.open(QIODevice::ReadOnly))
                break;
            const QByteArray text = status.readAll();
            const qsizetype at = text.indexOf("\nPPid:");
            // The match is six characters long, and skipping seven also passes the tab after the
            // colon: from "\nPPid:\t200\n" this leaves "200". The leading line break ties the
            // search to the start of a line. A missing entry gives 0, which ends the climb.
            up = at < 0 ? 0 : QByteArray(text.mid(at + 7).split('\n').front()).trimmed().toInt();
            if (up == self) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// The system ended the page's renderer (out of memory) or it crashed: the page comes
// back by itself and offers the edit it had reported; one that keeps ending is not
// loaded again, and the window says why.
TEST_F(AutomationWebTest, APageWhoseRendererEndedComesBackAndOffersItsEdit) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    auto* prompt = new UnsavedEditPrompt(*view, *window);
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    run(QStringLiteral("(() => { const t = document.getElementById('title'); t.value = 'Kept through an end';"
                       " t.dispatchEvent(new Event('input', {bubbles: true})); })()"));
    // The edit must have arrived at the bridge before the renderer is killed. The bridge lives in
    // this process, so what it holds survives the page, while text known only to the page would be
    // lost.
    ASSERT_TRUE(waitFor([this] {
        return view->bridge().unsavedEdit() && view->bridge().unsavedEdit()->find("Kept through an end") !=
                                                   std::string::npos;
    }));

    // Kept after the kill so that the loop below can tell renderers started later from those
    // already ended.
    std::vector<pid_t> ended = pageRenderers();
    ASSERT_FALSE(ended.empty()) << "no renderer of the page found";
    // SIGKILL cannot be handled, so the renderer has no chance to report or store anything on its
    // way out.
    for (pid_t pid : ended)
        ::kill(pid, SIGKILL);
    // The wait covers a new renderer, the page loading again and the offer being made, so it has
    // three times the usual limit.
    ASSERT_TRUE(waitFor([prompt] { return prompt->restoreQuestion() != nullptr; }, 60000))
        << "the page did not come back with the edit offered";
    EXPECT_TRUE(view->bridge().ready());
    prompt->restoreQuestion()->findChild<QAbstractButton*>(QStringLiteral("restore"))->click();
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('title').value === 'Kept through an end'")));

    // Ended again and again, as fast as it starts: given up on, and said.
    const auto saidWhy = [this] {
        auto* reason = view->findChild<QLabel*>(QStringLiteral("editorUnavailable"));
        // Asked relative to the window: the label counts as visible if nothing between it and the
        // window hides it, whether or not the window itself is on screen.
        return reason != nullptr && reason->isVisibleTo(window.get());
    };
    // The number of rounds is an upper limit. The ending above happened before the loop, so the
    // view may give up sooner, and the loop stops as soon as the reason shows.
    for (int i = 0; i < AutomationWebView::endingsBeforeGivingUp && !saidWhy(); ++i) {
        std::vector<pid_t> next;
        ASSERT_TRUE(waitFor([&] {
            next = pageRenderers();
            // Processes killed in an earlier round are taken out, so that the wait ends only for a
            // renderer that has newly started, or because the view has given up and none will
            // come.
            std::erase_if(next, [&](pid_t pid) { return std::find(ended.begin(), ended.end(), pid) != ended.end(); });
            return !next.empty() || saidWhy();
        }, 60000));
        for (pid_t pid : next)
            ::kill(pid, SIGKILL);
        ended.insert(ended.end(), next.begin(), next.end());
        // Gives the view time to react to this ending before the next round looks for a renderer.
        // The result is ignored because the loop's own condition asks again.
        if (!next.empty())
            (void)waitFor(saidWhy, 2000);
    }
    ASSERT_TRUE(waitFor(saidWhy, 20000));
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("editorUnavailable"))->text().contains(
        QStringLiteral("not loaded again")));
    // The reason takes the page's place: the surface still exists, but it is hidden.
    EXPECT_FALSE(view->surface()->widget()->isVisibleTo(window.get()));
}

// An edit counts from its first key in every text field of the page: typed into a
// step's title or a literal value and not yet left (no Tab, no click elsewhere), it is
// what quitting asks about, and Save stores it.
TEST_F(AutomationWebTest, TextTypedIntoAFieldStillBeingEditedIsAskedAbout) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    auto* prompt = new UnsavedEditPrompt(*view, *window);
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    run(QStringLiteral("document.querySelector('#palette button[data-kind=\"condition\"]').click()"));
    // The condition's inspector: its title, the test's literal value, the expected value.
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('#inspector input').length === 3")));
    // Saved first so that the new workflow and its condition are stored already, and the typed
    // text is the only unsaved change when the question comes.
    run(QStringLiteral("document.getElementById('save').click()"));
    ASSERT_TRUE(waitFor(
        [&] { return store->documents().size() == 1 && store->documents().front().nodes.size() == 2; }));

    const struct {
        const char* name;
        int index;
    } fields[] = {{"step title", 0}, {"literal test value", 1}, {"expected value", 2}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const QString input =
            QStringLiteral("document.querySelectorAll('#inspector input')[%1]").arg(f.index);
        window->activateWindow();
        // The keys below are real key events. They reach the field only if the window is active,
        // the web widget has Qt's focus and the document has its own, so each level is set and
        // waited for in turn.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kyrozand::testing::entryMsLeft()));
        view->surface()->widget()->setFocus();
        ASSERT_TRUE(until(QStringLiteral("document.hasFocus()")));
        run(input + QStringLiteral(".focus()"));
        ASSERT_TRUE(until(input + QStringLiteral(" === document.activeElement")));
        // Gives "typeda", "typedb" and "typedc". Each text differs, so finding it in the stored
        // document proves that this field was saved and not one from an earlier round.
        const QString typed = QStringLiteral("typed%1").arg(QChar(u'a' + f.index));
        // Sent to whichever widget holds the focus, as the web engine may take its keys in an
        // inner widget and not in the one that setFocus() was called on.
        QTest::keyClicks(QApplication::focusWidget(), typed);
        ASSERT_TRUE(until(input + QStringLiteral(".value.endsWith('%1')").arg(typed)));
        // A text field fires `change` only when it is left. The focus staying in the field shows
        // that the edit is known from the typing alone.
        EXPECT_EQ(read(input + QStringLiteral(" === document.activeElement")), true) << "still being edited";

        bool quit = false;
        QuitRequest::ask([&quit] { quit = true; });
        ASSERT_TRUE(
            waitFor([&] { return prompt->question() != nullptr && prompt->question()->isVisible(); }));
        prompt->question()->button(QMessageBox::Save)->click();
        ASSERT_TRUE(waitFor([&] { return quit; }));
        // The whole document is searched as text, so one check serves the title and both values
        // wherever they are stored.
        EXPECT_NE(store->documents().front().toJson().dump().find(typed.toStdString()), std::string::npos)
            << store->documents().front().toJson().dump();
    }
}

// Inside the page, opening another workflow or a new one asks about an unsaved edit in
// the page's own dialog: Cancel (or Escape) keeps the edit and puts the focus back, Discard
// opens the other one without storing, Save stores the edit first. A save the store
// refuses keeps the edit and says why.
TEST_F(AutomationWebTest, UnsavedEditIsAskedAboutBeforeThePageOpensAnotherWorkflow) {
    auto other = zand::WorkflowDocument::blank();
    other.title = "Other";
    // Both workflows are stored before the page opens, so they are in its list from the start and
    // can be addressed by their ids.
    store->save(other);
    auto edited = zand::WorkflowDocument::blank();
    edited.title = "Edited";
    store->save(edited);
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    const QString editedId = QString::fromStdString(edited.id.text());
    const QString otherRow = QStringLiteral("document.querySelector('#documents li[data-id=\"%1\"]')")
                                 .arg(QString::fromStdString(other.id.text()));
    // Looks the document up by id on every call, because its place in the store's list is not
    // relied on. An unknown id gives an empty title.
    const auto titleOf = [this](const zand::Uuid& id) {
        for (const auto& d : store->documents())
            if (d.id == id)
                return d.title;
        return std::string();
    };
    const auto pageTitle = [this] { return read(QStringLiteral("document.getElementById('title').value")); };
    const auto rename = [this](const std::string& title) {
        run(QStringLiteral("(() => { const t = document.getElementById('title'); t.value = %1;"
                           " t.dispatchEvent(new Event('input')); })()")
                .arg(QString::fromStdString(json::write(title))));
    };
    // From here on `open` is a script expression that tells whether the page's dialog is showing.
    // It hides the fixture's method of the same name, which has already been called above.
    const QString open = QStringLiteral("document.getElementById('unsaved').open");

    // Nothing unsaved: the other workflow opens without a question.
    run(QStringLiteral("document.querySelector('#documents li[data-id=\"%1\"]').click()").arg(editedId));
    ASSERT_TRUE(until(QStringLiteral("document.getElementById('title').value === 'Edited'")));
    run(otherRow + QStringLiteral(".click()"));
    ASSERT_TRUE(until(QStringLiteral("document.getElementById('title').value === 'Other'")));
    EXPECT_EQ(read(open), false);

    // The keys below go to the page, as the user's would; Tab moves from New to the rows.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kyrozand::testing::entryMsLeft()));
    view->surface()->widget()->setFocus();
    ASSERT_TRUE(until(QStringLiteral("document.hasFocus()")));
    run(QStringLiteral("document.getElementById('new').focus()"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(until(QStringLiteral("document.activeElement === document.querySelector('#documents li')")));

    enum class Answer { save, discard, cancel, escape };
    const struct {
        const char* name;
        bool toNew;
        Answer answer;
    } cases[] = {
        {"switch, Cancel", false, Answer::cancel},   {"New, Escape", true, Answer::escape},
        {"switch, Discard", false, Answer::discard}, {"New, Discard", true, Answer::discard},
        {"switch, Save", false, Answer::save},       {"New, Save", true, Answer::save},
    };
    // Each case starts from the edited workflow with nothing unsaved: a cancelled one puts the
    // stored title back, a discarded one has dropped the edit, and a saved one has stored it. The
    // click on its row therefore asks nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("document.querySelector('#documents li[data-id=\"%1\"]').click()").arg(editedId));
        ASSERT_TRUE(
            until(QStringLiteral("document.querySelector('#documents li.current') !== null &&"
                                 " document.querySelector('#documents li.current').dataset.id === '%1'")
                      .arg(editedId)));
        const std::string before = titleOf(edited.id);
        const std::string title = std::string("Renamed, ") + c.name;
        rename(title);
        // Counted per case, since a "New" that goes on adds a document to the store and keeps it
        // there for the following cases.
        const std::size_t count = store->documents().size();
        // Asked from the keyboard: the focus on the control that asks, and Return.
        const QString opener = c.toNew ? QStringLiteral("document.getElementById('new')") : otherRow;
        run(opener + QStringLiteral(".focus()"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(until(open));
        EXPECT_EQ(read(QStringLiteral("document.getElementById('unsaved-question').textContent")),
                  "Save the changes to the workflow \u201C" + title + "\u201D?");
        // The dialog opens with the focus on Save, so a user at the keyboard can answer straight
        // away.
        EXPECT_EQ(read(QStringLiteral("document.activeElement.id")), "unsaved-save");
        EXPECT_EQ(titleOf(edited.id), before) << "nothing happens before the answer";
        if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR");
            !shots.isEmpty() && c.answer == Answer::save) {
            spin(800); // only for the picture: the page and its dialog are drawn
            window->screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                 QStringLiteral("/unsaved-edit-page.png"));
        }

        switch (c.answer) {
        case Answer::save:
            run(QStringLiteral("document.getElementById('unsaved-save').click()"));
            break;
        case Answer::discard:
            run(QStringLiteral("document.getElementById('unsaved-discard').click()"));
            break;
        case Answer::cancel:
            run(QStringLiteral("document.getElementById('unsaved-cancel').click()"));
            break;
        case Answer::escape:
            // Sent as a real key, unlike the button clicks above, because closing on Escape is the
            // dialog's own behaviour and no button is involved.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        }
        ASSERT_TRUE(until(QStringLiteral("!") + open));
        if (c.answer == Answer::cancel || c.answer == Answer::escape) {
            EXPECT_EQ(pageTitle(), title) << "the edit stays";
            EXPECT_EQ(titleOf(edited.id), before);
            // The opener differs by case, the New button or the other workflow's row, and the
            // focus must return to the one that was used.
            EXPECT_EQ(read(QStringLiteral("document.activeElement === %1").arg(opener)), true)
                << "the focus is back where it was";
            EXPECT_EQ(store->documents().size(), count);
            rename(before); // back as stored: nothing left to ask about
            continue;
        }
        const std::string next = c.toNew ? "New workflow" : "Other";
        EXPECT_TRUE(waitFor([&] { return pageTitle() == next; })) << pageTitle();
        // Discard applies to the edit, not to the request: a New that is discarded still creates
        // its document, so the count grows by one there too.
        EXPECT_EQ(store->documents().size(), count + (c.toNew ? 1 : 0));
        if (c.answer == Answer::save)
            EXPECT_EQ(titleOf(edited.id), title);
        else
            EXPECT_EQ(titleOf(edited.id), before);
    }

    // A save the store refuses (a workflow needs a name): the edit stays, the reason shows.
    run(QStringLiteral("document.querySelector('#documents li[data-id=\"%1\"]').click()").arg(editedId));
    ASSERT_TRUE(until(
        QStringLiteral("document.querySelector('#documents li.current').dataset.id === '%1'").arg(editedId)));
    const std::string before = titleOf(edited.id);
    // With no name to quote, the question falls back to a wording without one. The empty title is
    // also what makes the store refuse the save.
    rename("");
    run(otherRow + QStringLiteral(".click()"));
    ASSERT_TRUE(until(open));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('unsaved-question').textContent")),
              "Save the changes to this workflow?");
    run(QStringLiteral("document.getElementById('unsaved-save').click()"));
    // The text is polled for because the refusal comes back from the store. Once it shows, the
    // page must still have the edited workflow current, the stored title unchanged and the dialog
    // closed.
    ASSERT_TRUE(
        until(QStringLiteral("document.getElementById('message').textContent === %1")
                  .arg(QString::fromStdString(json::write(std::string(AutomationStore::invalidSize))))));
    EXPECT_EQ(read(QStringLiteral("document.querySelector('#documents li.current').dataset.id")),
              editedId.toStdString());
    EXPECT_EQ(titleOf(edited.id), before);
    EXPECT_EQ(read(open), false);
}

TEST_F(AutomationWebTest, EditorPageArmsAnEventWorkflowThatAPublishStarts) {
    const zand::PluginChannel ping(
        "ping", "Ping", zand::PluginChannel::Kind::event,
        zand::PluginValueSchema({zand::PluginParameter("who", zand::PluginParameter::Kind::string, true)}));
    registerProvider({readAction(), changeAction()}, {ping});
    // The event channel is registered and allowed for Automations before the page opens, so that
    // the page can offer it as a start and the store may subscribe to it.
    router.setAllowed(AutomationStore::automationsID,
                      zand::PluginCatalogEntry({kProvider, "ping"}, std::nullopt, ping), true);
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    // The new workflow's manual start gives way to an event start, then a checkpoint.
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    run(QStringLiteral("document.querySelector('.node').dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    // The selected manual start is removed, and the event step takes its place as the only node.
    // The review added afterwards follows it, which gives the one edge checked after saving.
    run(QStringLiteral("document.getElementById('delete').click()"));
    run(QStringLiteral("document.querySelector('#palette button[data-kind=event]').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 1")));
    // An option's value is the provider's id and the channel's name joined by a slash, the same
    // form as for actions.
    run(QStringLiteral("(() => { const s = document.querySelector('#inspector select');"
                       " s.value = 'com.example.provider/ping'; s.dispatchEvent(new Event('change')); })()"));
    run(QStringLiteral("document.querySelector('#palette button[data-kind=review]').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 2")));
    run(QStringLiteral("document.getElementById('save').click()"));
    ASSERT_TRUE(waitFor([this] {
        return !store->documents().empty() && store->documents().front().nodes.size() == 2 &&
               store->documents().front().edges.size() == 1;
    })) << store->message().toStdString();
    const zand::Uuid id = store->documents().front().id;

    run(QStringLiteral("document.getElementById('arm').click()"));
    // Arming goes from the page to the store and back to the page's label, so the two sides are
    // waited for separately.
    ASSERT_TRUE(waitFor([this, id] { return store->armed().count(id) == 1; }))
        << store->message().toStdString();
    EXPECT_TRUE(
        until(QStringLiteral("document.getElementById('armed').textContent === 'Armed · Watching events'")));
    EXPECT_EQ(store->subscriptions().size(), 1u);

    // Hands the router a publish from the provider itself, with a value for `who`. Nobody presses
    // Run here: the checkpoint card and the history entry with this workflow's id can come only
    // from the event.
    router.receive(zand::PluginBusMessage(Operation::publish, zand::Uuid::random(),
                                          zand::PluginActionAddress(kProvider, "ping"), std::nullopt,
                                          std::nullopt, zand::PluginValues{{"who", text("Ada")}}),
                   kProvider, clock.now());
    ASSERT_TRUE(waitFor([this] {
        pass(std::chrono::milliseconds(100));
        return window->card() != nullptr && window->card()->objectName() == QStringLiteral("checkpoint");
    })) << store->message().toStdString();
    EXPECT_EQ(store->history().back().workflowID, id);
    EXPECT_EQ(presented, 1);
}

// The editor page looks like the program's own windows: every text it shows, placeholders
// and a selected step included, keeps 4.5:1 against what lies beneath it (3:1 only where
// its control is disabled), and every control uses the page's font (the JSON boxes keep a
// fixed-width face, as code is written).
TEST_F(AutomationWebTest, EditorPageTextsKeepTheirContrastAndThePageFont) {
    open(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"));
    run(QStringLiteral("document.getElementById('new').click()"));
    run(QStringLiteral("document.querySelector('#palette button[data-kind=action]').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.querySelectorAll('.node').length === 2")));
    // Selects the action so that the colours of a selected step and the texts of its inspector are
    // measured too.
    run(QStringLiteral("document.querySelectorAll('.node')[1].dispatchEvent(new PointerEvent('pointerdown', "
                       "{bubbles: true, pointerId: 1}))"));
    // A placeholder is examined only while its field is empty.
    run(QStringLiteral("document.getElementById('fixtures').value = ''"));
    // Returns a list of findings, empty when all is well. Backgrounds are blended from the
    // outermost element inwards, starting from the window's colour 30, 30, 34, the #1e1e22 set in
    // open(); a page on another background needs both changed. Text colours with transparency are
    // blended over that before measuring. The ratio is (lighter + 0.05) / (darker + 0.05), so
    // white on black gives 1.05 / 0.05 = 21. Only an element's own text nodes count, so a text is
    // judged where it is drawn and not again for its ancestors. Contents of drawings are left out.
    const QString findings = QStringLiteral(R"JS((() => {
  const rgba = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[ ,\/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat([1]);
  };
  const beneath = (element) => {
    const chain = [];
    for (let e = element; e && e.nodeType === 1; e = e.parentElement) chain.push(e);
    let colour = [30, 30, 34, 1]; // the window behind the page
    for (const e of chain.reverse()) colour = over(rgba(getComputedStyle(e).backgroundColor), colour);
    return colour;
  };
  const luminance = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
    return (x + 0.05) / (y + 0.05);
  };
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const found = [];
  const pageFont = getComputedStyle(document.body).fontFamily;
  for (const e of document.querySelectorAll('body *')) {
    if (!shown(e) || e.closest('svg')) continue;
    const style = getComputedStyle(e);
    if (e.matches('button, input, select') && style.fontFamily !== pageFont)
      found.push(`${e.id || e.tagName}: font ${style.fontFamily}`);
    const ownText = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    const isField = e.matches('input, select, textarea');
    const back = beneath(e);
    const least = e.matches(':disabled') ? 3 : 4.5;
    if (ownText || (isField && e.value)) {
      const r = ratio(over(rgba(style.color), back), back);
      if (r < least) found.push(`${e.id || e.className || e.tagName} "${(e.value || e.textContent).trim().slice(0, 30)}": ${r.toFixed(2)}`);
    }
    if (isField && e.placeholder && !e.value) {
      const r = ratio(over(rgba(getComputedStyle(e, '::placeholder').color), back), back);
      if (r < least) found.push(`${e.id} placeholder: ${r.toFixed(2)}`);
    }
  }
  return found;
})())JS");
    EXPECT_EQ(read(findings), json::parse("[]"));

    // The question about an unsaved edit, drawn over the page.
    run(QStringLiteral("(() => { const t = document.getElementById('title'); t.value = 'Renamed';"
                       " t.dispatchEvent(new Event('input')); })()"));
    // With the title changed, New opens the question instead of a new workflow. The same script
    // then runs again, now with the dialog's texts and buttons among the elements that are shown.
    run(QStringLiteral("document.getElementById('new').click()"));
    ASSERT_TRUE(until(QStringLiteral("document.getElementById('unsaved').open")));
    EXPECT_EQ(read(findings), json::parse("[]"));
}

} // namespace
} // namespace kyrozand::testing
