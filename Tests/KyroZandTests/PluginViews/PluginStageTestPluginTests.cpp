// The plugin stage, the review card and the access settings against the real test
// plugin: its dashboard and panels in the stage, its input back in its log, a stopped
// plugin restarted from its card, and one plugin using another's actions over the bus.

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "EntryDeadline.h"
#include "Modules/ModuleStore.h"
#include "Panel/DashboardView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Plugins/TestPluginStoreFixture.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Plugins/Views/PluginActionSettings.h"
#include "Plugins/Views/PluginControlGrid.h"
#include "Plugins/Views/PluginDiagramView.h"
#include "Plugins/Views/PluginFormsView.h"
#include "Support/ElidedLabel.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceChoices.h"
#include "Workspace/WorkspaceReadService.h"
#include "Workspace/WorkspaceTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using zand::PluginRegisteredAction;
using Effect = zand::PluginRegisteredAction::Effect;

// Redrawn views replace their parts with deleteLater; tests look at the new ones.
void settle() {
    // Events run first, so that waiting signals redraw the views and their old parts get their
    // deleteLater. The second call then removes those parts, because processEvents by itself
    // leaves deletions asked for at this loop level waiting. Swapped or without it, findChild
    // could still return a part that has been replaced.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop in slices of up to 20 ms until the condition holds or the limit has passed.
// The condition is called over and over, and once more after it first came true, so it must bear
// repetition. Conditions that look at widgets call settle() themselves.
template <class Done> bool waitLong(Done done, std::chrono::milliseconds limit = 8s) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked afresh instead of returning false on timeout, so a condition that came true during the
    // last slice still counts.
    return done();
}

// Builds one entry for the "steps" list of a scenario. The raw string opens two objects and the
// trailing braces close both; commas between steps are left to the place that joins them.
std::string snapshotStep(const zand::PluginSnapshot& snapshot) {
    return R"({"message":{"type":"snapshot","snapshot":)" + zand::json::write(snapshot.toJson()) + "}}";
}

// Sample snapshot with one panel of each kind the stage draws differently: plain sections, control
// cards, diagrams and forms. The expectations in the stage test repeat its texts and numbers, so
// change both together.
zand::PluginSnapshot dashboard() {
    // The progress is deliberately not whole: the diagram panel must show 42.9 as "42%", cut and
    // not rounded up to 43.
    zand::PluginSnapshot snapshot("Lights", "All lamps answer", "Dimming the hall", 42.9);
    snapshot.fields = {zand::PluginField("Room", "Hall")};
    snapshot.actions = {zand::PluginAction("go", "Go", true), zand::PluginAction("off", "Off", false)};
    zand::PluginPanel info("info", "Info");
    info.sections = {zand::PluginSection("Hall", "Two lamps")};
    zand::PluginPanel controls("controls", "Controls");
    controls.cards = std::vector<zand::PluginControlCard>{
        zand::PluginControlCard("lamp", "Hall lamp", "Hall", "On", "", std::nullopt, false,
                                {zand::PluginAction("toggle", "Toggle", true)})};
    zand::PluginPanel map("map", "Map");
    // Two diagrams, so that the panel offers a picker. The box of "floor" covers its whole 200 by
    // 100 area, which lets the test check a single pixel; "garden" has no elements and is told
    // apart by its id.
    map.diagrams = std::vector<zand::PluginDiagram>{
        zand::PluginDiagram(
            "floor", "Floor", 200, 100, "The floor",
            {zand::PluginDiagramElement(zand::PluginDiagramElement::Kind::box, 0, 0, 200, 100, "#FF0000")}),
        zand::PluginDiagram("garden", "Garden", 100, 100, "The garden", {})};
    zand::PluginPanel form("form", "Form");
    form.forms = std::vector<zand::PluginForm>{
        zand::PluginForm("temp", "Temperature", "1",
                         PluginRegisteredAction("readTemp", "Read temperature",
                                                zand::PluginValueSchema({zand::PluginParameter(
                                                    "room", zand::PluginParameter::Kind::string, true)}),
                                                zand::PluginValueSchema(), Effect::readOnly, false, 30),
                         {zand::PluginFormInput("room", "Room", zand::PluginFormInput::Style::choice,
                                                zand::PluginValue::string("Hall"),
                                                std::vector<std::string>{"Hall", "Kitchen"})},
                         true)};
    // The order gives the tab indexes that the stage test passes to choose(): info 0, controls 1,
    // map 2, form 3.
    snapshot.panels = std::vector<zand::PluginPanel>{info, controls, map, form};
    return snapshot;
}

// Adds to the store fixture what the stage tests share: installing the test plugin with a
// scenario, finding its log, and looking up widgets by object name.
class PluginStageWithTestPlugin : public TestPluginStoreTest {
protected:
    // Builds a bundle whose plugin plays the given scenario and installs it; nullopt from install
    // means no error. It does not wait for the plugin, so tests follow it with waitLong. A failed
    // ASSERT leaves only this helper, and the test body goes on after it.
    void launch(const std::string& id, const std::string& scenario) {
        TestPluginSetup setup;
        setup.id = id;
        setup.scenario = scenario;
        // The id is part of the bundle's path, so a test can launch several plugins without one
        // bundle landing on another.
        ASSERT_EQ(install(*store, makeTestPluginBundle(fs::path(folder.path().toStdString()) / "bundles" / id,
                                                       setup)),
                  std::nullopt);
    }
    // The name must be the one given as "log" in the plugin's scenario.
    [[nodiscard]] fs::path log(const std::string& name) const { return temporary / name; }
    bool hasSnapshot(const std::string& id) const { return store->snapshots().contains(id); }

    // Searches all descendants, not only direct children, and gives null when none has this type
    // and name. Tests rely on that null to show that a part is absent.
    template <class T> static T* child(QWidget& root, const QString& name) {
        return root.findChild<T*>(name);
    }
};

TEST_F(PluginStageWithTestPlugin, ShowsTheDashboardAndItsPanelsAndSendsInputBack) {
    const std::string id = "com.example.testplugin";
    launch(id, R"({"log":"stage.log","steps":[)" + snapshotStep(dashboard()) + "]}");
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(800, 420), *store);
    stage.resize(800, 420);
    stage.show();
    // The snapshot arrives from another process, so the views have nothing to show before this.
    // The status in the message tells how far the plugin got if the wait runs out.
    ASSERT_TRUE(waitLong([&] { return hasSnapshot(id); })) << store->status(id)->toStdString();
    settle();

    auto* title = child<QLabel>(stage, QStringLiteral("pluginTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), QStringLiteral("Lights"));
    // The first panel holds plain sections: the summary column stands beside it.
    EXPECT_NE(child<QWidget>(stage, QStringLiteral("pluginStatus")), nullptr);

    child<QPushButton>(stage, QStringLiteral("pluginAction:go"))->click();
    auto* gear = child<QToolButton>(stage, QStringLiteral("pluginSettings"));
    ASSERT_TRUE(gear->isEnabled());
    gear->click();
    // The gear was clicked after "go", so once "configure" is in the log the earlier input must be
    // there too. That is why the next check does not wait.
    EXPECT_TRUE(waitLong([&] { return logHas(log("stage.log"), "\"action\":\"configure\""); }));
    EXPECT_TRUE(logHas(log("stage.log"), "\"action\":\"go\""));

    // Looks the picker up on each call and settles afterwards, because changing the panel replaces
    // widgets. Pointers into the old panel must not be used after a call.
    const auto choose = [&](int index) {
        auto* picker = child<QTabBar>(stage, QStringLiteral("panelPicker"));
        ASSERT_NE(picker, nullptr);
        picker->setCurrentIndex(index);
        settle();
    };
    choose(1);
    auto* grid = child<PluginControlGrid>(stage, QStringLiteral("pluginControlGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->tiles().size(), 1u);
    EXPECT_EQ(child<QWidget>(stage, QStringLiteral("pluginStatus")), nullptr)
        << "no side column beside a grid";
    EXPECT_EQ(child<ElidedLabel>(stage, QStringLiteral("pluginGridStatus"))->fullText(),
              QStringLiteral("All lamps answer"));

    choose(2);
    auto* diagram = child<PluginDiagramView>(stage, QStringLiteral("pluginDiagram"));
    ASSERT_NE(diagram, nullptr);
    EXPECT_EQ(diagram->diagram().id, "floor");
    // The snapshot's 42.9 appears here as 42.
    EXPECT_EQ(child<QLabel>(stage, QStringLiteral("diagramProgress"))->text(),
              QStringLiteral("42% \u00B7 Hall"));
    // The first diagram fills its view in red.
    const QImage picture = diagram->grab().toImage();
    // The middle is sampled because a margin around the drawing, should the view's shape differ
    // from the 200 by 100 diagram, would lie at the edges.
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(255, 0, 0));
    auto* diagramPicker = child<QComboBox>(stage, QStringLiteral("diagramPicker"));
    ASSERT_NE(diagramPicker, nullptr);
    EXPECT_EQ(diagramPicker->accessibleName(), QStringLiteral("Diagram view"));
    diagramPicker->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry; setCurrentIndex alone sends just the
    // index change. The signal is emitted by hand to stand for the user's choice.
    Q_EMIT diagramPicker->activated(1);
    settle();
    // Looked up again, since the view found before the choice may have been replaced and deleted
    // by settle().
    diagram = child<PluginDiagramView>(stage, QStringLiteral("pluginDiagram"));
    ASSERT_NE(diagram, nullptr);
    EXPECT_EQ(diagram->diagram().id, "garden");

    choose(3);
    auto* forms = child<PluginFormsView>(stage, QStringLiteral("pluginForms"));
    ASSERT_NE(forms, nullptr);
    EXPECT_EQ(forms->cards().size(), 1u);

    // Back on the map, the garden stays chosen for this panel.
    choose(2);
    EXPECT_EQ(child<PluginDiagramView>(stage, QStringLiteral("pluginDiagram"))->diagram().id, "garden");
}

TEST_F(PluginStageWithTestPlugin, AStoppedPluginIsRestartedFromItsCard) {
    const std::string id = "com.example.testplugin";
    // With no steps to play, the plugin ends right after its start and never sends a snapshot,
    // which leaves the card with a stopped plugin.
    launch(id, R"({"log":"stopped.log","exitAfterSteps":true})");
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
    stage.show();
    // A plugin that is still starting is not ready either, so the status must also differ from the
    // starting text; otherwise the wait could end before the plugin had stopped. Settling in each
    // round lets the card follow the store.
    ASSERT_TRUE(waitLong([&] {
        settle();
        return store->status(id) && !store->isReady(id) &&
               *store->status(id) != QString::fromUtf8(NativePluginStore::starting);
    }));
    settle();
    auto* stopped = child<ElidedLabel>(stage, QStringLiteral("pluginStoppedText"));
    ASSERT_NE(stopped, nullptr);
    // The card must show the store's own status text in full, even where the label shortens it on
    // screen.
    EXPECT_EQ(stopped->fullText(), *store->status(id));
    auto* restart = child<QPushButton>(stage, QStringLiteral("pluginRestart"));
    ASSERT_NE(restart, nullptr);
    restart->click();
    EXPECT_TRUE(waitLong([&] {
        // Each run leaves one line beginning with "pid " in the same log. The first launch gives
        // one and the restart must add the second, so two lines prove that a new process really
        // ran.
        int started = 0;
        for (const auto& line : pluginLog(log("stopped.log")))
            started += line.starts_with("pid ") ? 1 : 0;
        return started == 2;
    }));
}

// Plugin B uses plugin A's actions once the access settings allow it.
class PluginBusThroughTheViews : public PluginStageWithTestPlugin {
protected:
    // Ids of the two plugins: the provider registers the actions, the caller invokes them.
    static constexpr const char* provider = "com.example.provider";
    static constexpr const char* caller = "com.example.caller";
    // The names are twelve hexadecimal digits because the caller's scenario uses them as the last
    // group of a request UUID: a00000000001 gives 00000000-0000-4000-8000-a00000000001. Other
    // names would break that form, and equal ones would give two runs the same id.
    static constexpr const char* readName = "a00000000001";
    static constexpr const char* changeName = "a00000000002";
    static constexpr const char* againName = "a00000000003";

    // Whether the provider was asked to run its action of this name.
    bool executed(const std::string& name) const {
        // Both words must stand in the same line, as the name alone could also occur in another
        // kind of message. False means only "not so far", so a positive check has to be wrapped in
        // waitLong.
        for (const auto& line : pluginLog(log("provider.log")))
            if (line.find("\"execute\"") != std::string::npos &&
                line.find("\"" + name + "\"") != std::string::npos)
                return true;
        return false;
    }

    void SetUp() override {
        PluginStageWithTestPlugin::SetUp();
        // One read-only action and two local changes. The effect decides the path through the
        // test: the first runs at once, the other two wait for a review, one to be confirmed and
        // one to be declined.
        const zand::PluginRegistration registration(
            {PluginRegisteredAction(readName, "Read it", {}, {}, Effect::readOnly, false, 30),
             PluginRegisteredAction(changeName, "Change it", {}, {}, Effect::localChange, false, 30),
             PluginRegisteredAction(againName, "Change again", {}, {}, Effect::localChange, false, 30)},
            {});
        const zand::PluginBusMessage registering(zand::PluginBusMessage::Operation::register_,
                                                 zand::Uuid::random(), std::nullopt, registration);
        // The provider answers every execution at once; the request id is the one it got.
        const zand::Uuid placeholder = zand::Uuid::random();
        // The message type wants a real Uuid, so a random one is put in and later found again in
        // the JSON. Building the message through the type keeps the rest of its form right.
        const zand::PluginBusMessage done(
            zand::PluginBusMessage::Operation::update, placeholder, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, zand::PluginRunUpdate(zand::PluginRunPhase::succeeded, 1, "Done", {}));
        std::string answer = zand::json::write(done.toJson());
        // Swaps the random id for a pattern that the test plugin fills from the incoming message,
        // so each answer carries the id of the execution it belongs to. If the id were not in the
        // text, find would give npos and replace would throw, instead of leaving a wrong id
        // unnoticed.
        answer.replace(answer.find(placeholder.text()), placeholder.text().size(), "{in:/bus/requestID}");
        // The registration is sent once as a step; the answer under "bus:execute" is sent for each
        // execution that arrives.
        launch(provider, R"({"log":"provider.log","steps":[{"message":{"type":"bus","bus":)" +
                             zand::json::write(registering.toJson()) +
                             R"(}}],"on":{"bus:execute":[{"message":{"type":"bus","bus":)" + answer +
                             "}}]}}");

        // The caller invokes the provider's action named like its own dashboard action,
        // with a request id made from that name.
        zand::PluginSnapshot snapshot("Caller", "Ready", "");
        snapshot.actions = {zand::PluginAction(readName, "Read", true),
                            zand::PluginAction(changeName, "Change", true),
                            zand::PluginAction(againName, "Again", true)};
        // Pressing a dashboard action makes the caller send an invoke message. The pressed
        // action's id fills both the end of the request id and the name in the address, so one
        // scenario serves all three actions.
        launch(caller, R"({"log":"caller.log","steps":[)" + snapshotStep(snapshot) +
                           R"(],"on":{"action":[{"message":{"type":"bus","bus":{"operation":"invoke",)"
                           R"("requestID":"00000000-0000-4000-8000-{in:/action}","address":{"plugin":")" +
                           std::string(provider) + R"(","name":"{in:/action}"},"values":{}}}}]}})");
        // The two plugins start independently. Waiting for the caller's snapshot, the ready
        // provider and its three exported actions makes sure that the settings have all three to
        // list when a test begins.
        ASSERT_TRUE(waitLong([&] {
            return hasSnapshot(caller) && store->isReady(provider) &&
                   store->actionRouter().exported().size() >= 3;
        }));
    }
};

TEST_F(PluginBusThroughTheViews, AllowedActionsRunAndChangesWaitForTheCallersReview) {
    // Stays alive to the end of the test, because the same view that grants the access also shows
    // the history checked last.
    PluginActionSettings settings(*store);
    settings.chooseCaller(caller);
    settle();
    auto switches = settings.findChildren<QCheckBox*>(QStringLiteral("accessSwitch"));
    ASSERT_EQ(switches.size(), 3u);
    // The clicks turn on access that starts switched off. Settling waits until after the loop,
    // since a redraw could delete switches that are still in this list.
    for (QCheckBox* toggle : switches)
        toggle->click();
    settle();
    for (const auto& entry : store->actionRouter().exported())
        EXPECT_TRUE(store->actionRouter().allowed(caller, entry)) << entry.address.name;

    // Read-only: executed at once, the caller hears how it ended.
    store->action(caller, readName);
    // The run makes a full circle: the caller's action becomes an invoke, the router sends the
    // provider an execute, the provider answers with an update, and the caller's log receives the
    // phase "succeeded".
    ASSERT_TRUE(waitLong([&] { return executed(readName); }));
    EXPECT_TRUE(waitLong([&] { return logHas(log("caller.log"), "\"phase\":\"succeeded\""); }));

    // A local change waits; the caller's card lays the review over itself.
    NativePluginCards stage(QStringLiteral("d1"), std::string(caller), QSizeF(700, 420), *store);
    stage.resize(700, 420);
    stage.show();
    store->action(caller, changeName);
    PluginActionReviewView* review = nullptr;
    // The review is looked up anew in every round, after settling, so the pointer kept from the
    // last round belongs to a view that still exists.
    ASSERT_TRUE(waitLong([&] {
        settle();
        review = stage.findChild<PluginActionReviewView*>();
        return review != nullptr && review->isVisible();
    }));
    EXPECT_EQ(review->run().address.name, changeName);
    EXPECT_EQ(review->findChild<QLabel*>(QStringLiteral("reviewProvider"))->text(),
              QStringLiteral("Test Plugin"));
    review->findChild<QPushButton*>(QStringLiteral("confirmAction"))->click();
    // Copied right after the click, while the review still exists. Once the confirmed run goes
    // through, the stage removes the view and the pointer must no longer be used.
    const std::string refused =
        review->findChild<QLabel*>(QStringLiteral("reviewError"))->text().toStdString();
    ASSERT_TRUE(waitLong([&] { return executed(changeName); })) << refused;
    EXPECT_TRUE(waitLong([&] {
        settle();
        return stage.findChild<PluginActionReviewView*>() == nullptr;
    }));

    // Declined: it never reaches the provider and the history says "Cancelled".
    store->action(caller, againName);
    // The name is compared as well, so that a review of the run confirmed before cannot be taken
    // for the new one.
    ASSERT_TRUE(waitLong([&] {
        settle();
        review = stage.findChild<PluginActionReviewView*>();
        return review != nullptr && review->run().address.name == againName;
    }));
    review->findChild<QPushButton*>(QStringLiteral("declineAction"))->click();
    settle();
    EXPECT_FALSE(executed(againName));
    // Polled because the settings view learns of the declined run through the event loop and
    // rebuilds its history.
    ASSERT_TRUE(waitLong([&] {
        settle();
        const auto phases = settings.findChildren<QLabel*>(QStringLiteral("historyPhase"));
        return !phases.isEmpty() && phases.front()->text() == QStringLiteral("Cancelled");
    }));
    const auto phases = settings.findChildren<QLabel*>(QStringLiteral("historyPhase"));
    // One entry for each run, newest first: the declined run at 0, the confirmed change at 1 and
    // the read-only run at 2.
    ASSERT_EQ(phases.size(), 3);
    EXPECT_EQ(phases[1]->text(), QStringLiteral("Completed"));
}

// The stage of a plugin whose video is shown, taken away by another tab of the panel
// (the panel's content is rebuilt for "Tray" and "Automations"): the program goes on,
// the plugin hears that its dashboard left the screen, and its last frame is let go.
TEST_F(PluginStageWithTestPlugin, LeavingTheStageWhileItsVideoShowsTellsThePluginAndGoesOn) {
    const std::string id = "com.example.testplugin";
    // A small picture is encoded in memory, so the frames sent by the plugin hold a JPEG that can
    // be decoded. The assertion on save also catches a Qt that cannot write JPEG.
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    zand::PluginSnapshot withVideo("Camera", "Live", "On air");
    withVideo.media = zand::PluginMedia("Door", "Live");
    // A frame each time the plugin hears of its dashboard; the host looks only at those
    // that come while it is shown.
    launch(id, R"({"log":"media.log","features":["dashboard-v1","inline-media-v1"],"heartbeatMs":1000,)"
               R"("steps":[)" +
                   snapshotStep(withVideo) +
                   R"(],"on":{"visibility":[{"message":{"type":"frame","frame":{"jpeg":")" +
                   jpeg.toBase64().toStdString() + R"("}}}]}})");
    // The waits of this test take their limit from entryTimeLeft() and not the default 8 s.
    ASSERT_TRUE(waitLong([&] { return hasSnapshot(id); }, zand::testing::entryTimeLeft()))
        << store->status(id)->toStdString();
    // Gives the last visibility the plugin logged, or nothing if it was never told. An empty
    // optional equals neither true nor false, so waiting for false cannot succeed just because no
    // message came.
    const auto toldVisible = [&] {
        std::optional<bool> last;
        for (const std::string& line : pluginLog(log("media.log")))
            if (line.find("\"type\":\"visibility\"") != std::string::npos)
                last = line.find("\"visible\":true") != std::string::npos;
        return last;
    };

    PanelWidgetProviders widgets;
    // The panel calls this to build its plugin content, and the new widget belongs to the parent
    // it is given. The lambda holds references to the id and the store, so both must outlive the
    // panel.
    widgets.workspace = [&](const QString& displayID, QWidget* parent) -> QWidget* {
        return new NativePluginCards(displayID, id, QSizeF(640, 360), *store, parent);
    };
    // Both rounds use the same running plugin and the same log. The second begins with "not
    // visible" as the last entry, so its wait for true needs a new message and cannot be met by
    // the first round.
    for (const QString& tab : {QStringLiteral("Tray"), QStringLiteral("Automations")}) {
        SCOPED_TRACE(tab.toStdString());
        DashboardView panel(QStringLiteral("Zand"), QStringLiteral("d1"), widgets);
        panel.resize(640, 360);
        panel.show();
        // Needs both sides: the host holds a frame and the plugin has heard that it is visible.
        // Only then does leaving the tab have something to take away.
        ASSERT_TRUE(waitLong([&] { return store->frames().contains(id) && toldVisible() == true; },
                             zand::testing::entryTimeLeft()))
            << "the video never showed";

        panel.setTab(tab);
        EXPECT_EQ(qobject_cast<NativePluginCards*>(panel.contentView()), nullptr);
        // Checked without running events in between, so the frame has to be let go within setTab
        // itself. The message to the plugin crosses to another process and is waited for below.
        EXPECT_FALSE(store->frames().contains(id));
        EXPECT_TRUE(waitLong([&] { return toldVisible() == false; }, zand::testing::entryTimeLeft()))
            << "the plugin was never told that its dashboard left the screen";
        // A missing status turns into an empty text and fails the comparison, instead of reading
        // an empty optional.
        EXPECT_EQ(store->status(id).value_or(QString()).toStdString(), "Running");
    }
}

// A plugin reads the workspace through the built-in read service, joined to the
// store's router as the program joins it.
TEST_F(PluginStageWithTestPlugin, APluginReadsTheWorkspaceThroughTheReadService) {
    StageFixture stage;
    // Both paths lie in the test's temporary folder, which keeps the module list of the user out
    // of the test.
    ModuleStore modules{QString::fromStdString((temporary / "modules-v1.json").string()),
                        QString::fromStdString((temporary / "no-runner").string())};
    WorkspaceNeighbours neighbours;
    // The service gets its list of plugins through this callback. It holds one entry, with the id
    // of the plugin launched below, which the answer must then name.
    neighbours.plugins = [] {
        return std::vector<WorkspacePlugin>{
            plugin(QStringLiteral("com.example.reader"), QStringLiteral("Reader"))};
    };
    // Declared after the modules, the stage and the neighbours, so it is destroyed before them.
    WorkspaceContextService service(modules, stage.stage, neighbours, [] {
        return std::vector<WorkspaceContextService::Screen>{{QStringLiteral("Screen"), QStringLiteral("d1")}};
    });
    // The service is no installed plugin and has no process. Its name and its consumer go into the
    // store's local maps under its participant id, which lets the router's messages for that id
    // reach it.
    service.start(store->actionRouter(), [this](const std::string& id, const QString& name, auto consumer) {
        store->localNames[id] = name;
        store->localConsumers[id] = std::move(consumer);
    });
    zand::PluginSnapshot snapshot("Reader", "Ready", "");
    snapshot.actions = {zand::PluginAction("read_modules", "Read", true)};
    const std::string reader = "com.example.reader";
    // The action's id goes into the address as the name, so "read_modules" must be the name under
    // which the service exports the action. A fixed request id is enough here, as the action is
    // sent only once.
    launch(reader, R"({"log":"reader.log","steps":[)" + snapshotStep(snapshot) +
                       R"(],"on":{"action":[{"message":{"type":"bus","bus":{"operation":"invoke",)"
                       R"("requestID":"00000000-0000-4000-8000-000000000001","address":{"plugin":")" +
                       WorkspaceContextService::participantID +
                       R"(","name":"{in:/action}"},"values":{}}}}]}})");
    ASSERT_TRUE(waitLong([&] { return hasSnapshot(reader); }));
    // Grants the access directly at the router, where the bus test does it through the settings
    // view. It must come before the action, which otherwise would not be allowed to run.
    for (const auto& entry : store->actionRouter().exported())
        if (entry.address.plugin == WorkspaceContextService::participantID)
            store->actionRouter().setAllowed(reader, entry, true);
    store->action(reader, "read_modules");
    ASSERT_TRUE(waitLong([&] { return logHas(log("reader.log"), "Current workspace information"); }));
    EXPECT_TRUE(logHas(log("reader.log"), "com.example.reader"));
}

// Without a manifest icon, the workspace draws the picture of the plugin's snapshot;
// a picture that does not decode leaves the symbol.
TEST(PluginChoiceIcon, FallsBackToTheSnapshotsPicture) {
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The same drawing with good and with bad bytes. The second round shows that the red of the
    // first really comes from the picture and not from the symbol.
    for (const bool decodes : {true, false}) {
        SCOPED_TRACE(decodes ? "PNG" : "not an image");
        WorkspaceChoice choice =
            WorkspaceChoices::plugin(plugin(QStringLiteral("com.example.a"), QStringLiteral("A")));
        choice.iconPNG = decodes ? bytes : QByteArray("not an image");
        QImage canvas(32, 32, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; filled with black, it can turn red only through the
        // drawing.
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        ModulesDashboardView::paintChoiceIcon(painter, choice, QRectF(0, 0, 32, 32));
        // Painting is ended before the canvas is read, so all drawing has reached the image.
        painter.end();
        EXPECT_EQ(canvas.pixelColor(16, 16) == QColor(Qt::red), decodes);
    }
}

} // namespace
} // namespace kyrozand::test

namespace kyrozand::test {
namespace {

// Not a test: installs the test plugin with a dashboard into the data folder of the
// environment, so the program can be looked at with it (run with
// --gtest_also_run_disabled_tests and XDG_DATA_HOME set).
TEST(PluginStageLook, DISABLED_InstallIntoTheDataFolder) {
    QTemporaryDir folder;
    NativePluginStore store(NativePluginStore::defaultDirectory());
    // Set before the installs, because the wait further down needs both plugins to run for real.
    store.setLauncher(std::make_unique<NativePluginLauncher>(store.directory()));
    // The lights offer "Dim", a local change, and answer each run at once.
    const zand::PluginBusMessage registering(
        zand::PluginBusMessage::Operation::register_, zand::Uuid::random(), std::nullopt,
        zand::PluginRegistration(
            {PluginRegisteredAction("dim", "Dim the hall", {}, {}, Effect::localChange, false, 30)}, {}));
    // The same exchange of a random id for the pattern as in the SetUp of
    // PluginBusThroughTheViews.
    const zand::Uuid placeholder = zand::Uuid::random();
    std::string answer = zand::json::write(
        zand::PluginBusMessage(zand::PluginBusMessage::Operation::update, placeholder, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt,
                               zand::PluginRunUpdate(zand::PluginRunPhase::succeeded, 1, "Dimmed", {}))
            .toJson());
    answer.replace(answer.find(placeholder.text()), placeholder.text().size(), "{in:/bus/requestID}");
    // The id keeps its default. The caller's scenario below addresses com.example.testplugin, so
    // that default and the address have to agree.
    TestPluginSetup setup;
    setup.scenario = R"({"log":"look.log","heartbeatMs":2000,"steps":[)" + snapshotStep(dashboard()) +
                     R"(,{"message":{"type":"bus","bus":)" + zand::json::write(registering.toJson()) +
                     R"(}}],"on":{"bus:execute":[{"message":{"type":"bus","bus":)" + answer + "}}]}}";
    ASSERT_EQ(install(store, makeTestPluginBundle(fs::path(folder.path().toStdString()), setup)),
              std::nullopt);
    store.setCompact(setup.id, true);
    // The caller's "Ask" asks the lights to dim.
    zand::PluginSnapshot caller("Caller", "Ready", "Asking the lights");
    caller.actions = {zand::PluginAction("ask", "Ask", true)};
    // The setup is used again; whatever is not set anew here carries over from the lights.
    setup.id = "com.example.caller";
    // The request id comes from the session of the incoming action message and is not written into
    // the scenario as a constant.
    setup.scenario =
        R"({"log":"caller.log","heartbeatMs":2000,"steps":[)" + snapshotStep(caller) +
        R"(],"on":{"action":[{"message":{"type":"bus","bus":{"operation":"invoke",)"
        R"("requestID":"{in:/session}","address":{"plugin":"com.example.testplugin","name":"dim"},)"
        R"("values":{}}}}]}})";
    // A folder of its own, since the bundle of the lights was made directly in the temporary
    // folder.
    ASSERT_EQ(install(store, makeTestPluginBundle(fs::path(folder.path().toStdString()) / "c", setup)),
              std::nullopt);
    // Allowed as a user would allow it in the access settings.
    ASSERT_TRUE(waitLong(
        [&] { return store.isReady("com.example.caller") && !store.actionRouter().exported().empty(); }));
    PluginActionSettings settings(store);
    settings.chooseCaller("com.example.caller");
    // front() is valid only because the wait above ended with a list that was not empty.
    settings.setAllowed(store.actionRouter().exported().front(), true);
    EXPECT_EQ(settings.error(), std::nullopt);
    store.stop();
}

} // namespace
} // namespace kyrozand::test
