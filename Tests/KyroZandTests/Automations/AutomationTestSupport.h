/*
 * Puts an AutomationStore, a provider and a caller on one zand::ActionRouter, so that a test can
 * follow real bus messages between them. A test builds a document with the node helpers and
 * chain(), grants actions with allowBoth(), and passes the document to start(). Requests to the
 * provider land in `provided`, and the test replies with answer(), or at once through onExecute.
 * The router's clock and the store made by makeStore() both follow the one scheduler, so pass()
 * ages them together. Results that travel through the Qt event loop need a pump() before they are
 * checked; start() and pass() already do that.
 */
#pragma once

// An automation store on a temporary folder and hand-driven time, joined to a real
// action router together with a provider participant whose actions the tests answer
// and a caller participant that invokes shared workflows and utilities.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/LocalBusParticipants.h"
#include "Shell/ShellTestSupport.h"
#include "zand/ActionRouter.h"
#include "zand/workflows/WorkflowFiles.h"

namespace kyrozand::testing {

inline const std::string kProvider = "com.example.provider";
inline const std::string kCaller = "com.example.caller";

using Kind = zand::WorkflowNode::Kind;
using Operation = zand::PluginBusMessage::Operation;
using Phase = zand::PluginRunPhase;

inline zand::PluginValue text(std::string s) {
    return zand::PluginValue::string(std::move(s));
}

// "read": read-only, returns a text "result". "change": changes something, cancellable.
inline zand::PluginRegisteredAction readAction() {
    return zand::PluginRegisteredAction("read", "Read", zand::PluginValueSchema(),
                                        zand::PluginValueSchema({zand::PluginParameter(
                                            "result", zand::PluginParameter::Kind::string, false)}),
                                        zand::PluginRegisteredAction::Effect::readOnly, false, 30);
}
inline zand::PluginRegisteredAction changeAction() {
    return zand::PluginRegisteredAction("change", "Change", zand::PluginValueSchema(),
                                        zand::PluginValueSchema(),
                                        zand::PluginRegisteredAction::Effect::localChange, true, 30);
}

inline zand::WorkflowNode startNode() {
    return zand::WorkflowNode("start", zand::WorkflowNode::Configuration(Kind::manual, "When I run it"), 80,
                              180);
}
inline zand::WorkflowNode actionNode(std::string id, std::string title, zand::PluginRegisteredAction action) {
    zand::WorkflowNode::Configuration c(Kind::action, std::move(title));
    // The address has to be built first: the next line moves `action` away, and its id would then
    // be unspecified.
    c.address = zand::PluginActionAddress(kProvider, action.id);
    c.action = std::move(action);
    return zand::WorkflowNode(std::move(id), std::move(c), 300, 180);
}
inline zand::WorkflowNode reviewNode(std::string id, std::string title) {
    return zand::WorkflowNode(std::move(id),
                              zand::WorkflowNode::Configuration(Kind::review, std::move(title)), 0, 0);
}

// Start, then the nodes in order, each joined to the next.
inline zand::WorkflowDocument chain(std::vector<zand::WorkflowNode> nodes, std::string title = "Morning",
                                    zand::Uuid id = zand::Uuid::random()) {
    std::vector<zand::WorkflowEdge> edges;
    nodes.insert(nodes.begin(), startNode());
    // Starts at 1 because each edge looks back one node. With start, a and b this gives the edges
    // "start-a" and "a-b"; an empty list leaves the start node alone with no edges.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        edges.emplace_back(nodes[i - 1].id + "-" + nodes[i].id, nodes[i - 1].id, nodes[i].id, std::nullopt);
    return zand::WorkflowDocument(id, std::move(title), std::move(nodes), std::move(edges));
}

// A file that cannot be opened gives empty bytes, so a missing file and an empty one look the same
// to the caller.
inline QByteArray fileBytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AutomationFixture : public ::testing::Test {
public:
    QTemporaryDir dir;
    ManualScheduler scheduler;
    // Taken once per fixture; the monotonic reading is this fixed point plus the scheduler's time,
    // so real time passing in a test does not move it.
    zand::MonotonicTime epoch = zand::MonotonicClock::now();
    // Both readings come from the scheduler: after 2.5 s of scheduler time the date is 800000002.5
    // and the monotonic time is epoch + 2.5 s. The lambdas hold `this`, so the clock must not be
    // used after the fixture is gone.
    zand::RouterClock clock{[this] { return zand::Date{800'000'000.0 + seconds()}; },
                            [this] { return epoch + scheduler.now(); }};
    zand::ActionRouter router;
    LocalBusParticipants participants;
    std::unique_ptr<AutomationStore> store;
    std::vector<zand::PluginBusMessage> provided; // what the provider received
    std::vector<zand::PluginBusMessage> heard;    // what the caller received
    // The provider's answer to an "execute"; none: it answers later, by hand.
    std::function<void(const zand::PluginBusMessage&)> onExecute;
    int presented = 0;

    void SetUp() override {
        participants.attach(router);
        participants.join(kProvider, QStringLiteral("Provider"), [this](const zand::PluginBusMessage& m) {
            // Recorded before onExecute runs, so that a handler calling lastExecute() finds this
            // very message.
            provided.push_back(m);
            if (m.operation == Operation::execute && onExecute)
                onExecute(m);
        });
        participants.join(kCaller, QStringLiteral("Caller"),
                          [this](const zand::PluginBusMessage& m) { heard.push_back(m); });
        router.connect(kProvider, "provider-seal", zand::Uuid::random());
        // Nothing in SetUp() allows these actions for the store; tests that run them call
        // allowBoth() afterwards.
        registerProvider({readAction(), changeAction()});
        router.connect(kCaller, "caller-seal", zand::Uuid::random());
        makeStore();
    }

    // `provided` and `heard` are declared after `store`, so left to the destructor they would go
    // first. Resetting here ends the store while everything its callbacks write to still exists.
    void TearDown() override { store.reset(); }

    [[nodiscard]] double seconds() const { return std::chrono::duration<double>(scheduler.now()).count(); }
    [[nodiscard]] std::filesystem::path folder() const {
        return std::filesystem::path(dir.path().toStdString()) / "Automations";
    }
    [[nodiscard]] zand::WorkflowFiles files() const { return zand::WorkflowFiles(folder()); }

    void makeStore() {
        // Assigning alone would build the new store while the old one still lives. Resetting first
        // keeps two stores from working on the same folder at once, which matters when a test
        // calls this again.
        store.reset();
        store = std::make_unique<AutomationStore>(folder(), scheduler, clock);
        // Set before start(), so a call made during start() is counted too.
        store->presentRun = [this] { ++presented; };
        store->start(router, [this](const std::string& id, const QString& name, AutomationStore::Consumer c) {
            participants.join(id, name, std::move(c));
        });
    }

    void registerProvider(std::vector<zand::PluginRegisteredAction> actions,
                          std::vector<zand::PluginChannel> channels = {}) {
        router.receive(
            zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                   zand::PluginRegistration(std::move(actions), std::move(channels))),
            kProvider, clock.now());
    }

    void allow(const std::string& caller, const zand::PluginActionAddress& address,
               const zand::PluginRegisteredAction& action) {
        router.setAllowed(caller, zand::PluginCatalogEntry(address, action), true);
    }
    void allowBoth() {
        // Workflow steps are requested under the store's own automationsID, so the permission goes
        // to that id and not to kCaller.
        allow(AutomationStore::automationsID, {kProvider, "read"}, readAction());
        allow(AutomationStore::automationsID, {kProvider, "change"}, changeAction());
    }

    // The provider's update of one of its runs.
    void answer(const zand::Uuid& run, Phase phase, std::string message = {},
                zand::PluginValues values = {}) {
        // `run` is the requestID that the provider's execute message carried; lastExecute()
        // returns the newest one.
        router.receive(zand::PluginBusMessage(Operation::update, run, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt,
                                              zand::PluginRunUpdate(phase, std::nullopt, message, values)),
                       kProvider, clock.now());
    }

    static void pump() {
        // Several rounds, because handling one event can post the next.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
    // Moves time in 0.1 s steps, letting the event loop run between them.
    void pass(std::chrono::milliseconds total) {
        // Rounds up to whole steps: 250 ms moves the scheduler three times, 300 ms in all, and
        // zero moves nothing. The small steps let a timer that is started by an event in one step
        // still fire in a later step of the same call.
        for (auto moved = std::chrono::milliseconds(0); moved < total;
             moved += std::chrono::milliseconds(100)) {
            scheduler.advance(std::chrono::milliseconds(100));
            pump();
        }
    }

    void start(const zand::WorkflowDocument& document, bool simulate = false,
               zand::Uuid id = zand::Uuid::random()) {
        store->run(document, simulate, {}, false, {}, id);
        pump();
    }

    // Needs at least one run in the history; back() on an empty one is undefined.
    [[nodiscard]] const zand::WorkflowTimeline& last() const { return store->history().back(); }
    // Gives a copy, so its phase is the one at the time of the call; ask again after an answer or
    // a cancel.
    [[nodiscard]] std::optional<zand::ActionRun> routerRun(const zand::Uuid& id) const {
        for (const auto& run : router.runs())
            if (run.id == id)
                return run;
        return std::nullopt;
    }
    [[nodiscard]] std::optional<zand::Uuid> lastExecute() const {
        // Walks from the newest message back, stepping over cancels and other operations.
        for (auto it = provided.rbegin(); it != provided.rend(); ++it)
            if (it->operation == Operation::execute)
                return it->requestID;
        return std::nullopt;
    }
    [[nodiscard]] std::optional<zand::ActionRun> pendingReview() const {
        // Stops at the first waiting run in the router's order, so it suits tests with one review
        // open at a time.
        for (const auto& run : router.runs())
            if (run.update.phase == Phase::waitingReview)
                return run;
        return std::nullopt;
    }
};

} // namespace kyrozand::testing
