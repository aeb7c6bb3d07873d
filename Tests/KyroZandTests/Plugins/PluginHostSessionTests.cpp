// The store's side of running plugins, on a hand-moved clock: handshake, rejection,
// health watch, frames, agendas, presentation and dashboard actions. The workers are
// stand-ins that hand the store the messages a plugin would send; the real workers
// and processes are in PluginLaunchTests.

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include "Plugins/PluginLog.h"

#include "Plugins/PluginStoreTestSupport.h"
#include "zand/ModuleProblem.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using zand::PluginMessage;

// Workers that exist only as sessions; what the store sends is recorded.
class StandInWorkers final : public PluginLauncher {
public:
    // Nothing is started: a launch is just a fresh random session id. A message must carry that id
    // to belong to the plugin's current run, and launching again replaces it.
    void launch(const NativePluginRecord& record) override { sessions[record.id()] = zand::Uuid::random(); }
    // Tests read a missing entry in `sessions` as proof that the store ended the plugin.
    void stop(const std::string& id) override { sessions.erase(id); }
    [[nodiscard]] std::vector<std::string> workers() const override {
        std::vector<std::string> ids;
        for (const auto& [id, session] : sessions)
            ids.push_back(id);
        return ids;
    }
    [[nodiscard]] std::optional<zand::Uuid> session(const std::string& id) const override {
        const auto it = sessions.find(id);
        return it == sessions.end() ? std::nullopt : std::optional(it->second);
    }
    // The message is recorded before a refusal is returned, so `sent` counts attempts, refused
    // ones too. The agenda test relies on this when it finds two requests after one was refused.
    std::optional<QString> send(const std::string&, const PluginMessage& message) override {
        sent.push_back(message);
        if (refuseSends)
            return QStringLiteral("Plugin input queue is unavailable or full.");
        return std::nullopt;
    }
    // The way back: hands the store a message as if the plugin had written it, through the events
    // of the launcher base class.
    void deliver(const std::string& id, const PluginMessage& message) { events_.message(id, message); }

    std::map<std::string, zand::Uuid> sessions;
    std::vector<PluginMessage> sent;
    bool refuseSends = false;
};

// Encodes a plain one-colour picture in memory. One colour compresses well, so even 1280 × 720
// passes as a frame while 65,537 raw bytes do not. `format` lets a test make the same picture as a
// PNG.
std::string jpeg(int width, int height, const char* format = "JPEG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 40);
    return bytes.toStdString();
}

class PluginHostSession : public ::testing::Test {
protected:
    // The launcher and the clock go in before the install, because installing launches the plugin
    // at once: the status is already "starting" afterwards, and ready() needs the session id made
    // by that launch.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<NativePluginStore>(std::filesystem::path(folder.path().toStdString()) /
                                                    "Plugins");
        auto owned = std::make_unique<StandInWorkers>();
        workers = owned.get();
        store->setLauncher(std::move(owned));
        // Both lambdas read the fixture's fields at each call, so a later advance() is seen
        // without setting the clock again.
        store->setClock(NativePluginStore::Clock{[this] { return wall; }, [this] { return now; }});
        BundleLayout layout;
        layout.id = id;
        ASSERT_EQ(install(*store, makeBundle(std::filesystem::path(folder.path().toStdString()), layout)),
                  std::nullopt);
        ASSERT_EQ(store->status(id), QString::fromUtf8(NativePluginStore::starting));
    }

    // Builds the plugin's next valid message. The counter is raised first, so the first message
    // after ready() has sequence 1. Without a session `at` throws, so a stopped plugin must be
    // restarted before this is called.
    PluginMessage message(std::string type) {
        return PluginMessage(std::move(type), id, workers->sessions.at(id), ++sequence);
    }
    // Plays the plugin's handshake, which has sequence 0, and resets the counter so that a
    // restarted plugin counts from 1 again. Without an argument the plugin claims every feature
    // the host offers; a test passes a shorter list to leave some out.
    void ready(std::optional<std::vector<std::string>> features = PluginSession::hostFeatures()) {
        PluginMessage m("ready", id, workers->sessions.at(id), 0);
        m.features = std::move(features);
        sequence = 0;
        workers->deliver(id, m);
    }
    void send(const PluginMessage& m) { workers->deliver(id, m); }
    PluginMessage frame(const std::string& bytes) {
        PluginMessage m = message("frame");
        m.frame = zand::PluginFrame(zand::Bytes{bytes});
        return m;
    }
    [[nodiscard]] bool running() const { return store->status(id) == QStringLiteral("Running"); }
    // Moves the steady and the wall clock together, since silence and frame age are spans while
    // agendas expire at a date. Nothing fires by itself: a test calls checkHealth() or triggers
    // the timer afterwards.
    void advance(std::chrono::milliseconds span) {
        now += span;
        wall.secondsSinceReference += std::chrono::duration<double>(span).count();
    }
    std::vector<std::string> sentTypes() const {
        std::vector<std::string> types;
        for (const auto& m : workers->sent)
            types.push_back(m.type);
        return types;
    }

    // Declared before the store and so destroyed after it: the store's own folder and the sample
    // bundle both lie in here.
    QTemporaryDir folder;
    std::unique_ptr<NativePluginStore> store;
    StandInWorkers* workers = nullptr;
    const std::string id = "com.example.sample";
    std::uint64_t sequence = 0;
    // The steady clock starts at a fixed value and moves only in advance(), so results do not
    // depend on how long the machine has been up.
    NativePluginStore::Instant now = std::chrono::steady_clock::time_point(100h);
    zand::Date wall = zand::Date::now();
};

TEST_F(PluginHostSession, ReadyRunsAndTheFirstBrokenRuleStopsThePlugin) {
    ready({{"agenda-v1", "presentation-v1"}});
    EXPECT_TRUE(running());
    EXPECT_EQ(store->pluginFeatures(id), (PluginSession::Features{"agenda-v1", "presentation-v1"}));
    send(message("heartbeat"));
    // The handshake was 0 and the heartbeat 1, so a second 1 breaks the rising order. It is built
    // by hand because message() would number it 2.
    PluginMessage stale("heartbeat", id, workers->sessions.at(id), 1);
    send(stale);
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::invalidMessage));
    EXPECT_TRUE(workers->sessions.empty());
    EXPECT_FALSE(store->isReady(id));
    EXPECT_TRUE(store->pluginFeatures(id).empty());
}

// Session id and sequence 0 are both right here; the type alone is wrong, as a session must open
// with "ready". The status differs from the one for a broken rule later in a session.
TEST_F(PluginHostSession, AFirstHeartbeatFailsTheHandshake) {
    send(PluginMessage("heartbeat", id, workers->sessions.at(id), 0));
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::handshakeFailed));
    EXPECT_TRUE(workers->sessions.empty());
}

// No "ready" is sent, so the silence counts from the launch. The limit is inclusive: 15.000 s is
// still allowed, 15.001 s stops the plugin.
TEST_F(PluginHostSession, SilenceIsMeasuredOnTheClock) {
    advance(15s);
    store->checkHealth();
    EXPECT_EQ(store->status(id), QString::fromUtf8(NativePluginStore::starting));
    advance(1ms);
    store->checkHealth();
    EXPECT_EQ(store->status(id), QString::fromLatin1(NativePluginStore::notResponding));
    EXPECT_TRUE(workers->sessions.empty());
}

// Idle plugins wake the program only when they speak: no shared tick runs for them, and
// each one's deadline moves with every accepted line.
TEST_F(PluginHostSession, SilenceDeadlineMovesWithEachLineAndStopsASilentPlugin) {
    store->start();
    ready();
    EXPECT_FALSE(store->healthTimerActive());
    // The timer belongs to the store, which returns null for it once the plugin is stopped, so
    // this pointer is not used after that point.
    const QTimer* deadline = store->silenceDeadline(id);
    ASSERT_NE(deadline, nullptr);
    EXPECT_TRUE(deadline->isActive());
    // The timers run on the real clock: a slow (sanitized, loaded) run spends some of
    // the 15 s between arming and looking.
    EXPECT_GT(deadline->remainingTime(), 10'000);
    // QTimer's timeout is a private signal that outside code cannot emit, so it is invoked by
    // name. The cast is needed because the store hands out a const timer. The call is direct
    // within one thread, so its effects are there when it returns.
    const auto fire = [&] { QMetaObject::invokeMethod(const_cast<QTimer*>(deadline), "timeout"); };

    // 10 of the 15 s are over, so the handler must wait again for the remaining 5,000 ms rather
    // than stop the plugin. A coarse timer's 5 % adds 250 ms, which gives 5,250 and stays under
    // the 5,300 checked below.
    advance(10s);
    fire(); // early, as a coarse timer may be
    EXPECT_TRUE(running());
    // A coarse timer may be set up to 5 % later than asked.
    EXPECT_LE(deadline->remainingTime(), 5'300) << "waits for the rest of the silence";
    send(message("heartbeat"));
    EXPECT_GT(deadline->remainingTime(), 10'000) << "a line re-arms the deadline";

    // Silence counts from the heartbeat at 10 s, not from the handshake: the clock now stands at
    // 25 s, which is exactly 15 s later.
    advance(15s);
    fire();
    EXPECT_TRUE(running()) << "exactly 15 s of silence is allowed";
    advance(1ms);
    fire();
    EXPECT_EQ(store->status(id), QString::fromLatin1(NativePluginStore::notResponding));
    EXPECT_TRUE(workers->sessions.empty());
    EXPECT_EQ(store->silenceDeadline(id), nullptr);
    EXPECT_FALSE(store->healthTimerActive());
}

TEST_F(PluginHostSession, HeartbeatsEveryTenSecondsKeepThePluginRunning) {
    ready();
    // Sixty seconds in all, four times the allowed silence. If heartbeats did not restart the
    // count, the second round would already fail at 20 s.
    for (int i = 0; i < 6; ++i) {
        advance(10s);
        send(message("heartbeat"));
        store->checkHealth();
    }
    EXPECT_TRUE(running());
}

TEST_F(PluginHostSession, FramesAreTakenOnlyWhileShownSpacedAndWithinLimits) {
    ready();
    // A frame from a plugin that is on no display is dropped without being an error; the same
    // session goes on to deliver the next one.
    send(frame(jpeg(64, 36)));
    EXPECT_TRUE(store->frames().empty()) << "shown nowhere";
    store->setPresented(id, "display-1", true);
    send(frame(jpeg(64, 36)));
    ASSERT_EQ(store->frames().size(), 1u);
    EXPECT_EQ(store->frames().at(id).size(), QSize(64, 36));
    advance(100ms);
    send(frame(jpeg(32, 18)));
    EXPECT_EQ(store->frames().at(id).width(), 64) << "a frame 0.1 s after the last is dropped";
    EXPECT_TRUE(running());
    // 0.1 s and 4.9 s make the accepted frame exactly 5.0 s old. The next 0.1 s removes it, which
    // also shows that the dropped frame did not renew its age: counted from that one, it would be
    // just 5.0 s old then and would stay.
    advance(4900ms);
    store->checkHealth();
    EXPECT_EQ(store->frames().size(), 1u) << "exactly 5.0 s old stays";
    advance(100ms);
    store->checkHealth();
    EXPECT_TRUE(store->frames().empty());

    advance(1s);
    send(frame(jpeg(1280, 720)));
    EXPECT_EQ(store->frames().at(id).size(), QSize(1280, 720));
    // Enough time passes that the spacing rule cannot be what stops the next frame. It is one
    // pixel wider than the size just accepted, and that ends the session.
    advance(1s);
    send(frame(jpeg(1281, 720)));
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::invalidImage));
}

TEST_F(PluginHostSession, PngAndOversizedFramesEndTheSession) {
    ready();
    store->setPresented(id, "display-1", true);
    // Small enough and a valid picture, but not a JPEG: the format alone ends the session.
    send(frame(jpeg(16, 16, "PNG")));
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::invalidImage));

    store->restart(id);
    ready();
    // One byte more than 64 KiB, and no picture at all. The status names the frame and not the
    // image, so the length is judged before the content.
    send(frame(std::string(65'537, '\xff')));
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::invalidFrame));
}

TEST_F(PluginHostSession, AgendasForOtherDaysSkipTheBookkeepingAndExpire) {
    ready({{"agenda-v1"}});
    // An agenda without entries, made at the current wall time and valid for `lifetime` seconds
    // from then. Each call takes the next sequence number.
    const auto agenda = [&](zand::Date date, double lifetime) {
        PluginMessage m = message("agenda");
        m.agenda = zand::PluginAgenda(date, wall, zand::Date{wall.secondsSinceReference + lifetime}, {});
        return m;
    };
    PluginMessage other = agenda(zand::Date{wall.secondsSinceReference + 3 * 86'400}, 60);
    send(other);
    ASSERT_TRUE(running()) << store->status(id)->toStdString();
    EXPECT_TRUE(store->agendas().empty());
    // message() numbered the ignored agenda 1 and this one 2; the next line sets it back to 1. Its
    // acceptance shows that an agenda for another day leaves the store's last sequence untouched.
    PluginMessage same = agenda(wall, 10);
    same.sequence = other.sequence; // the ignored agenda's sequence may come again
    send(same);
    ASSERT_TRUE(running()) << store->status(id)->toStdString();
    ASSERT_EQ(store->agendas().at(id).size(), 1u);
    advance(9s);
    store->checkHealth();
    EXPECT_EQ(store->agendas().at(id).size(), 1u);
    // Made with a lifetime of 10 s, it is kept at 9 s and removed at 10 s, so the end is
    // exclusive, unlike the 5.0 s of a frame. The plugin's entry stays in the map with an empty
    // list.
    advance(1s);
    store->checkHealth();
    EXPECT_TRUE(store->agendas().at(id).empty()) << "a contribution expiring now is removed";
}

TEST_F(PluginHostSession, AgendaRequestsGoOnlyToReadyPluginsWithTheFeature) {
    ready({{"presentation-v1"}});
    store->requestAgenda(wall);
    EXPECT_TRUE(workers->sent.empty());

    store->restart(id);
    // The handshake alone brings the request: requestAgenda() is not called again after the
    // restart.
    ready({{"agenda-v1"}});
    ASSERT_EQ(sentTypes(), std::vector<std::string>{"agendaRequest"});
    EXPECT_EQ(workers->sent.back().agendaDate, startOfDay(wall));
    // The host numbers its own messages from 0, apart from the sequence the plugin counts.
    EXPECT_EQ(workers->sent.back().sequence, 0u);

    // A lost request leaves the plugin running.
    workers->refuseSends = true;
    const zand::Date ahead{wall.secondsSinceReference + 3 * 86'400};
    store->requestAgenda(ahead);
    EXPECT_TRUE(running());
    EXPECT_EQ(store->agendaDate(), startOfDay(ahead));
    ASSERT_EQ(workers->sent.size(), 2u);
    EXPECT_EQ(workers->sent.back().agendaDate, startOfDay(ahead));
}

TEST_F(PluginHostSession, PresentationNeedsASnapshotAndPassesOncePerSecond) {
    ready({{"presentation-v1"}});
    std::vector<std::string> presented;
    store->presentPlugin = [&](const std::string& plugin) { presented.push_back(plugin); };
    send(message("present"));
    EXPECT_TRUE(presented.empty()) << "no snapshot yet";
    // Puts a full second after the ignored request, so the spacing rule cannot affect the next
    // one. That one passes, and the one 0.5 s later is dropped without ending the session.
    advance(1s);
    PluginMessage snapshot = message("snapshot");
    snapshot.snapshot = zand::PluginSnapshot("Title", "Status", "Activity");
    send(snapshot);
    send(message("present"));
    advance(500ms);
    send(message("present"));
    EXPECT_EQ(presented, std::vector<std::string>{id});
    EXPECT_TRUE(running());
}

// A dashboard equal to the one shown is taken in (it counts as the plugin's word) but
// changes nothing published, so the views are not told; a changed one is told once.
TEST_F(PluginHostSession, ADashboardLikeTheOneShownIsNotAnnounced) {
    ready();
    int changes = 0, snapshotChanges = 0;
    // Connected after the handshake, so that signals sent while the plugin becomes ready are not
    // counted.
    QObject::connect(store.get(), &NativePluginStore::changed, [&] { ++changes; });
    QObject::connect(store.get(), &NativePluginStore::snapshotsChanged, [&] { ++snapshotChanges; });
    // Each call takes a new sequence number, so a repeated dashboard is a valid message that
    // differs from the last in its number alone.
    const auto dashboard = [&](const char* title) {
        PluginMessage m = message("snapshot");
        m.snapshot = zand::PluginSnapshot(title, "Status", "Activity");
        return m;
    };
    send(dashboard("One"));
    send(dashboard("One"));
    send(dashboard("One"));
    EXPECT_EQ(snapshotChanges, 1);
    EXPECT_EQ(changes, 1);
    send(dashboard("Two"));
    EXPECT_EQ(snapshotChanges, 2);
    EXPECT_EQ(store->snapshots().at(id).title, "Two");
    EXPECT_TRUE(running());
}

TEST_F(PluginHostSession, VisibilityAndActionsReachOnlyAReadyPlugin) {
    store->setPresented(id, "display-1", true);
    store->action(id, "configure");
    EXPECT_TRUE(workers->sent.empty()) << "still starting";
    ready({{"custom-views-v1", "presentation-v1"}});
    // Of the two calls made while starting, the visibility is remembered and sent after the
    // handshake; the action is dropped and not made up for later.
    ASSERT_EQ(sentTypes(), std::vector<std::string>{"visibility"});
    EXPECT_EQ(workers->sent.back().visible, true);
    EXPECT_EQ(workers->sent.back().sequence, 0u);

    PluginMessage snapshot = message("snapshot");
    snapshot.snapshot = zand::PluginSnapshot("Title", "Status", "Activity");
    snapshot.snapshot->actions = {zand::PluginAction("go", "Go", true),
                                  zand::PluginAction("off", "Off", false)};
    send(snapshot);
    ASSERT_TRUE(running());
    // Four actions, two messages: "off" is disabled and "missing" is not in the snapshot, so
    // neither is sent. "go" is offered and enabled. "configure" passes although the snapshot does
    // not list it.
    store->action(id, "off");
    store->action(id, "missing");
    store->action(id, "go");
    store->action(id, "configure");
    store->setPresented(id, "display-1", false);
    ASSERT_EQ(sentTypes(), (std::vector<std::string>{"visibility", "action", "action", "visibility"}));
    EXPECT_EQ(workers->sent[1].action, "go");
    EXPECT_EQ(workers->sent[2].action, "configure");
    EXPECT_EQ(workers->sent[3].visible, false);

    // The user's action would be lost unnoticed, so a refused send shows in the status and the
    // plugin no longer counts as ready.
    workers->refuseSends = true;
    store->action(id, "configure");
    EXPECT_EQ(store->status(id), QString::fromLatin1(NativePluginStore::actionNotSent));
    EXPECT_FALSE(store->isReady(id));
}

TEST_F(PluginHostSession, BusMessagesReachTheRouterCatalog) {
    ready({{"actions-v1"}});
    PluginMessage bus = message("bus");
    // The registration names no plugin. The router's address for the action gets the sender's id,
    // which the last check compares.
    bus.bus = zand::PluginBusMessage(zand::PluginBusMessage::Operation::register_, zand::Uuid::random());
    bus.bus->registration = zand::PluginRegistration(
        {zand::PluginRegisteredAction("lookup", "Look up", {}, {},
                                      zand::PluginRegisteredAction::Effect::readOnly, false, 30)},
        {});
    send(bus);
    ASSERT_TRUE(running());
    const auto exported = store->actionRouter().exported();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported.front().address.plugin, id);
}

// What the log says when a snapshot is refused: the status keeps its fixed sentence, the
// log line names the field and the rule, on one line whatever the plugin's texts hold.
QStringList* capturedLog = nullptr;
// Qt takes a plain function pointer as message handler, which cannot capture anything, so the list
// is reached through the global pointer. While it is null, messages are discarded.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (capturedLog != nullptr)
        capturedLog->append(text);
}

TEST_F(PluginHostSession, ARefusedSnapshotNamesTheFieldAndRuleInTheLog) {
    using zand::PluginAction;
    using zand::PluginCollection;
    using zand::PluginPanel;
    // A month with an empty list of days: 0 is not 28, 35 or 42, so the day count is what gets
    // refused.
    PluginCollection calendar(PluginCollection::Layout::calendar, "Month", "", "", {}, wall,
                              std::vector<zand::PluginCalendarDay>{}, {});
    // Each case changes one thing in an otherwise valid snapshot, then gives the fixed status and
    // a part of the log line that names the rule, and mostly the field too.
    const struct {
        const char* name;
        std::function<void(zand::PluginSnapshot&)> change;
        const char* status;
        const char* logged;
    } cases[] = {
        {"a hyphen in an action id", [](auto& s) { s.actions = {PluginAction("open-m1", "Open", true)}; },
         "Invalid or conflicting card action.",
         "\"open-m1\" must match ^[A-Za-z][A-Za-z0-9_]{0,63}$; field: snapshot.actions.0.id)"},
        {"two actions of one id",
         [](auto& s) {
             // The same id with the titles "Go" here and "Go now" in the panel's collection. It is
             // the difference that is refused; equal actions may share an id.
             s.actions = {PluginAction("go", "Go", true)};
             s.panels = std::vector{PluginPanel("p", "P")};
             s.panels->front().collection =
                 PluginCollection(PluginCollection::Layout::inbox, "List", "", "", {}, std::nullopt,
                                  std::nullopt, {PluginAction("go", "Go now", true)});
         },
         "Invalid or conflicting card action.",
         "two actions with the id \"go\" differ; actions that share an id must be equal; field: "
         "snapshot.panels.0.collection.actions.0)"},
        {"a panel without a title", [](auto& s) { s.panels = std::vector{PluginPanel("p", "")}; },
         "Invalid dashboard panels.", "1 to 40 characters; field: snapshot.panels.0.title)"},
        {"a calendar without its days",
         [&](auto& s) {
             s.panels = std::vector{PluginPanel("m", "Month")};
             s.panels->front().collection = calendar;
         },
         "Invalid calendar collection.", "28, 35 or 42 days"},
        {"a line feed in an id", [](auto& s) { s.actions = {PluginAction("a\nb", "Open", true)}; },
         "Invalid or conflicting card action.", "\"a?b\" must match"},
        {"a right-to-left override in an id",
         [](auto& s) { s.actions = {PluginAction("a\u202Eb\u2066c", "Open", true)}; },
         "Invalid or conflicting card action.", "\"a?b?c\" must match"},
        {"an image over its limit", [](auto& s) { s.iconPNG = zand::Bytes{std::string(8'193, 'x')}; },
         "Plugin artwork exceeded its limit.",
         "an image of 1 to 8,192 bytes, this one 8,193; field: snapshot.iconPNG)"},
    };
    QStringList log;
    capturedLog = &log;
    const auto previous = qInstallMessageHandler(captureLog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the restart and the handshake, so the size of 1 checked below also shows
        // that neither of them logs anything.
        log.clear();
        // A refused snapshot ends the session, so each case after the first needs a new launch
        // before ready() can find a session id.
        if (workers->sessions.empty())
            store->restart(id);
        ready();
        PluginMessage snapshot = message("snapshot");
        snapshot.snapshot = zand::PluginSnapshot("Title", "Status", "Activity");
        c.change(*snapshot.snapshot);
        send(snapshot);
        EXPECT_EQ(store->status(id), QString::fromUtf8(c.status));
        ASSERT_EQ(log.size(), 1) << log.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(log.front().contains(
            QString::fromStdString("plugin " + id + " refused its \"snapshot\" message (rule: ")));
        EXPECT_TRUE(log.front().contains(QString::fromUtf8(c.logged))) << log.front().toStdString();
        EXPECT_FALSE(log.front().contains(QLatin1Char('\n')));
        // The format category holds the direction overrides, isolates and zero-width characters,
        // which could reorder or hide parts of the line when it is displayed.
        for (const QChar c : log.front())
            EXPECT_NE(c.category(), QChar::Other_Format) << log.front().toStdString();
    }
    // A message type is quoted as the plugin wrote it, less what would turn the line.
    log.clear();
    if (workers->sessions.empty())
        store->restart(id);
    ready();
    // No known type has this name, so the message itself is refused. The override character
    // between "snap" and "shot" comes out as one question mark.
    send(message("snap\u202Eshot"));
    EXPECT_EQ(store->status(id), QString::fromLatin1(PluginSession::invalidMessage));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.front().contains(QStringLiteral("refused its \"snap?shot\" message")))
        << log.front().toStdString();
    // The list is local to this test, so the old handler and the null pointer are put back before
    // it goes out of scope.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
}

// What the log keeps of a plugin's texts: everything a terminal shows as it is, nothing
// that moves the cursor, ends the line or turns the rest of it around.
TEST(PluginLogSanitizer, ControlsFormatCharactersAndSeparatorsBecomeQuestionMarks) {
    const struct {
        const char* name;
        QString text;
        QString logged;
    } cases[] = {
        {"plain text and other scripts", QStringLiteral("Größe ✓ 日本語 עברית"),
         QStringLiteral("Größe ✓ 日本語 עברית")},
        {"a character beyond the first plane", QString::fromUcs4(U"note \U0001F3B5"),
         QString::fromUcs4(U"note \U0001F3B5")},
        {"C0 controls, escape and delete", QStringLiteral("a\nb\rc\td\x1b[2Je\x7f"),
         QStringLiteral("a?b?c?d?[2Je?")},
        {"a C1 control", QString::fromUcs4(U"a\u0085b\u009bc"), QStringLiteral("a?b?c")},
        {"line and paragraph separators", QString::fromUcs4(U"a\u2028b\u2029c"), QStringLiteral("a?b?c")},
        {"right-to-left override and pop", QString::fromUcs4(U"type\u202Egnp.exe\u202C"),
         QStringLiteral("type?gnp.exe?")},
        {"isolates and marks", QString::fromUcs4(U"\u2066a\u2067b\u2068c\u2069\u200E\u200F\u061C"),
         QStringLiteral("?a?b?c????")},
        {"zero-width and byte order marks", QString::fromUcs4(U"a\u200Bb\u200Dc\uFEFF"),
         QStringLiteral("a?b?c?")},
        {"a tag character beyond the first plane", QString::fromUcs4(U"flag\U000E0041\U000E007F"),
         QStringLiteral("flag??")},
        {"lone surrogates", QString(QChar(0xD800)) + QLatin1Char('a') + QChar(0xDC00), QStringLiteral("?a?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginLog::sanitized(c.text), c.logged);
    }
}

} // namespace
} // namespace kyrozand::test
