// The plugin stage, its closed-panel line, the review card, plugin pictures and the
// plugin host's bus delivery, on the real store with stand-in workers that record what
// the store sends to a plugin.

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Modules/ModuleStageStore.h"
#include "PluginViews/PluginFormFixtures.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/Views/NativePluginActivity.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Plugins/Views/PluginActionSettings.h"
#include "Plugins/Views/PluginArtwork.h"
#include "Plugins/Views/PluginMediaArea.h"
#include "Plugins/Views/PluginStageRules.h"
#include "Shell/ShellTestSupport.h"
#include "Support/ElidedLabel.h"
#include "Support/UserDefaults.h"

namespace kyrozand::test {
namespace {

using zand::PluginMessage;
namespace Rules = PluginStageRules;

// Shows the plugin views on a real store whose launcher is replaced by a recorder, so no plugin
// process runs. The launcher gives a plugin a session when it starts; the fixture delivers
// messages to the store under that session, and what the store sends back collects in a list that
// the tests read and clear. A test first completes the handshake, then publishes snapshots, then
// finds controls by their object names, after letting replaced ones be deleted. The layout rules,
// picture decoding and review texts are checked before that, without a store.
class RecordingWorkers final : public PluginLauncher {
public:
    // Launching again replaces the session, as a restarted worker would have a new one. Messages
    // must therefore read the session when they are built and not keep an earlier one.
    void launch(const NativePluginRecord& record) override { sessions[record.id()] = zand::Uuid::random(); }
    void stop(const std::string& id) override { sessions.erase(id); }
    [[nodiscard]] std::vector<std::string> workers() const override {
        std::vector<std::string> ids;
        for (const auto& [id, session] : sessions)
            ids.push_back(id);
        return ids;
    }
    // Without a worker there is no session; the store gets nullopt and not an empty id.
    [[nodiscard]] std::optional<zand::Uuid> session(const std::string& id) const override {
        const auto it = sessions.find(id);
        return it == sessions.end() ? std::nullopt : std::optional(it->second);
    }
    // The message is recorded before the refusal, so the list also holds attempts that failed. The
    // id is ignored: messages to all plugins share one list.
    std::optional<QString> send(const std::string&, const PluginMessage& message) override {
        sent.push_back(message);
        if (refuseSends)
            return QStringLiteral("Plugin input queue is unavailable or full.");
        return std::nullopt;
    }
    // Plays the plugin's side: the message enters the store within this call, through the events
    // that the launcher base class holds.
    void deliver(const std::string& id, const PluginMessage& message) { events_.message(id, message); }

    std::map<std::string, zand::Uuid> sessions;
    std::vector<PluginMessage> sent;
    bool refuseSends = false;
};

// The padding makes the data longer without touching the picture, so the limit on bytes can be
// tested apart from the limit on pixels.
std::string png(int width, int height, int padTo = 0) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string data = bytes.toStdString();
    if (padTo > 0 && int(data.size()) < padTo)
        data.append(std::size_t(padTo) - data.size(), '\0'); // trailing bytes after IEND
    return data;
}

// The image has no alpha channel, so formats without transparency can hold it as it is.
std::string encoded(const char* format) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Redrawn views replace their parts with deleteLater; tests look at the new ones.
void settle() {
    // The first call runs queued work, which may itself ask for deletions. It does not deliver
    // those deletions outside a running event loop, so they are sent explicitly afterwards; in the
    // other order the old controls could still be found by name.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The name is derived from the id so that a test can tell which of the two a view shows. The
// defaults make a plugin that is enabled, has its compact activity on and is hidden on no display;
// each test changes only what it is about.
NativePluginRecord record(std::string id, bool enabled = true, bool compact = true,
                          std::set<std::string> hidden = {}) {
    NativePluginRecord plugin;
    plugin.manifest.id = id;
    plugin.manifest.name = "Name of " + id;
    plugin.enabled = enabled;
    plugin.compactActivity = compact;
    plugin.hiddenDisplayIDs = std::move(hidden);
    return plugin;
}

// --- rules ---------------------------------------------------------------------------------

TEST(PluginStageRules, SizesFollowTheStage) {
    // Without a stage the fixed defaults apply. The heights fit the stage's height less 160 but at
    // least 110: 500 gives 340, while 240 would leave 80 and gives 110.
    EXPECT_EQ(Rules::stageHeight(std::nullopt), 250);
    EXPECT_EQ(Rules::stageHeight(QSizeF(600, 240)), 110);
    EXPECT_EQ(Rules::stageHeight(QSizeF(600, 500)), 340);
    // The side column takes 33 percent of the width, up to 240: 600 gives 198, while 800 would
    // give 264 and is held at 240. Without a stage, 231 is the share of a width of 700.
    EXPECT_EQ(Rules::sideColumnWidth(std::nullopt), 231);
    EXPECT_EQ(Rules::sideColumnWidth(QSizeF(800, 400)), 240);
    EXPECT_DOUBLE_EQ(Rules::sideColumnWidth(QSizeF(600, 400)), 198);
    struct Case {
        std::optional<QSizeF> stage;
        std::size_t actions;
        double width;
    };
    // The row is the stage's width less 32, with gaps of 8 between buttons. Three buttons on 600
    // get (568 - 16) / 3 = 184. Nine would get 56 and are raised to 92. Without a stage the width
    // is 700, which gives 668 for one button and 330 for two.
    for (const Case& c : {Case{QSizeF(600, 400), 3, 184}, Case{QSizeF(600, 400), 9, 92},
                          Case{std::nullopt, 1, 668}, Case{std::nullopt, 2, 330}})
        EXPECT_DOUBLE_EQ(Rules::actionButtonWidth(c.stage, c.actions), c.width) << c.actions;

    // Labels that need more than the equal width take it; the others share the rest,
    // down to 92; past that the row scrolls, and only a label wider than the row is cut.
    struct Widths {
        double stage;
        std::vector<double> natural;
        std::vector<double> widths;
    };
    // On 600 the equal width is 184. A label of 250 takes its own width and leaves 568 - 16 - 250
    // = 302, so the other two get 151 each. On 380 the labels of 120 and 130 leave 82 for the
    // third, which is raised to 92. The 300 and 200 keep their widths though they exceed the row
    // of 348, and only the single 900 is cut to it.
    for (const Widths& c :
         {Widths{600, {50, 60, 70}, {184, 184, 184}}, Widths{600, {50, 250, 70}, {151, 250, 151}},
          Widths{380, {120, 130, 60}, {120, 130, 92}}, Widths{380, {300, 200}, {300, 200}},
          Widths{380, {900}, {348}}}) {
        const auto widths = Rules::actionButtonWidths(QSizeF(c.stage, 300), c.natural);
        ASSERT_EQ(widths.size(), c.widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i)
            EXPECT_DOUBLE_EQ(widths[i], c.widths[i]) << c.stage << " " << i;
    }
}

TEST(PluginStageRules, ProgressCaptionUsesFieldThenBadge) {
    // 42.9 shows as 42: the fraction is cut off, not rounded up.
    zand::PluginSnapshot snapshot("T", "S", "A", 42.9);
    // With neither field nor badge the separator still stands, with nothing after it.
    EXPECT_EQ(Rules::progressText(snapshot), QStringLiteral("42% \u00B7 "));
    snapshot.badge = "Beta";
    EXPECT_EQ(Rules::progressText(snapshot), QStringLiteral("42% \u00B7 Beta"));
    snapshot.fields = {zand::PluginField("Speed", "3 MB/s")};
    EXPECT_EQ(Rules::progressText(snapshot), QStringLiteral("42% \u00B7 3 MB/s"));
    // The progress decides whether there is a caption at all: without it the field and badge that
    // are still set show nothing.
    snapshot.progress.reset();
    EXPECT_EQ(Rules::progressText(snapshot), std::nullopt);
}

TEST(PluginStageRules, PanelsResolveToTheChoiceOrTheFirst) {
    zand::PluginSnapshot snapshot("T", "S", "A");
    // A choice does not help when the snapshot has no panels; callers must be ready for a null
    // panel, with the list absent or empty.
    EXPECT_EQ(Rules::resolvedPanel(snapshot, std::string("a")), nullptr);
    snapshot.panels = std::vector<zand::PluginPanel>{};
    EXPECT_EQ(Rules::resolvedPanel(snapshot, std::nullopt), nullptr);
    EXPECT_TRUE(Rules::showsStageColumn(snapshot)) << "an empty panel list still shows the media area";
    snapshot.panels =
        std::vector<zand::PluginPanel>{zand::PluginPanel("a", "A"), zand::PluginPanel("b", "B", true)};
    EXPECT_EQ(Rules::resolvedPanel(snapshot, std::string("b"))->id, "b");
    // A newer snapshot can drop the chosen panel. The choice then falls back to the first panel
    // instead of leaving the stage empty.
    EXPECT_EQ(Rules::resolvedPanel(snapshot, std::string("gone"))->id, "a");
    EXPECT_EQ(Rules::resolvedPanel(snapshot, std::nullopt)->id, "a");

    zand::PluginPanel panel("p", "P");
    EXPECT_EQ(Rules::panelKind(panel, false), Rules::PanelKind::sections);
    panel.diagrams = std::vector<zand::PluginDiagram>{};
    EXPECT_EQ(Rules::panelKind(panel, false), Rules::PanelKind::sections) << "no diagram to draw";
    EXPECT_FALSE(Rules::showsSideColumn(&panel)) << "a present diagram list hides the side column";
    // Forms come before cards when a panel has both, and here a list that is present but empty is
    // enough to choose forms.
    panel.forms = std::vector<zand::PluginForm>{};
    panel.cards = std::vector<zand::PluginControlCard>{};
    EXPECT_EQ(Rules::panelKind(panel, false), Rules::PanelKind::forms);
}

TEST(PluginStageRules, ShownPluginsAndStoppedCards) {
    // "b" is disabled and "c" is hidden on display "d1" only, so "d1" shows a and e, while "d2"
    // shows c as well.
    const std::vector<NativePluginRecord> plugins{record("a"), record("b", false),
                                                  record("c", true, true, {"d1"}), record("e")};
    auto ids = [](const std::vector<const NativePluginRecord*>& shown) {
        std::vector<std::string> result;
        for (const auto* plugin : shown)
            result.push_back(plugin->manifest.id);
        return result;
    };
    EXPECT_EQ(ids(Rules::shownPlugins(plugins, "d1", std::nullopt)), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(ids(Rules::shownPlugins(plugins, "d2", std::nullopt)),
              (std::vector<std::string>{"a", "c", "e"}));
    // Asking for one plugin by id narrows the list but does not override its rules: a disabled
    // plugin, or one hidden on this display, stays out.
    EXPECT_TRUE(Rules::shownPlugins(plugins, "d1", std::string("b")).empty());
    EXPECT_TRUE(Rules::shownPlugins(plugins, "d1", std::string("c")).empty());

    EXPECT_EQ(Rules::stoppedText(std::nullopt), QStringLiteral("Plugin is stopped"));
    // A restart is offered while a plugin is still starting too, so a start that hangs can be
    // repeated. Only "Running" withdraws it here.
    EXPECT_TRUE(Rules::offersRestart(std::nullopt));
    EXPECT_TRUE(Rules::offersRestart(QStringLiteral("Starting\u2026")));
    EXPECT_FALSE(Rules::offersRestart(QStringLiteral("Running")));
}

TEST(PluginStageRules, ActivityFollowsTheSelection) {
    // "off" is enabled but has its compact activity switched off, and "hidden" is not shown on
    // "d1". Both come last, so the first choice without a selection is "a".
    const std::vector<NativePluginRecord> plugins{record("a"), record("b"), record("off", true, false),
                                                  record("hidden", true, true, {"d1"})};
    struct Case {
        std::optional<QString> selection;
        std::optional<std::string> chosen;
    };
    // Only the absence of a selection falls back to the first plugin. A selection that names a
    // local module, or a plugin that may not show here, gives no activity at all, so the line
    // never speaks for a plugin the user did not select.
    for (const Case& c :
         {Case{std::nullopt, "a"}, Case{QStringLiteral("native:b"), "b"},
          Case{QStringLiteral("local:tool"), std::nullopt}, Case{QStringLiteral("native:off"), std::nullopt},
          Case{QStringLiteral("native:hidden"), std::nullopt}}) {
        const NativePluginRecord* chosen = Rules::activityPlugin(plugins, "d1", c.selection);
        EXPECT_EQ(chosen ? std::optional(chosen->manifest.id) : std::nullopt, c.chosen)
            << c.selection.value_or(QStringLiteral("none")).toStdString();
    }
    // A null snapshot still gives a line. The visible text leaves out the plugin's name, and the
    // accessible name adds it.
    const auto unavailable = Rules::activityLine(plugins[0], nullptr);
    EXPECT_EQ(unavailable.text, QStringLiteral("Plugin unavailable"));
    EXPECT_EQ(unavailable.accessibleName, QStringLiteral("Name of a: unavailable"));
}

TEST(PluginStageRules, OnlyRequestsToOthersThatWaitAreReviewed) {
    auto run = [](std::string caller, std::string provider, zand::PluginRunPhase phase) {
        zand::ActionRun r;
        r.id = zand::Uuid::random();
        r.caller = std::move(caller);
        r.address = zand::PluginActionAddress(std::move(provider), "act");
        r.update.phase = phase;
        return r;
    };
    // The first run waits but calls its own plugin, and the second goes to another plugin but
    // already runs. Only the third fits both conditions.
    const std::vector<zand::ActionRun> runs{run("p", "p", zand::PluginRunPhase::waitingReview),
                                            run("p", "q", zand::PluginRunPhase::running),
                                            run("p", "q", zand::PluginRunPhase::waitingReview)};
    ASSERT_TRUE(Rules::reviewRun(runs, "p"));
    EXPECT_EQ(Rules::reviewRun(runs, "p")->id, runs[2].id);
    // "q" is the provider of the waiting run. The review belongs to the caller, so asking for the
    // provider finds nothing.
    EXPECT_FALSE(Rules::reviewRun(runs, "q"));
}

TEST(PluginArtwork, OnlySmallPngsDecode) {
    // This limit is static and so holds for the whole process. A decoder that lowers it for its
    // own small pictures must put it back, or larger images elsewhere would stop loading.
    const int processLimit = QImageReader::allocationLimit();
    EXPECT_TRUE(PluginArtwork::image({png(1, 1)}));
    EXPECT_EQ(QImageReader::allocationLimit(), processLimit) << "frames and covers keep their own limit";
    const auto large = PluginArtwork::image({png(256, 256)});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(256, 256));
    // The limit of 256 holds for each side and not for the area: 257 by 1 has few pixels and is
    // still refused.
    EXPECT_FALSE(PluginArtwork::image({png(257, 1)}));
    // The limit on the data is 8,192 bytes, inclusive. Both pictures are the same 4 by 4 image, so
    // only the padding decides.
    EXPECT_TRUE(PluginArtwork::image({png(4, 4, 8'192)}));
    EXPECT_FALSE(PluginArtwork::image({png(4, 4, 8'193)}));
    for (const char* format : {"JPEG", "GIF", "BMP"})
        EXPECT_FALSE(PluginArtwork::image({encoded(format)})) << format;
    EXPECT_FALSE(PluginArtwork::image({""}));
    // These eight bytes are the PNG signature alone. Checking the signature is not enough: the
    // size behind it may be missing, and reading on must end in a refusal.
    EXPECT_FALSE(PluginArtwork::image({"\x89PNG\r\n\x1a\n"})) << "a header without size";
    EXPECT_FALSE(PluginArtwork::image({std::string(300, '\x5a')}));
}

TEST(PluginActionReview, NamesAndArgumentsAreShownInOrder) {
    std::vector<NativePluginRecord> plugins{record("com.x")};
    const std::map<std::string, QString> local{{"com.x", QStringLiteral("Built in")}};
    // A built-in name comes before the name in a plugin's manifest, and the bare id is the last
    // resort, so a request from an unknown caller still shows who asks.
    EXPECT_EQ(PluginActionReviewView::participantName("com.x", local, plugins), QStringLiteral("Built in"));
    EXPECT_EQ(PluginActionReviewView::participantName("com.x", {}, plugins), QStringLiteral("Name of com.x"));
    EXPECT_EQ(PluginActionReviewView::participantName("com.y", {}, plugins), QStringLiteral("com.y"));

    // The arguments are given out of order on purpose. The rows come sorted by name with capitals
    // first, so Z stands before a and b. Values are put in words for a reader: true becomes "Yes",
    // and 3.0 loses its fraction.
    zand::PluginValues arguments{{"b", zand::PluginValue::string("x")},
                                 {"a", zand::PluginValue::boolean(true)},
                                 {"Z", zand::PluginValue::number(3.0)}};
    const auto rows = PluginActionReviewView::argumentRows(arguments);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::make_pair(QStringLiteral("Z"), QStringLiteral("3")));
    EXPECT_EQ(rows[1], std::make_pair(QStringLiteral("a"), QStringLiteral("Yes")));
    EXPECT_EQ(rows[2], std::make_pair(QStringLiteral("b"), QStringLiteral("x")));
}

TEST(PluginActionSettings, KindsPhasesAndRecentHistory) {
    using Effect = zand::PluginRegisteredAction::Effect;
    // An entry is either a channel or an action, and the text follows whichever is set, so the
    // channel is cleared before the action is tried.
    zand::PluginCatalogEntry entry(zand::PluginActionAddress("p", "a"));
    entry.channel = zand::PluginChannel{};
    EXPECT_EQ(PluginActionSettings::kindText(entry), QStringLiteral("Receive updates"));
    entry.channel.reset();
    entry.action = zand::PluginRegisteredAction("a", "A", {}, {}, Effect::readOnly, false, 30);
    EXPECT_EQ(PluginActionSettings::kindText(entry), QStringLiteral("Read-only action"));
    // The effect alone turns the text from a read-only action into one that is reviewed on each
    // run.
    entry.action->effect = Effect::localChange;
    EXPECT_EQ(PluginActionSettings::kindText(entry), QStringLiteral("Action \u00B7 review each run"));
    EXPECT_EQ(PluginActionSettings::phaseLabel(zand::PluginRunPhase::cancelling),
              QStringLiteral("Cancellation requested"));
    EXPECT_EQ(PluginActionSettings::phaseLabel(zand::PluginRunPhase::succeeded), QStringLiteral("Completed"));

    // The history runs from oldest to newest, and the settings show the last twelve in reverse: of
    // the titles 0 to 19, the list starts at 19 and ends at 8.
    std::vector<zand::ActionRunSummary> history(20);
    for (std::size_t i = 0; i < history.size(); ++i)
        history[i].title = std::to_string(i);
    const auto recent = PluginActionSettings::recent(history);
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front().title, "19");
    EXPECT_EQ(recent.back().title, "8");
}

// --- the running store ------------------------------------------------------------------

class PluginViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<NativePluginStore>(std::filesystem::path(folder.path().toStdString()) /
                                                    "Plugins");
        // The store takes ownership of the launcher, so the fixture keeps a plain pointer, valid
        // as long as the store holds this launcher. It is set before the install, so that the
        // launch that follows is recorded; ready and publish read the session from that record.
        auto owned = std::make_unique<RecordingWorkers>();
        workers = owned.get();
        store->setLauncher(std::move(owned));
        BundleLayout layout;
        layout.id = id;
        ASSERT_EQ(install(*store, makeBundle(std::filesystem::path(folder.path().toStdString()), layout)),
                  std::nullopt);
    }

    // Completes the handshake, which must have sequence 0, and restarts the count. The features
    // decide which content later snapshots may hold. Without a worker the lookup of the session
    // throws.
    void ready(std::vector<std::string> features) {
        PluginMessage m("ready", id, workers->sessions.at(id), 0);
        m.features = std::move(features);
        sequence = 0;
        workers->deliver(id, m);
    }
    // The store refuses a sequence that is not above the last one, so the count rises before each
    // use and the first snapshot after a handshake is 1. A test that delivers a message of its own
    // must draw from the same count.
    void publish(zand::PluginSnapshot snapshot) {
        PluginMessage m("snapshot", id, workers->sessions.at(id), ++sequence);
        m.snapshot = std::move(snapshot);
        workers->deliver(id, m);
    }
    // Reduces the sent messages of one type to what a test compares: "true" or "false" for
    // visibility, otherwise the action's id. The order of sending is kept.
    std::vector<std::string> sent(const std::string& type) const {
        std::vector<std::string> found;
        for (const auto& m : workers->sent)
            if (m.type == type)
                found.push_back(type == "visibility" ? (m.visible.value_or(false) ? "true" : "false")
                                                     : m.action.value_or(""));
        return found;
    }

    // Members are destroyed in reverse order, so the store goes before the folder that holds its
    // files.
    QTemporaryDir folder;
    std::unique_ptr<NativePluginStore> store;
    RecordingWorkers* workers = nullptr;
    const std::string id = "com.example.sample";
    std::uint64_t sequence = 0;
};

TEST_F(PluginViews, BusDeliveryPrefersBuiltInsAndReachesOnlyReadyPlugins) {
    const zand::PluginBusMessage message(zand::PluginBusMessage::Operation::discover, zand::Uuid::random());
    std::vector<zand::PluginBusMessage> heard;
    // A built-in module is reached through a callback under its id; it has no worker and needs no
    // handshake.
    store->localConsumers["local.kyrozand.calendar"] = [&](const zand::PluginBusMessage& m) {
        heard.push_back(m);
    };
    store->deliverBusMessage("local.kyrozand.calendar", message);
    EXPECT_EQ(heard.size(), 1u);
    // A receiver that nobody knows is passed over silently, as is a plugin that has a worker but
    // has not completed its handshake.
    store->deliverBusMessage("nobody", message);
    store->deliverBusMessage(id, message);
    EXPECT_TRUE(workers->sent.empty()) << "not ready yet";

    ready({"actions-v1"});
    store->deliverBusMessage(id, message);
    ASSERT_EQ(workers->sent.size(), 1u);
    EXPECT_EQ(workers->sent[0].type, "bus");
    // The store hands the message over with sequence 0 and with the session of the current worker,
    // which is how the worker can tell it from one meant for an earlier run.
    EXPECT_EQ(workers->sent[0].sequence, 0u);
    EXPECT_EQ(workers->sent[0].session, workers->sessions.at(id));

    // A refused send ends the plugin's connection, but not inside this call: the plugin is still
    // ready right after it, and the stop follows once the event loop runs.
    workers->refuseSends = true;
    store->deliverBusMessage(id, message);
    EXPECT_TRUE(store->isReady(id)) << "never stopped inside the router's call";
    ASSERT_TRUE(waitFor([&] { return !store->isReady(id); }));
    EXPECT_EQ(store->status(id), QStringLiteral("Action connection ended; nothing was retried."));
}

TEST_F(PluginViews, StageShowsTheDashboardAndSendsItsInput) {
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
    stage.resize(600, 400);
    stage.show();
    ASSERT_EQ(stage.cards().size(), 1u);
    // The worker is launched but has not sent "ready", so the card shows the status text and
    // offers a restart instead of a dashboard.
    auto* stopped = stage.findChild<ElidedLabel*>(QStringLiteral("pluginStoppedText"));
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->fullText(), QStringLiteral("Starting\u2026"));
    EXPECT_NE(stage.findChild<QPushButton*>(QStringLiteral("pluginRestart")), nullptr);

    ready({"actions-v1", "inline-media-v1", "presentation-v1"});
    // The title holds markup on purpose. It must appear letter for letter, as a label that guessed
    // the format would draw it as bold text.
    zand::PluginSnapshot snapshot("<b>x</b>", "All good", "Idle", 42.9);
    snapshot.actions = {zand::PluginAction("go", "Go", true), zand::PluginAction("off", "Off", false)};
    snapshot.panels = std::vector<zand::PluginPanel>{zand::PluginPanel("live", "Live", true),
                                                     zand::PluginPanel("info", "Info")};
    publish(snapshot);
    settle();
    EXPECT_EQ(stage.findChild<QPushButton*>(QStringLiteral("pluginRestart")), nullptr);
    auto* title = stage.findChild<QLabel*>(QStringLiteral("pluginTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    auto* go = stage.findChild<QPushButton*>(QStringLiteral("pluginAction:go"));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->width(), 280); // (600 - 32 - 8) / 2
    go->click();
    auto* gear = stage.findChild<QToolButton*>(QStringLiteral("pluginSettings"));
    ASSERT_NE(gear, nullptr);
    ASSERT_TRUE(gear->isEnabled());
    // The gear sends an ordinary action with the reserved id "configure", so it appears in the
    // same list after "go".
    gear->click();
    EXPECT_EQ(sent("action"), (std::vector<std::string>{"go", "configure"}));

    // Another panel is the same dashboard, still shown: the plugin hears nothing new.
    workers->sent.clear();
    auto* picker = stage.findChild<QTabBar*>(QStringLiteral("panelPicker"));
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(1);
    settle();
    // Changing the panel may replace the picker itself, so it is looked up again before its index
    // is read.
    picker = stage.findChild<QTabBar*>(QStringLiteral("panelPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_TRUE(sent("visibility").empty());
    // Hiding the stage is reported within the call, with no event loop in between.
    stage.hide();
    EXPECT_EQ(sent("visibility"), std::vector<std::string>{"false"});
}

// A plugin republishing its dashboard many times a second: a dashboard of the same shape
// shows in the controls already on screen (the keyboard and a screen reader's place stay
// put); one whose shape changed builds only what changed, and the keyboard goes from a
// control that leaves to its counterpart, never out of the card.
TEST_F(PluginViews, ANewerDashboardUpdatesTheCardInPlaceAndKeepsTheKeyboard) {
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
    stage.resize(600, 400);
    stage.show();
    // The keyboard checks need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
    ready({"actions-v1"});
    // The number changes every text, the progress and the badge, while the shape stays the same as
    // long as the list of actions does. That separates an update in place from a rebuild.
    const auto dashboard = [](int n, std::vector<std::string> actions) {
        zand::PluginSnapshot snapshot("Flood " + std::to_string(n), "Step " + std::to_string(n), "Idle",
                                      n % 100);
        snapshot.badge = std::to_string(n);
        for (const auto& action : actions)
            snapshot.actions.emplace_back(action, action + " " + std::to_string(n), true);
        snapshot.sections = std::vector<zand::PluginSection>{
            zand::PluginSection("One", "Detail " + std::to_string(n)), zand::PluginSection("Two", "More")};
        return snapshot;
    };
    publish(dashboard(1, {"go", "off"}));
    settle();
    const auto action = [&](const char* name) {
        return stage.findChild<QPushButton*>(QStringLiteral("pluginAction:") + QLatin1String(name));
    };
    // A QPointer turns null when its widget is deleted, so these three show whether the controls
    // survived. A plain pointer would dangle and prove nothing.
    const QPointer<QPushButton> off = action("off");
    const QPointer<ElidedLabel> title = stage.findChild<ElidedLabel*>(QStringLiteral("pluginTitle"));
    const QPointer<QLabel> badge = stage.findChild<QLabel*>(QStringLiteral("pluginBadge"));
    ASSERT_TRUE(off && title && badge);
    off->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(stage.focusWidget(), off.data());

    // Thirty-nine newer dashboards arrive before the event loop runs once. Only the last has to be
    // on screen afterwards.
    for (int n = 2; n <= 40; ++n)
        publish(dashboard(n, {"go", "off"}));
    settle();
    ASSERT_TRUE(off && title && badge) << "a dashboard of the same shape rebuilt the card";
    EXPECT_EQ(stage.findChild<ElidedLabel*>(QStringLiteral("pluginTitle")), title.data());
    EXPECT_EQ(title->fullText(), QStringLiteral("Flood 40"));
    EXPECT_EQ(badge->text(), QStringLiteral("40"));
    EXPECT_EQ(off->accessibleName(), QStringLiteral("off 40"));
    EXPECT_EQ(stage.focusWidget(), off.data());
    workers->sent.clear();
    // A key press on the old button shows that it still works after the updates: it sends its own
    // action, not just a changed label.
    QTest::keyClick(off.data(), Qt::Key_Space);
    EXPECT_EQ(sent("action"), std::vector<std::string>{"off"});

    // The focused action goes: the keyboard goes to the action now in its place.
    publish(dashboard(41, {"go", "next"}));
    settle();
    // The action "off" is no longer in the dashboard, so its button is deleted. The keyboard must
    // have moved before that, or focus would leave the card with it.
    EXPECT_FALSE(off);
    ASSERT_NE(action("next"), nullptr);
    EXPECT_EQ(stage.focusWidget(), action("next"));
    // The badge goes and comes back; the rest stays.
    zand::PluginSnapshot plain = dashboard(42, {"go", "next"});
    plain.badge.reset();
    publish(plain);
    settle();
    EXPECT_EQ(stage.findChild<QLabel*>(QStringLiteral("pluginBadge")), nullptr);
    EXPECT_EQ(stage.findChild<ElidedLabel*>(QStringLiteral("pluginTitle")), title.data());
    EXPECT_EQ(stage.focusWidget(), action("next"));

    // No dashboard at all (the plugin stopped): the card keeps the keyboard.
    store->restart(id);
    ASSERT_TRUE(waitFor([&] { return !store->snapshots().contains(id); }));
    settle();
    QWidget* focus = stage.focusWidget();
    EXPECT_TRUE(focus == nullptr || stage.isAncestorOf(focus));
}

// Whatever its dashboard holds, a plugin hears that it is shown while its stage is on
// screen, and that it is hidden once the stage leaves it.
TEST_F(PluginViews, VisibilityFollowsTheDashboardWhateverItsPanelHolds) {
    using Panel = zand::PluginPanel;
    // Each dashboard holds one kind of content in a single panel, so a failure names the kind that
    // broke the report.
    const auto withPanel = [](std::function<void(Panel&)> fill) {
        zand::PluginSnapshot snapshot("T", "S", "A");
        Panel panel("main", "Main");
        fill(panel);
        snapshot.panels = std::vector<Panel>{panel};
        return snapshot;
    };
    zand::PluginSnapshot withMedia("T", "S", "A");
    withMedia.media = zand::PluginMedia("Live", "");
    const std::vector<std::pair<const char*, zand::PluginSnapshot>> dashboards = {
        {"fields alone", zand::PluginSnapshot("T", "S", "A")},
        {"media without panels", withMedia},
        {"a media panel", withPanel([](Panel& p) { p.usesMedia = true; })},
        {"a sections panel", withPanel([](Panel& p) { p.sections = {zand::PluginSection("Today", "")}; })},
        {"a custom view", withPanel([](Panel& p) {
             p.customView = zand::PluginCustomView("index.html", "r1", {}, {}, std::nullopt, std::nullopt);
         })},
        {"a collection", withPanel([](Panel& p) {
             p.collection = zand::PluginCollection(zand::PluginCollection::Layout::inbox, "Inbox", "", "", {},
                                                   std::nullopt, std::nullopt, {});
         })},
        {"a form", withPanel([](Panel& p) {
             p.forms = std::vector<zand::PluginForm>{test::form_fixtures::sceneForm()};
         })},
        {"control cards", withPanel([](Panel& p) {
             p.cards = std::vector<zand::PluginControlCard>{
                 zand::PluginControlCard("lamp", "Lamp", "", "On", "", std::nullopt, false, {})};
         })},
    };
    // All the features these dashboards need are granted at once. A snapshot whose content lacks
    // its feature would be refused, and the stage would then have no dashboard to report; the
    // status check in the loop tells that case apart.
    ready({"inline-media-v1", "panels-v1", "custom-views-v1", "collections-v1", "forms-v1", "actions-v1",
           "control-cards-v1"});
    for (const auto& [what, snapshot] : dashboards) {
        SCOPED_TRACE(what);
        publish(snapshot);
        ASSERT_EQ(store->status(id), QStringLiteral("Running")) << "the dashboard was refused";
        // Cleared after the snapshot and before the stage exists, so the list holds only what this
        // stage causes.
        workers->sent.clear();
        {
            // The inner block destroys the stage before the next dashboard is published, so no
            // earlier stage answers for it.
            NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
            stage.resize(600, 400);
            stage.show();
            settle();
            // Exactly one report for showing and one for hiding: comparing the whole list also
            // catches a repeated "true" from a redraw.
            EXPECT_EQ(sent("visibility"), std::vector<std::string>{"true"});
            stage.hide();
            EXPECT_EQ(sent("visibility"), (std::vector<std::string>{"true", "false"}));
        }
    }
}

// An action with a confirmation is sent only after the user answered the plugin's own
// question, asked under the stage in the actions row's place, with the action's label,
// from the mouse or the keyboard alike; Cancel, and a snapshot that changes the action
// meanwhile, send nothing. One without is sent at once.
TEST_F(PluginViews, StageAsksThePluginsQuestionBeforeSendingAConfirmedAction) {
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
    stage.resize(600, 400);
    stage.show();
    ready({"actions-v1"});
    // The last argument is the plugin's question. Its presence is what makes the action wait; "go"
    // has none and is sent on the click.
    const zand::PluginAction reset("reset", "Reset", true, std::nullopt,
                                   std::string("Reset the counter to zero?"));
    zand::PluginSnapshot snapshot("Counter", "", "");
    snapshot.actions = {zand::PluginAction("go", "Go", true), reset};
    publish(snapshot);
    settle();
    // Looks the button up at each use, since a newer dashboard or a closed question may have
    // replaced it. A null result crashes the test at once.
    const auto button = [&](const char* name) {
        return stage.findChild<QPushButton*>(QString::fromLatin1(name));
    };
    // A question that exists but is hidden counts as none, so the waits below do not depend on
    // when the widget is deleted.
    const auto question = [&]() -> QWidget* {
        auto* shown = stage.findChild<QWidget*>(QStringLiteral("pluginActionQuestion"));
        return shown != nullptr && shown->isVisible() ? shown : nullptr;
    };
    auto* row = stage.findChild<QWidget*>(QStringLiteral("pluginActions"));
    ASSERT_NE(row, nullptr);

    ASSERT_NE(button("pluginAction:go"), nullptr);
    button("pluginAction:go")->click();
    EXPECT_EQ(sent("action"), std::vector<std::string>{"go"});
    EXPECT_EQ(question(), nullptr);

    workers->sent.clear();
    button("pluginAction:reset")->click();
    ASSERT_TRUE(waitFor([&] { return question() != nullptr; }));
    // In the card, under the stage, where the actions row was; no window of its own.
    EXPECT_EQ(question()->window(), stage.window());
    EXPECT_FALSE(row->isVisible());
    auto* sentence = question()->findChild<QLabel*>(QStringLiteral("pluginActionConfirmation"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), QStringLiteral("Reset the counter to zero?"));
    EXPECT_EQ(sentence->textFormat(), Qt::PlainText);
    EXPECT_EQ(button("cancelAction")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button("sendAction")->text(), QStringLiteral("Reset"));
    // The send button carries the question as its description, so a screen reader on that button
    // also says what is being confirmed.
    EXPECT_EQ(button("sendAction")->accessibleDescription(), QStringLiteral("Reset the counter to zero?"));
    EXPECT_TRUE(sent("action").empty()) << "sent before the answer";
    button("cancelAction")->click();
    ASSERT_TRUE(waitFor([&] { return question() == nullptr && row->isVisible(); }));
    EXPECT_TRUE(sent("action").empty());
    settle();

    // The keyboard's press asks the same question and takes the keyboard to it, and back.
    button("pluginAction:reset")->setFocus();
    QTest::keyClick(button("pluginAction:reset"), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return question() != nullptr; }));
    // The keyboard lands on Cancel, so a second press of the space bar sends nothing.
    EXPECT_EQ(stage.focusWidget(), button("cancelAction"));
    QTest::keyClick(button("cancelAction"), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return question() == nullptr; }));
    EXPECT_EQ(stage.focusWidget(), button("pluginAction:reset"));
    settle();
    QTest::keyClick(button("pluginAction:reset"), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return question() != nullptr; }));
    // Sending takes a deliberate move to the other button. Once it is answered, the keyboard
    // returns to the action that asked, as it does after Cancel.
    button("sendAction")->setFocus();
    QTest::keyClick(button("sendAction"), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return question() == nullptr; }));
    EXPECT_EQ(sent("action"), std::vector<std::string>{"reset"});
    EXPECT_EQ(stage.focusWidget(), button("pluginAction:reset"));
    settle();

    // The plugin rewords the question while it shows: it is withdrawn unanswered.
    workers->sent.clear();
    button("pluginAction:reset")->click();
    ASSERT_TRUE(waitFor([&] { return question() != nullptr; }));
    // Index 1 is the reset action; its id and label stay the same, and only the sentence differs.
    // An answer to the old sentence would confirm something the user has not read.
    snapshot.actions[1].confirmation = std::string("Really reset?");
    publish(snapshot);
    ASSERT_TRUE(waitFor([&] { return question() == nullptr && row->isVisible(); }));
    EXPECT_TRUE(sent("action").empty());
}

// Every input of a form is named for a screen reader, and the node it reads as focused
// is the one that takes the keys: with the keyboard in a form's field, not also the tab
// of the panel above it; with the keyboard on the panels' tabs, the bar and its current
// tab, which follows the arrow keys.
TEST_F(PluginViews, EveryFormInputIsNamedAndOnlyWhatTakesTheKeysIsFocused) {
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(700, 520), *store);
    stage.resize(700, 520);
    stage.show();
    stage.activateWindow();
    // Qt gives a widget the keyboard only in an active window, so the focused states read below
    // mean nothing before this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage, kyrozand::testing::entryMsLeft()));
    ready({"panels-v1", "forms-v1", "actions-v1"});
    zand::PluginSnapshot snapshot("Scenes", "", "");
    zand::PluginPanel compose("compose", "Compose");
    compose.forms = std::vector<zand::PluginForm>{test::form_fixtures::sceneForm()};
    zand::PluginPanel notes("notes", "Notes");
    notes.sections = {zand::PluginSection("Today", "")};
    snapshot.panels = std::vector<zand::PluginPanel>{compose, notes};
    publish(snapshot);
    settle();
    ASSERT_EQ(store->status(id), QStringLiteral("Running")) << "the dashboard was refused";

    // What the accessibility bridge reads: the nodes of the window that say they are focused.
    const auto focused = [&] {
        QStringList found;
        const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                         int depth) {
            if (node == nullptr || depth > 40)
                return;
            if (node->state().focused)
                found << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(stage.window()), 0);
        return found;
    };
    const auto named = [&](const char* object) {
        auto* control = stage.findChild<QWidget*>(QString::fromLatin1(object));
        // A missing control gives a readable text, so the comparison fails with a message instead
        // of a crash.
        return control != nullptr ? QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name)
                                  : QStringLiteral("(no control)");
    };
    EXPECT_EQ(named("name"), QStringLiteral("Name"));
    EXPECT_EQ(named("level"), QStringLiteral("Level"));
    EXPECT_EQ(named("count"), QStringLiteral("Count"));
    EXPECT_EQ(named("fade"), QStringLiteral("Fade"));

    auto* field = stage.findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, QStringLiteral(" light"));
    // The list must hold this one name. A selected tab that also claimed the focus would add
    // "Compose" to it.
    EXPECT_EQ(focused(), QStringList{QStringLiteral("Name")});

    auto* picker = stage.findChild<QTabBar*>(QStringLiteral("panelPicker"));
    ASSERT_NE(picker, nullptr);
    picker->setFocus(Qt::TabFocusReason);
    // With the tabs focused, two nodes are right: the bar, which takes the keys, and its current
    // tab, which tells the reader where it stands.
    EXPECT_EQ(focused(), (QStringList{QStringLiteral("Dashboard panel"), QStringLiteral("Compose")}));
    QTest::keyClick(picker, Qt::Key_Right);
    // The panel has changed once the form's field is gone. Reading the tree earlier could still
    // find the old panel's nodes.
    ASSERT_TRUE(waitFor([&] { return stage.findChild<QLineEdit*>(QStringLiteral("name")) == nullptr; }));
    settle();
    EXPECT_EQ(focused(), (QStringList{QStringLiteral("Dashboard panel"), QStringLiteral("Notes")}));
}

// A dashboard without panels: every field and metric text is shown whole at each size
// of stage that the workspace gives, wrapped between words if it must, never cut.
TEST_F(PluginViews, SummaryTextsAreNeverClippedAtTheWorkspacesStageSizes) {
    ready({});
    zand::PluginSnapshot snapshot("Reader", "Waiting for the next page", "Idle");
    // The last field has no label and a long value, which tries the hidden label and the wrapping
    // in one entry.
    snapshot.fields = {zand::PluginField("Page count", "12"), zand::PluginField("Last action", "not invoked"),
                       zand::PluginField("Greeting", "Hello, world"),
                       zand::PluginField("Source", "Shared folder"),
                       zand::PluginField("", "A value without a label that is long enough to wrap")};
    snapshot.metrics =
        std::vector{zand::PluginField("Pages read", "1,204"), zand::PluginField("Errors", "0")};
    snapshot.actions = {zand::PluginAction("refresh", "Refresh", true)};
    publish(snapshot);
    // The snapshot is published once, and each size gets a new stage, so nothing carries over from
    // the layout of the size before.
    for (const QSize size : {QSize(380, 214), QSize(480, 270), QSize(640, 360), QSize(860, 484)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(size), *store);
        stage.resize(size);
        stage.show();
        settle();
        QCoreApplication::processEvents();
        int checked = 0;
        for (const char* grid : {"pluginFields", "pluginMetrics"}) {
            auto* area = stage.findChild<QWidget*>(QString::fromLatin1(grid));
            ASSERT_NE(area, nullptr) << grid;
            for (QLabel* label : area->findChildren<QLabel*>()) {
                // A field without a label keeps its label's place hidden, for a newer dashboard.
                if (label->isHidden())
                    continue;
                const QString text = label->text();
                // heightForWidth is the height the wrapped text needs at the label's actual width;
                // a lower label would cut its last line.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
                // No word is wider than the label, so none is cut at its side.
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s"))))
                    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(word))
                        << text.toStdString();
                // The label lies inside its grid, which shows it whole.
                EXPECT_TRUE(area->rect().contains(QRect(label->mapTo(area, QPoint(0, 0)), label->size())))
                    << text.toStdString();
                ++checked;
            }
            EXPECT_GE(area->height(), area->heightForWidth(area->width())) << grid;
        }
        // Five fields have ten labels, less the hidden one, which leaves 9; two metrics have 4.
        // Without this count the loop would also pass if it found no labels.
        EXPECT_EQ(checked, 9 + 4);
    }
}

// Texts longer than their room: the status takes three whole lines, the last ending in
// "…"; a value made of one long word breaks anywhere and is shown whole; a metric's
// label fits or ends in "…"; each keeps its whole text as tooltip and accessible name.
// Action buttons are as wide as their labels while the row has room.
TEST_F(PluginViews, LongTextsFitTheirRoomAndKeepTheirWholeText) {
    // Fields, metrics and actions need no feature, so an empty list is enough for this dashboard.
    ready({});
    const QString status = QStringLiteral("Reading the shared folder for new pages, one folder at a time, "
                                          "then sorting them by the date they were written, then by name, "
                                          "then reading each one aloud to the people who asked for it. "
                                          "When every page is read, the folder is watched again for the "
                                          "next ones, and the whole round starts over from the beginning.");
    const QString word = QStringLiteral("count_greeting_count_greeting_count_greeting");
    const QString metric = QStringLiteral("Greetings received since the start of the day");
    zand::PluginSnapshot snapshot("Reader", status.toStdString(), "Idle");
    snapshot.fields = {zand::PluginField("Key", word.toStdString())};
    snapshot.metrics = std::vector{zand::PluginField(metric.toStdString(), "12")};
    snapshot.actions = {zand::PluginAction("next", "Next Step", true),
                        zand::PluginAction("read", "Read Calendar Entries Aloud", true),
                        zand::PluginAction("stop", "Stop", true)};
    publish(snapshot);
    for (const QSize size : {QSize(380, 214), QSize(640, 360)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(size), *store);
        stage.resize(size);
        stage.show();
        settle();
        QCoreApplication::processEvents();

        auto* shown = stage.findChild<ElidedLabel*>(QStringLiteral("pluginStatus"));
        ASSERT_NE(shown, nullptr);
        const int line = shown->fontMetrics().lineSpacing();
        // The label puts the line breaks into its text itself, so two of them mean three lines.
        EXPECT_EQ(shown->text().count(QLatin1Char('\n')), 2);
        EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
        EXPECT_EQ(shown->height(), 3 * line) << "whole lines, none cut in half";
        EXPECT_EQ(shown->toolTip(), status);
        EXPECT_EQ(shown->accessibleName(), status);

        auto* value = stage.findChild<ElidedLabel*>(QStringLiteral("pluginFieldValue"));
        ASSERT_NE(value, nullptr);
        // Taking the added breaks out must give back the very same word, so nothing was dropped or
        // replaced by an ellipsis. Each piece is then measured against the label's width.
        EXPECT_EQ(QString(value->text()).remove(QLatin1Char('\n')), word);
        for (const QString& piece : value->text().split(QLatin1Char('\n')))
            EXPECT_LE(value->fontMetrics().horizontalAdvance(piece), value->width()) << piece.toStdString();
        EXPECT_GE(value->height(), value->heightForWidth(value->width()));

        auto* name = stage.findChild<ElidedLabel*>(QStringLiteral("pluginMetricLabel"));
        ASSERT_NE(name, nullptr);
        // Whether the metric's label fits depends on the font and the size, so both outcomes are
        // allowed; what matters is that the text on screen is not wider than its label.
        EXPECT_TRUE(name->text() == metric || name->text().endsWith(QChar(0x2026)))
            << name->text().toStdString();
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
        EXPECT_EQ(name->toolTip(), metric);
        EXPECT_EQ(name->accessibleName(), metric);

        // Pictures are saved only when the variable names a folder, one for each stage width.
        if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty())
            stage.grab().save(QString::fromLocal8Bit(shots) +
                              QStringLiteral("/plugin-long-texts-%1.png").arg(size.width()));
        for (const char* action : {"pluginAction:next", "pluginAction:read", "pluginAction:stop"}) {
            auto* button = stage.findChild<QPushButton*>(QString::fromLatin1(action));
            ASSERT_NE(button, nullptr) << action;
            // The accessible name holds the whole label even if the visible text were shortened,
            // so it is the one to measure. The button must leave at least 24 beyond it.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->accessibleName()) + 24)
                << action;
        }
    }
}

TEST_F(PluginViews, AFrameShowsUntilItExpiresThenThePlaceholder) {
    NativePluginStore::Instant now = std::chrono::steady_clock::now();
    NativePluginStore::Clock clock;
    // The store reads its time from this variable, so the test can let a frame expire at once
    // instead of waiting for it.
    clock.monotonic = [&now] { return now; };
    store->setClock(clock);
    NativePluginCards stage(QStringLiteral("d1"), id, QSizeF(600, 400), *store);
    stage.resize(600, 400);
    stage.show();
    ready({"inline-media-v1", "presentation-v1"});
    zand::PluginSnapshot snapshot("Camera", "Live", "");
    snapshot.media = zand::PluginMedia("Door", "Live");
    publish(snapshot);
    settle();
    auto* area = stage.findChild<PluginMediaArea*>();
    ASSERT_NE(area, nullptr);
    // Media that a snapshot announces does not make a picture: the placeholder stays until the
    // first frame arrives.
    EXPECT_FALSE(area->showsFrame());
    // Frames and snapshots share one count; a frame with its own numbering would be refused as a
    // repeat.
    PluginMessage frame("frame", id, workers->sessions.at(id), ++sequence);
    frame.frame = zand::PluginFrame(zand::Bytes{encoded("JPEG")});
    workers->deliver(id, frame);
    ASSERT_TRUE(area->showsFrame());
    // The middle of the drawn area is read, as the picture may not reach the edges. The limits are
    // loose because JPEG changes colours slightly: mostly blue and hardly any red is enough.
    const QImage shown = area->grab().toImage();
    const QColor middle(shown.pixel(shown.width() / 2, shown.height() / 2));
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);

    // Moving the clock past the lifetime changes nothing on screen by itself. The health check is
    // what notices the expired frame and has the area drop it.
    now += NativePluginStore::frameLifetime + std::chrono::milliseconds(100);
    store->checkHealth();
    EXPECT_FALSE(area->showsFrame());
}

TEST_F(PluginViews, ActivityLineFollowsTheSnapshot) {
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ModuleStageStore selection(defaults);
    store->setCompact(id, true);
    // The line is built before the plugin has sent a snapshot, so it starts with the unavailable
    // text and must change by itself when one arrives.
    NativePluginActivity line(QStringLiteral("d1"), selection, *store);
    EXPECT_EQ(line.text(), QStringLiteral("Plugin unavailable"));
    EXPECT_EQ(line.accessibleName(), QStringLiteral("Sample: unavailable"));
    ready({});
    publish(zand::PluginSnapshot("T", "S", "Copying 3 files"));
    EXPECT_EQ(line.text(), QStringLiteral("Copying 3 files"));
    // Switching the compact activity off hides the line at once, although the snapshot is still
    // there.
    store->setCompact(id, false);
    EXPECT_TRUE(line.isHidden());
}

TEST_F(PluginViews, ConfirmingAGoneRunShowsTheRoutersSentence) {
    // The run exists only in this test and was never given to the store's router, which makes it
    // look like one that ended while its card was open.
    zand::ActionRun run;
    run.id = zand::Uuid::random();
    run.caller = id;
    run.address = zand::PluginActionAddress("local.kyrozand.workspace", "read");
    run.definition.title = "Read the workspace";
    store->localNames["local.kyrozand.workspace"] = QStringLiteral("Zand workspace");
    PluginActionReviewView card(run, *store);
    card.decline(); // a run that already ended needs no answer
    auto* error = card.findChild<QLabel*>(QStringLiteral("reviewError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isHidden());
    // Confirming does need the run, so the router's refusal becomes the text of the error label,
    // which was hidden until now.
    card.confirm();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("Review expired."));
}

TEST(PluginActionSettingsStore, AStorageProblemShowsAndItsOwnRefusalTakesPrecedence) {
    QTemporaryDir folder;
    const std::filesystem::path plugins = std::filesystem::path(folder.path().toStdString()) / "Plugins";
    std::filesystem::create_directories(plugins);
    // The damaged file is written before the store is built on that folder, so the store meets it
    // when it loads the permissions. Access then stays denied instead of starting over with an
    // empty set.
    std::ofstream(plugins / "action-grants-v1.json") << "{ not json";
    NativePluginStore store(plugins);
    PluginActionSettings settings(store);
    auto* error = settings.findChild<QLabel*>(QStringLiteral("accessError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Action permissions need recovery. Access remains denied."));
    settings.chooseCaller("com.caller");
    // The entry is made by hand and names a provider that is not installed, so allowing it must be
    // refused.
    zand::PluginCatalogEntry entry(zand::PluginActionAddress("com.provider", "a"));
    entry.action = zand::PluginRegisteredAction("a", "A", {}, {},
                                                zand::PluginRegisteredAction::Effect::readOnly, false, 30);
    settings.setAllowed(entry, true);
    settle();
    EXPECT_EQ(settings.error(), QStringLiteral("The action is no longer available."));
    // The settings may redraw after the refusal, so the label is looked up again. It now shows the
    // newer refusal, although the storage problem has not gone away.
    error = settings.findChild<QLabel*>(QStringLiteral("accessError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("The action is no longer available."));
}

} // namespace
} // namespace kyrozand::test
