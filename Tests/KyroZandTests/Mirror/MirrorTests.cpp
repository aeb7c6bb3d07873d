/*
 * Checks the mirror from camera access down to the pixels on screen. Most tests put a
 * RecordingLayer under a MirrorManager: the manager queues session items on it, nothing happens
 * until runQueue(), and only then do the callbacks report a running or stopped session. Views
 * drive the same manager through their visible count, which decides whether a camera change, a
 * granted access or an error starts any work. The later tests use the real capture module, the
 * frame pipe with its own thread, and a camera where the machine has one.
 */
#include "Features/Mirror/MirrorCameraPreview.h"
#include "Features/Mirror/MirrorFrames.h"
#include "Features/Mirror/MirrorManager.h"
#include "Features/Mirror/MirrorSettingsView.h"
#include "Features/Mirror/MirrorSymbols.h"
#include "Features/Mirror/MirrorView.h"
#include "Panel/PanelSymbols.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"
#include "MirrorFramePipe.h"
#include "QtCaptureLayer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

// Stands for the camera stack: records the session items in the order queued and runs
// them only when the test says so, as the strand would.
class RecordingLayer final : public MirrorCaptureLayer {
public:
    CameraAuthorization status = CameraAuthorization::authorized;
    std::vector<CameraDevice> cameras;
    // Noted at the moment of queueing, so a test can check what was asked for before any of it has
    // run; `queue` holds the work itself.
    std::vector<QString> items;
    std::vector<std::function<void()>> queue;
    // Kept until the test calls it, as the user's answer may come much later. Empty means access
    // was never asked for.
    std::function<void()> accessCompletion;
    bool running = false;
    // Set: readying the camera stack waits until the test runs `prepared`.
    bool holdPrepare = false;
    // Filled only while `holdPrepare` is set; otherwise readiness is reported inside prepare()
    // itself.
    std::function<void()> prepared;

    void prepare(std::function<void()> ready) override {
        if (holdPrepare)
            prepared = std::move(ready);
        else
            ready();
    }
    CameraAuthorization authorizationStatus() override { return status; }
    void requestAccess(std::function<void()> completion) override { accessCompletion = std::move(completion); }
    std::vector<CameraDevice> discoverDevices() override { return cameras; }
    void queueConfigure(const CameraDevice& device, std::function<void()> done) override {
        items.push_back(QStringLiteral("configure ") + device.uniqueID);
        queue.push_back(std::move(done));
    }
    void queueClear(std::function<void()> done) override {
        items.push_back(QStringLiteral("clear"));
        // Clearing also ends the session, so no separate stop item is needed for the manager to
        // hear that it has stopped.
        queue.push_back([this, done] {
            running = false;
            done();
        });
    }
    void queueStart(std::function<void(bool)> reported) override {
        items.push_back(QStringLiteral("start"));
        // Whether the session runs is looked up when the item runs, not when it is queued. A start
        // on a running session reports nothing, and so does a stop on a stopped one.
        queue.push_back([this, reported] {
            if (running)
                return;
            running = true;
            reported(true);
        });
    }
    void queueStop(std::function<void()> reported) override {
        items.push_back(QStringLiteral("stop"));
        queue.push_back([this, reported] {
            if (!running)
                return;
            running = false;
            reported();
        });
    }
    void runQueue() {
        // The queue is emptied before its items run. An item may queue more work, which would
        // otherwise grow the vector under the loop; it waits for the next runQueue() instead.
        auto work = std::exchange(queue, {});
        for (auto& item : work)
            item();
    }
};

CameraDevice camera(const QString& id) {
    return {id, QStringLiteral("Camera ") + id, id.toUtf8()};
}

class MirrorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useTemporaryUserFolders();
        defaults = std::make_unique<UserDefaults>(QDir(dir.path()).filePath(QStringLiteral("defaults.json")));
    }

    // A second call replaces the manager and its layer: references from the first call are dead
    // then, and `layer` points to the new one. Views of the old manager have to be gone before.
    MirrorManager& make(CameraAuthorization status, std::vector<CameraDevice> cameras, bool holdPrepare = false) {
        auto owned = std::make_unique<RecordingLayer>();
        layer = owned.get();
        // The layer is filled in before the manager gets it, so the manager's first look already
        // finds this status and these cameras.
        layer->holdPrepare = holdPrepare;
        layer->status = status;
        layer->cameras = std::move(cameras);
        manager = std::make_unique<MirrorManager>(std::move(owned), *defaults, scheduler, [this] {
            // Time and timers come from the same manual clock, which lets the spacing of rebuilds
            // be tested to the millisecond.
            return std::chrono::steady_clock::time_point(scheduler.now());
        });
        return *manager;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    ManualScheduler scheduler;
    RecordingLayer* layer = nullptr;
    // Declared last and so destroyed first, while the defaults and the scheduler it refers to
    // still exist.
    std::unique_ptr<MirrorManager> manager;
};

TEST_F(MirrorManagerTest, StatusMappingTreatsUnknownAsDenied) {
    EXPECT_EQ(mirrorAuthStatus(CameraAuthorization::notDetermined), MirrorAuthStatus::notDetermined);
    EXPECT_EQ(mirrorAuthStatus(CameraAuthorization::restricted), MirrorAuthStatus::restricted);
    EXPECT_EQ(mirrorAuthStatus(CameraAuthorization::denied), MirrorAuthStatus::denied);
    EXPECT_EQ(mirrorAuthStatus(CameraAuthorization::authorized), MirrorAuthStatus::authorized);
    // The only value without a counterpart of its own: when in doubt the camera counts as off.
    EXPECT_EQ(mirrorAuthStatus(CameraAuthorization::unknown), MirrorAuthStatus::denied);
}

TEST_F(MirrorManagerTest, StartConfiguresThenStartsAndTheSameCameraIsNotQueuedAgain) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a"), camera("b")});
    m.startSession();
    // Both items are queued at once, in this order; the session counts as running only after they
    // have run.
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure a", "start"}));
    layer->runQueue();
    EXPECT_TRUE(m.isSessionRunning());
    // Goes up when a configuration has finished, not when it is queued.
    EXPECT_EQ(m.configurationVersion(), 1);

    // The first camera is already configured: choosing it, or automatic, queues nothing.
    layer->items.clear();
    m.setSelectedCameraID(QStringLiteral("a"));
    // An empty ID means automatic, which resolves to the first camera, here again "a".
    m.setSelectedCameraID(QString());
    EXPECT_TRUE(layer->items.empty());

    m.setSelectedCameraID(QStringLiteral("b"));
    // The session already runs, so the new camera needs a configuration but no second start.
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure b"}));
}

TEST_F(MirrorManagerTest, StoredCameraThatIsGoneUsesTheFirstAndIsKept) {
    defaults->setText(QStringLiteral("mirror.selectedCameraID"), QStringLiteral("gone"));
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a"), camera("b")});
    ASSERT_TRUE(m.activeDevice());
    EXPECT_EQ(m.activeDevice()->uniqueID, QStringLiteral("a"));
    // The fallback to the first camera is not written back, so the chosen camera is used again
    // once it returns.
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("gone"));
    // A value of another type reads as automatic.
    defaults->setNumber(QStringLiteral("mirror.selectedCameraID"), 3);
    // The value changed under a manager that was already built, and the new one is what it
    // reports.
    EXPECT_EQ(m.selectedCameraID(), QString());
}

TEST_F(MirrorManagerTest, LastCameraGoneClearsAndReportsStopped) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    // A mirror has to be showing, or a change of cameras queues nothing.
    m.setVisibleViewCount(1);
    m.startSession();
    layer->runQueue();
    ASSERT_TRUE(m.isSessionRunning());
    layer->items.clear();

    layer->cameras.clear();
    layer->topologyChanged();
    // Nothing to configure and no start without a camera: the clear item only.
    EXPECT_EQ(layer->items, (std::vector<QString>{"clear"}));
    layer->runQueue();
    EXPECT_FALSE(m.isSessionRunning());
    // One for the first configuration, one for the clearing: losing the camera counts as a change
    // of configuration too.
    EXPECT_EQ(m.configurationVersion(), 2);
    EXPECT_FALSE(m.configuredDeviceID());
}

TEST_F(MirrorManagerTest, TopologyChangeWhileNothingShowsOnlyRefreshesTheList) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    layer->cameras.push_back(camera("b"));
    layer->topologyChanged();
    // The list follows even with no mirror on screen; only the session work depends on one.
    EXPECT_EQ(m.devices().size(), 2u);
    EXPECT_TRUE(layer->items.empty());
}

TEST_F(MirrorManagerTest, TopologyChangeWhileShownForcesAFreshConfiguration) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    m.setVisibleViewCount(1);
    m.startSession();
    layer->runQueue();
    layer->items.clear();
    layer->topologyChanged();
    // The camera is the same, and choosing it by hand would queue nothing. After a change of
    // devices it is configured again all the same, followed by a start.
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure a", "start"}));
}

TEST_F(MirrorManagerTest, WithoutAccessNothingIsListedOrQueued) {
    for (CameraAuthorization status :
         {CameraAuthorization::notDetermined, CameraAuthorization::denied, CameraAuthorization::restricted}) {
        MirrorManager& m = make(status, {camera("a")});
        m.refreshDevices();
        m.startSession();
        // A camera is plugged in each time, so the empty list comes from the access status alone.
        EXPECT_TRUE(m.devices().empty());
        EXPECT_TRUE(layer->items.empty());
    }
}

TEST_F(MirrorManagerTest, RequestAccessStartsOnlyWhenAMirrorIsVisible) {
    MirrorManager& m = make(CameraAuthorization::notDetermined, {camera("a")});
    m.requestAccess();
    ASSERT_TRUE(layer->accessCompletion);
    // The completion carries no answer. The manager reads the status again when it is called, so
    // the status has to be set first.
    layer->status = CameraAuthorization::authorized;
    layer->accessCompletion();
    EXPECT_EQ(m.authStatus(), MirrorAuthStatus::authorized);
    EXPECT_EQ(m.devices().size(), 1u);
    EXPECT_TRUE(layer->items.empty());

    // From here on the first manager is gone and `layer` belongs to the new one.
    MirrorManager& shown = make(CameraAuthorization::notDetermined, {camera("a")});
    shown.setVisibleViewCount(1);
    // With a view counted, the same answer leads straight to configuring and starting.
    shown.requestAccess();
    layer->status = CameraAuthorization::authorized;
    layer->accessCompletion();
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure a", "start"}));

    // Already decided: only the status is read again, nothing is asked.
    MirrorManager& decided = make(CameraAuthorization::denied, {});
    decided.requestAccess();
    EXPECT_FALSE(layer->accessCompletion);
    EXPECT_EQ(decided.authStatus(), MirrorAuthStatus::denied);
}

TEST_F(MirrorManagerTest, StopOfAStoppedSessionReportsNothing) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    int changes = 0;
    QObject::connect(&m, &MirrorManager::changed, [&] { ++changes; });
    // The stop item runs on a session that never started, so the layer does not report back and no
    // `changed` is sent.
    m.stopSession();
    layer->runQueue();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(m.isSessionRunning());
}

TEST_F(MirrorManagerTest, RuntimeErrorsRebuildAtMostOnceEveryFiveSeconds) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    m.setVisibleViewCount(1);
    m.startSession();
    layer->runQueue();
    layer->items.clear();

    layer->runtimeError(QStringLiteral("device busy"));
    // The first error has nothing to wait for, but its rebuild goes through the scheduler with no
    // delay, so the clock has to be turned once.
    scheduler.advance(0ms);
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure a", "start"}));
    layer->runQueue();
    layer->items.clear();

    // Errors soon after wait out the rest of the five seconds, as one rebuild.
    scheduler.advance(1000ms);
    // One second after the rebuild, so four seconds remain. The next error, a second later, joins
    // the rebuild already waiting: nothing at 4.9 s, one rebuild at 5.0 s.
    layer->runtimeError(QString());
    scheduler.advance(1000ms);
    layer->runtimeError(QString());
    scheduler.advance(2900ms);
    EXPECT_TRUE(layer->items.empty());
    scheduler.advance(100ms);
    EXPECT_EQ(layer->items, (std::vector<QString>{"configure a", "start"}));
    // The second error left no timer of its own behind.
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST_F(MirrorManagerTest, RuntimeErrorWithNoMirrorShownRebuildsNothing) {
    make(CameraAuthorization::authorized, {camera("a")});
    layer->runtimeError(QStringLiteral("gone"));
    // Longer than the five seconds, so a rebuild that was merely postponed would have shown up.
    scheduler.advance(10s);
    EXPECT_TRUE(layer->items.empty());
}

TEST_F(MirrorManagerTest, ViewCountsItselfInAndOutOnce) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    {
        QWidget panel;
        panel.resize(800, 225);
        auto* first = new MirrorView(m, &panel);
        auto* second = new MirrorView(m, &panel);
        first->setGeometry(0, 0, 400, 225);
        second->setGeometry(400, 0, 400, 225);
        // Showing the parent shows both views; each counts itself in, and the session is queued.
        panel.show();
        EXPECT_EQ(m.visibleViewCount(), 2);
        layer->runQueue();
        EXPECT_TRUE(m.isSessionRunning());
        first->hide();
        // Hiding a hidden view is not counted again, or the count would drop to 0 and stop the
        // session under the second view.
        first->hide();
        EXPECT_EQ(m.visibleViewCount(), 1);
        layer->runQueue();
        EXPECT_TRUE(m.isSessionRunning());
        // Whatever holds the view may drop it without hiding it first (a parent that
        // is not a window goes without hiding its children).
        QObject::connect(second, &QObject::destroyed, [&m] {
            // Not told from the view's destructor: the manager hears it on its next turn.
            EXPECT_EQ(m.visibleViewCount(), 1);
        });
        delete second;
    }
    // Delivers the posted message by which the deleted view counts itself out. It goes to the
    // manager, which lives outside the block and so is still there.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m.visibleViewCount(), 0);
    layer->runQueue();
    EXPECT_FALSE(m.isSessionRunning());
}

// One row holds what the layer answers, then the part and the texts that have to appear for it.
struct ViewCase {
    CameraAuthorization status;
    int cameras;
    MirrorView::Part part;
    const char* title;
    const char* message;
    const char* button; // empty: none
};

TEST_F(MirrorManagerTest, ViewShowsThePartOfEachState) {
    // A camera is present in the denied row: missing access is shown before the cameras are
    // considered. Restricted reads the same as denied.
    const ViewCase cases[] = {
        {CameraAuthorization::notDetermined, 1, MirrorView::Part::permissionPrompt, "Camera access needed",
         "KyroZand uses the camera only to show this mirror.", "Enable Camera"},
        {CameraAuthorization::denied, 1, MirrorView::Part::denied, "Camera access is off",
         "Allow camera access for KyroZand to use the mirror.", ""},
        {CameraAuthorization::restricted, 0, MirrorView::Part::denied, "Camera access is off",
         "Allow camera access for KyroZand to use the mirror.", ""},
        {CameraAuthorization::authorized, 0, MirrorView::Part::noCamera, "No camera found", "Connect a webcam.", ""},
    };
    for (const ViewCase& c : cases) {
        std::vector<CameraDevice> cameras;
        for (int i = 0; i < c.cameras; ++i)
            cameras.push_back(camera(QString::number(i)));
        MirrorManager& m = make(c.status, cameras);
        // Ends with each round, before the next make() destroys the manager it refers to.
        MirrorView view(m);
        view.resize(400, 225);
        view.show();
        SCOPED_TRACE(c.title);
        EXPECT_EQ(view.shownPart(), c.part);
        EXPECT_TRUE(view.statusPane()->isVisible());
        EXPECT_FALSE(view.preview()->isVisible());
        EXPECT_EQ(view.statusPane()->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.statusPane()->message(), QString::fromUtf8(c.message));
        // Looks at the first character, so an empty text stands for a pane without its button.
        EXPECT_EQ(view.statusPane()->button()->isVisible(), *c.button != 0);
        if (*c.button != 0) {
            EXPECT_EQ(view.statusPane()->button()->text(), QString::fromUtf8(c.button));
        }
    }
}

// Readying the camera stack can take seconds; the mirror is on screen meanwhile, as the
// black preview area with its spinner, and finds its state when the stack is ready.
TEST_F(MirrorManagerTest, UntilTheCameraStackIsReadyTheMirrorWaitsInItsPreviewArea) {
    struct Case {
        CameraAuthorization status;
        int cameras;
        MirrorView::Part part;
        // What has to be queued once the stack is ready, with no further call from the test.
        std::vector<QString> items;
    };
    const Case cases[] = {
        {CameraAuthorization::authorized, 1, MirrorView::Part::preview, {"configure 0", "start"}},
        {CameraAuthorization::authorized, 0, MirrorView::Part::noCamera, {}},
        {CameraAuthorization::denied, 1, MirrorView::Part::denied, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part == MirrorView::Part::preview ? "camera" : c.cameras == 0 ? "no camera" : "denied");
        std::vector<CameraDevice> cameras;
        for (int i = 0; i < c.cameras; ++i)
            cameras.push_back(camera(QString::number(i)));
        // The last argument holds the stack back; `prepared` then releases it further down.
        MirrorManager& m = make(c.status, cameras, true);
        MirrorView view(m);
        view.resize(400, 225);
        view.show();
        EXPECT_FALSE(m.isReady());
        EXPECT_EQ(view.shownPart(), MirrorView::Part::preview);
        EXPECT_TRUE(view.preview()->isVisible());
        EXPECT_TRUE(view.preview()->showsSpinner());
        EXPECT_FALSE(view.statusPane()->isVisible());
        // Nothing is asked of the stack before it is ready.
        m.refreshDevices();
        // Asking too early queues nothing, but the view has already been counted, and that is what
        // starts the session later.
        m.startSession();
        EXPECT_TRUE(m.devices().empty());
        EXPECT_TRUE(layer->items.empty());
        EXPECT_EQ(m.visibleViewCount(), 1);

        ASSERT_TRUE(layer->prepared);
        // Runs the held callback. The manager now reads status and cameras, and since a view is
        // showing it starts the session by itself if it can.
        layer->prepared();
        EXPECT_TRUE(m.isReady());
        EXPECT_EQ(view.shownPart(), c.part);
        EXPECT_EQ(view.statusPane()->isVisible(), c.part != MirrorView::Part::preview);
        EXPECT_EQ(layer->items, c.items);
        layer->runQueue();
        EXPECT_EQ(m.isSessionRunning(), c.part == MirrorView::Part::preview);
        // The spinner follows the session alone, so it is still set when there is no camera, where
        // the status pane is shown instead.
        EXPECT_EQ(view.preview()->showsSpinner(), !m.isSessionRunning());
    }
}

TEST_F(MirrorManagerTest, PreviewControlsFollowTheCamerasAndTheFlip) {
    MirrorManager& m = make(CameraAuthorization::authorized, {camera("a")});
    MirrorView view(m);
    view.resize(400, 225);
    view.show();
    EXPECT_EQ(view.shownPart(), MirrorView::Part::preview);
    EXPECT_TRUE(view.flipButton()->isVisible());
    // With a single camera there is nothing to pick.
    EXPECT_FALSE(view.cameraPicker()->isVisible());
    // The session is queued but has not run yet.
    EXPECT_TRUE(view.preview()->showsSpinner());
    layer->runQueue();
    EXPECT_FALSE(view.preview()->showsSpinner());

    // The tip names what a click would do, not the present state, so it turns round with each
    // flip.
    EXPECT_EQ(view.flipButton()->toolTip(), QStringLiteral("Show unmirrored"));
    view.flipButton()->click();
    EXPECT_FALSE(m.isMirrored());
    // Written to the defaults by the click itself.
    EXPECT_EQ(defaults->boolean(QStringLiteral("mirror.isMirrored")), false);
    EXPECT_EQ(view.flipButton()->toolTip(), QStringLiteral("Show mirrored"));
    EXPECT_FALSE(view.preview()->isMirrored());

    layer->cameras.push_back(camera("b"));
    // The view is already showing and gains the picker without being opened again.
    layer->topologyChanged();
    EXPECT_TRUE(view.cameraPicker()->isVisible());
}

// No camera nodes on this machine: the real layer answers "authorized" with no camera.
bool hasCameraNodes() {
    // Camera nodes are device files, which QDir lists only when QDir::System is asked for.
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
}

// The capture layer as the program gets it: from the capture module of the build,
// loaded on first use.
std::unique_ptr<MirrorCaptureLayer> realCaptureLayer() {
    // The module is taken from the build tree, so the test runs the code just built and not an
    // installed copy.
    return MirrorManager::loadCaptureLayer(QStringLiteral(KYROZAND_BUILD_DIR) +
                                           QStringLiteral("/lib/kyrozand/libkyrozand_mirror_capture.so"));
}

TEST_F(MirrorManagerTest, RealLayerWithoutCamerasShowsNoCameraAndThePaneKeepsTheStoredChoice) {
    if (hasCameraNodes())
        GTEST_SKIP() << "this machine has cameras";
    defaults->setText(QStringLiteral("mirror.selectedCameraID"), QStringLiteral("abc"));
    MirrorManager m(realCaptureLayer(), *defaults, scheduler, [] { return std::chrono::steady_clock::now(); });

    MirrorView view(m);
    view.resize(400, 225);
    view.show();
    // The first state is there before the backend has loaded, which it does on the
    // strand; then the mirror finds that there is no camera.
    EXPECT_EQ(view.shownPart(), MirrorView::Part::preview);
    EXPECT_TRUE(view.preview()->showsSpinner());
    // Readiness comes from another thread, so the event loop has to turn here; the manual
    // scheduler plays no part.
    ASSERT_TRUE(testing::waitUntil([&] { return m.isReady(); }));
    EXPECT_EQ(view.shownPart(), MirrorView::Part::noCamera);
    EXPECT_EQ(view.statusPane()->message(), QStringLiteral("Connect a webcam."));
    EXPECT_FALSE(view.statusPane()->button()->isVisible());

    MirrorSettingsView pane(m);
    pane.show();
    QComboBox* picker = pane.cameraPicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Automatic"));
    // The stored "abc" matches no camera, yet it gets an entry of its own so that the pane does
    // not seem to say automatic.
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Last selected camera (disconnected)"));
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_FALSE(pane.accessSection()->isVisible());
    // Filling the pane wrote nothing.
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("abc"));

    // setCurrentIndex does not send `activated`, which Qt keeps for choices by the user, so the
    // signal is sent by hand.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(defaults->text(QStringLiteral("mirror.selectedCameraID")), QString());
    // With the stored choice gone, the entry for the disconnected camera goes too.
    EXPECT_EQ(picker->count(), 1);

    pane.flipToggle()->click();
    EXPECT_EQ(defaults->boolean(QStringLiteral("mirror.isMirrored")), false);
}

// GStreamer's first start in a home without its plugin registry builds the registry,
// for seconds on a busy machine. Here its plugin scanner is held until the test lets it
// go: meanwhile the mirror is on screen in its waiting preview area and the main thread
// goes on drawing and taking input; the mirror finds its state once the build is done.
// Runs in an entry of its own (mirror.slow-registry), since GStreamer starts once in a
// process.
TEST_F(MirrorManagerTest, WhileTheMediaRegistryIsBuiltTheMirrorWaitsAndTheProgramAnswers) {
    const QString realScanner = qEnvironmentVariable("KYROZAND_REAL_SCANNER");
    if (realScanner.isEmpty())
        GTEST_SKIP() << "starts GStreamer with a held scanner in a process of its own (ctest -R mirror.slow)";
    if (!QFileInfo(realScanner).isExecutable())
        GTEST_SKIP() << "no GStreamer plugin scanner at " << realScanner.toStdString();
    const QString started = dir.filePath(QStringLiteral("scanner-started"));
    const QString release = dir.filePath(QStringLiteral("scanner-release"));
    // These have to be set before the layer below is made: GStreamer reads them when it starts,
    // and it starts only once in a process.
    qputenv("GST_REGISTRY_1_0", QFile::encodeName(dir.filePath(QStringLiteral("registry.bin"))));
    qputenv("GST_PLUGIN_SCANNER_1_0", ZAND_TEST_FIXTURES "/mirror/held-plugin-scanner");
    qputenv("KYROZAND_SCANNER_STARTED", QFile::encodeName(started));
    qputenv("KYROZAND_SCANNER_RELEASE", QFile::encodeName(release));

    MirrorManager m(realCaptureLayer(), *defaults, scheduler, [] { return std::chrono::steady_clock::now(); });
    MirrorView view(m);
    view.resize(400, 225);
    view.show();
    EXPECT_EQ(view.shownPart(), MirrorView::Part::preview);
    EXPECT_TRUE(view.preview()->showsSpinner());

    // Let go however the test ends (before the layer goes, which waits for its strand).
    struct Release {
        QString path;
        // Opening for writing creates the file, which is the signal; the temporary QFile closes it
        // again at once.
        ~Release() { QFile(path).open(QIODevice::WriteOnly); }
    } letGo{release};

    // The build has begun and is held; the window is drawn and takes a key meanwhile.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(started); }));
    // windowHandle() stays null until the native window exists, so it is checked before
    // isExposed().
    ASSERT_TRUE(testing::waitUntil(
        [&] { return view.windowHandle() != nullptr && view.windowHandle()->isExposed(); }));
    bool keyTaken = false;
    struct KeyWatch final : QObject {
        bool& taken;
        explicit KeyWatch(bool& t) : taken(t) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                taken = true;
            // Only watches: false lets the key go on to the view as usual.
            return false;
        }
    } watch{keyTaken};
    view.installEventFilter(&watch);
    // A posted event is delivered only when the main thread's event loop turns, so its arrival
    // shows that the build does not block that thread. The queue takes ownership of the event.
    QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    ASSERT_TRUE(testing::waitUntil([&] { return keyTaken; }));
    view.removeEventFilter(&watch);
    // Checked after the key arrived: the stack is still held, so the key really was handled during
    // the build.
    EXPECT_FALSE(m.isReady());
    EXPECT_EQ(view.shownPart(), MirrorView::Part::preview);
    EXPECT_TRUE(view.preview()->showsSpinner());

    // Lets the build finish now; `letGo` covers the ways out before this line.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(testing::waitUntil([&] { return m.isReady(); }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("registry.bin"))));
    // With a camera present the part shown depends on the machine, so it is checked only without
    // one.
    if (!hasCameraNodes()) {
        EXPECT_EQ(view.shownPart(), MirrorView::Part::noCamera);
    }
}

// The frame pipe belongs to the capture layer, as the real one's does: the manager must
// let go of it before the layer goes, or the previews' source is touched after it was
// freed.
TEST_F(MirrorManagerTest, TheFramePipeIsReleasedBeforeTheLayerThatOwnsItGoes) {
    class PipeLayer final : public MirrorCaptureLayer {
    public:
        class Pipe final : public MirrorFrameSource {
        public:
            void setTarget(const MirrorFrameTarget&) override {}
            Frame newest() override { return {}; }
        };
        explicit PipeLayer(std::optional<bool>& pipeInUseAtLayerEnd) : pipeInUseAtLayerEnd_(pipeInUseAtLayerEnd) {}
        // The destructor's body runs before its members are destroyed, so `pipe_` can still be
        // asked here. A callback that is still set means someone holds on to the pipe.
        ~PipeLayer() override { pipeInUseAtLayerEnd_ = static_cast<bool>(pipe_.frameReady); }
        CameraAuthorization authorizationStatus() override { return CameraAuthorization::denied; }
        void requestAccess(std::function<void()>) override {}
        std::vector<CameraDevice> discoverDevices() override { return {}; }
        void queueConfigure(const CameraDevice&, std::function<void()>) override {}
        void queueClear(std::function<void()>) override {}
        void queueStart(std::function<void(bool)>) override {}
        void queueStop(std::function<void()>) override {}
        MirrorFrameSource* frameSource() override { return &pipe_; }

    private:
        Pipe pipe_;
        // Refers to a variable of the test, since the layer itself is gone when the answer is
        // read.
        std::optional<bool>& pipeInUseAtLayerEnd_;
    };

    // Three answers: empty if the layer never ended, true if the pipe was still in use then, false
    // if it had been released.
    std::optional<bool> pipeInUseAtLayerEnd;
    {
        MirrorManager m(std::make_unique<PipeLayer>(pipeInUseAtLayerEnd), *defaults, scheduler,
                        [] { return std::chrono::steady_clock::now(); });
        // The manager did take the pipe; without this the "not in use" below would prove nothing.
        ASSERT_NE(m.frames(), nullptr);
    }
    ASSERT_TRUE(pipeInUseAtLayerEnd.has_value());
    EXPECT_FALSE(*pipeInUseAtLayerEnd);
}

TEST(MirrorNodes, AccessToCameraNodes) {
    QTemporaryDir dev;
    // No camera at all is not a refusal: the mirror then says that no camera was found, not that
    // access is off.
    EXPECT_EQ(cameraNodeAuthorization(dev.path()), CameraAuthorization::authorized);
    QFile node(QDir(dev.path()).filePath(QStringLiteral("video0")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_EQ(cameraNodeAuthorization(dev.path()), CameraAuthorization::authorized);
    // Root may open a file whatever its permissions say, so the refusal can be tested only as
    // another user.
    if (::geteuid() != 0) {
        node.setPermissions({});
        EXPECT_EQ(cameraNodeAuthorization(dev.path()), CameraAuthorization::denied);
    }

    QTemporaryDir byId;
    // The name is found by following the links in the folder back to the node; the node's own
    // permissions do not matter for that.
    ASSERT_TRUE(QFile::link(node.fileName(), QDir(byId.path()).filePath(QStringLiteral("usb-Maker_Cam-video-index0"))));
    EXPECT_EQ(cameraByIdName(node.fileName(), byId.path()), QStringLiteral("usb-Maker_Cam-video-index0"));
    // No link leads to video9, so the name is empty.
    EXPECT_EQ(cameraByIdName(QDir(dev.path()).filePath(QStringLiteral("video9")), byId.path()), QString());
}

// A frame whose left half is red and right half blue, with a 10 % band of green at the
// top and bottom (cut away when a 4:3 picture fills a 16:9 area).
QVideoFrame testFrame(QSize size) {
    // Each pixel is written as one 32-bit number 0xAARRGGBB, which on a little-endian machine lies
    // in memory as B, G, R, A.
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < size.height(); ++y) {
        // Steps by bytesPerLine, since a line may be padded beyond width × 4 bytes. The pointer is
        // valid only between map and unmap.
        auto* line = reinterpret_cast<quint32*>(frame.bits(0) + y * frame.bytesPerLine(0));
        const bool band = y < size.height() / 10 || y >= size.height() - size.height() / 10;
        for (int x = 0; x < size.width(); ++x)
            line[x] = band ? 0xFF00FF00u : (x < size.width() / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    }
    frame.unmap();
    return frame;
}

QColor pixel(const QImage& image, double fx, double fy) {
    // Positions are fractions from 0 to 1, so they hold whatever the screen's scale makes of the
    // grabbed size. In an image 320 wide, 0.9 gives column 287.
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

bool near(const QColor& a, const QColor& b) {
    // Each channel may be up to 39 off, which leaves room for scaling and colour conversion and
    // still keeps red, green, blue and black apart.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

TEST(MirrorPreview, FramesFillTheAreaFlippedWhileMirrored) {
    QThread strand;
    // The pipe works on this thread, so the block below ends the preview, the frames and the pipe
    // before the thread is stopped.
    strand.start();
    {
        MirrorFramePipe pipe(&strand);
        pipe.makeSink();
        MirrorFrames frames(&pipe);
        MirrorCameraPreview preview(&frames);
        preview.resize(320, 180);
        preview.show();
        ASSERT_TRUE(testing::waitUntil([&] { return preview.isVisible(); }));
        // Nothing yet: black, with the spinner until the session runs.
        const QImage empty = preview.grab().toImage();
        EXPECT_TRUE(near(pixel(empty, 0.15, 0.5), Qt::black));
        EXPECT_TRUE(preview.showsSpinner());

        bool arrived = false;
        // Connected before the frame is handed in, so the signal cannot be missed.
        QObject::connect(&frames, &MirrorFrames::frameReady, [&] { arrived = true; });
        pipe.videoSink()->setVideoFrame(testFrame({640, 480}));
        ASSERT_TRUE(testing::waitUntil([&] { return arrived; }));
        testing::spin(20);
        preview.setSessionRunning(true);

        const QImage mirrored = preview.grab().toImage();
        // Red is the left half of the frame and appears on the right: the picture is flipped from
        // the start, without a call to setMirrored.
        EXPECT_TRUE(near(pixel(mirrored, 0.9, 0.5), Qt::red)) << pixel(mirrored, 0.9, 0.5).name().toStdString();
        EXPECT_TRUE(near(pixel(mirrored, 0.1, 0.5), Qt::blue));
        // 4:3 in 16:9 is cut at the top and the bottom: the green bands are gone.
        EXPECT_FALSE(near(pixel(mirrored, 0.25, 0.02), Qt::green));
        // Filling 16:9 from 640×480 keeps 360 lines and cuts 60 at each end; the green bands are
        // only 48 lines high.
        EXPECT_FALSE(near(pixel(mirrored, 0.25, 0.98), Qt::green));

        // No new frame is sent: the one already shown is drawn again the other way round.
        preview.setMirrored(false);
        const QImage plain = preview.grab().toImage();
        EXPECT_TRUE(near(pixel(plain, 0.1, 0.5), Qt::red));
        EXPECT_TRUE(near(pixel(plain, 0.9, 0.5), Qt::blue));
    }
    // A QThread must not be destroyed while it runs, so the end is asked for and then waited for.
    strand.quit();
    strand.wait();
}

TEST(MirrorPreview, FramesWithoutPixelsAreSkipped) {
    EXPECT_TRUE(prepareMirrorFrame(QImage(), {{100, 50}}).isNull());
    // Even a single pixel is brought to the full target size.
    EXPECT_EQ(prepareMirrorFrame(QImage(1, 1, QImage::Format_RGB32), {{100, 50}}).size(), QSize(100, 50));
    // 21:9 into 16:9: the sides are cut, the height kept.
    const QRectF part = mirrorFillSourceRect({2100, 900}, {1600, 900});
    // The height fits exactly, so 1600 of the 2100 columns are kept and the cut is shared by both
    // sides: (2100 - 1600) / 2 = 250.
    EXPECT_DOUBLE_EQ(part.height(), 900);
    EXPECT_DOUBLE_EQ(part.width(), 1600);
    EXPECT_DOUBLE_EQ(part.left(), 250);

    MirrorFramePipe pipe;
    pipe.makeSink();
    MirrorFrames frames(&pipe);
    bool arrived = false;
    QObject::connect(&frames, &MirrorFrames::frameReady, [&] { arrived = true; });
    // A default QVideoFrame is invalid and holds no picture. The spin after it leaves time for a
    // wrong signal to arrive.
    pipe.videoSink()->setVideoFrame(QVideoFrame());
    testing::spin(30);
    EXPECT_FALSE(arrived);
}

TEST(MirrorSymbols, EverySymbolTheMirrorNamesHasADrawing) {
    // Adds the mirror's drawings to the set that PanelSymbols::has searches, so it comes before
    // the loop.
    addMirrorSymbols();
    for (const char* name : {"video", "video.fill", "video.slash", "camera", "arrow.left.and.right", "chevron.down"})
        EXPECT_TRUE(PanelSymbols::has(QString::fromUtf8(name))) << name;
}

// Only where a camera exists (a webcam, or v4l2loopback on a developer machine).
TEST(MirrorRealCamera, FramesShowAndTheCameraIsReleasedWhenTheMirrorCloses) {
    if (!hasCameraNodes())
        GTEST_SKIP() << "no camera on this machine";
    testing::useTemporaryUserFolders();
    // The shared manager outlives the view, so the camera has to be released because the view
    // closes and not because the manager ends.
    MirrorManager& m = MirrorManager::shared();
    {
        MirrorView view(m);
        view.resize(480, 270);
        view.show();
        // Showing the view is enough to start the session; a running session may still have no
        // frame, hence the second wait.
        ASSERT_TRUE(testing::waitUntil([&] { return m.isSessionRunning(); }));
        ASSERT_TRUE(testing::waitUntil([&] { return !m.frames()->newest().image.isNull(); }));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return !m.isSessionRunning(); }));
    // Linux keeps one symbolic link here for each open descriptor of the process, so an open
    // camera shows as a link to /dev/video*.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The capture backend lets go of the device on a thread of its own.
    testing::waitUntil([&] {
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().startsWith(QStringLiteral("/dev/video")))
                return false;
        return true;
    });
    // The wait above may also end by running out of time. Looking once more turns that into a
    // failure naming each node still open.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        EXPECT_FALSE(fd.symLinkTarget().startsWith(QStringLiteral("/dev/video"))) << fd.symLinkTarget().toStdString();
}

} // namespace
} // namespace kyrozand
