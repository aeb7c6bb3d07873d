// The view resource broker and the host's custom view relay, on a hand-moved clock
// and a scheduler whose timers fire only when a test says so.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginViewRelay.h"
#include "zand/PluginViewResourceBroker.h"

using namespace zand;
using namespace std::chrono_literals;

namespace {

// Writes the number with its highest byte first, the order PNG uses for lengths and sizes: be32(4)
// gives the bytes 0, 0, 0, 4.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Builds the outline of a 4 × 4 PNG: signature, header, data and end chunk. The checksums are the
// fixed text "CRC!" and the pixel data is sixteen zero bytes, so the tests count on the broker
// accepting an image by its structure, without decoding it. Strings holding zero bytes are given a
// length, or they would be cut short.
std::string png() {
    auto chunk = [](const std::string& type, const std::string& body) {
        return be32(static_cast<std::uint32_t>(body.size())) + type + body + "CRC!";
    };
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           chunk("IHDR", be32(4) + be32(4) + std::string("\x08\x06\x00\x00\x00", 5)) +
           chunk("IDAT", std::string(16, '\0')) + chunk("IEND", "");
}

// Timers that fire when the test advances the clock past them.
struct ManualTime {
    std::chrono::nanoseconds now{1'000'000'000'000};
    struct Timer {
        std::chrono::nanoseconds at;
        std::function<void()> fire;
        // Set when the timer is cancelled and also when it fires, so live() counts the timers that
        // are still pending.
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Timer>> timers;

    // The scheduler and the clock both capture this object by pointer, so it must outlive the
    // broker and must not be moved. The cancel function shares ownership of its timer and does not
    // depend on the list.
    PluginScheduler scheduler() {
        return {
            [this](std::chrono::milliseconds delay, std::function<void()> fire) -> PluginScheduler::Cancel {
                auto timer = std::make_shared<Timer>(Timer{now + delay, std::move(fire)});
                timers.push_back(timer);
                return [timer] { timer->cancelled = true; };
            }};
    }
    PluginViewResourceBroker::Now clock() {
        return [this] { return now; };
    }
    // Moves the clock; timers due by then fire (a timer may be due while the
    // scheduler's own timers stood still, as in sleep: `fireLate`).
    void advance(std::chrono::nanoseconds by,
                 std::chrono::nanoseconds timerBy = std::chrono::nanoseconds::min()) {
        now += by;
        // The clock moves by one amount while the timers may be given another. Advancing by 10 s
        // with 15 s for the timers fires a timer set for 15 s while the clock has moved just 10 s.
        // The default cannot refer to the first parameter, so the smallest duration stands for
        // "the same amount".
        const auto until = now - by + (timerBy == std::chrono::nanoseconds::min() ? by : timerBy);
        // Firing may add timers, which would invalidate a loop over the list itself, so the loop
        // runs over a copy. It also leaves new timers for the next advance: after 10 s on the
        // clock and 15 s for the timers, one set again for 5 s is due at the 15 s mark already,
        // but must not fire yet.
        auto due = timers;
        for (auto& timer : due)
            if (!timer->cancelled && timer->at <= until) {
                // Marked before the call, so the timer cannot fire twice even if its callback
                // advances the time again.
                timer->cancelled = true;
                timer->fire();
            }
    }
    [[nodiscard]] std::size_t live() const {
        std::size_t n = 0;
        for (const auto& t : timers)
            n += t->cancelled ? 0 : 1;
        return n;
    }
};

// Records how one request ended. The count shows whether a completion ran twice, which the last
// result alone would hide. The completion captures a pointer to the waiter, so the waiter must
// stay in place until the request has ended.
struct Waiter {
    int calls = 0;
    std::optional<PluginViewResourceResult> result;
    std::string error; // the sentence, "cancelled", or another error's text
    PluginViewResourceBroker::Completion completion() {
        return [this](PluginViewResourceBroker::Outcome outcome) {
            ++calls;
            result = outcome.result;
            if (outcome.error) {
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const RequestCancelled&) {
                    // Cancellation is caught first and stored as a fixed word, so the tests do not
                    // depend on the text of that exception.
                    error = "cancelled";
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        };
    }
};

// Each call draws a new id. A test that needs to answer, abandon or repeat a request must keep the
// object it got.
PluginViewResourceRequest request(std::string path = "covers/a.png") {
    return PluginViewResourceRequest(Uuid::random(), "main", "r1", std::move(path));
}

PluginViewResourceResult image(const Uuid& id) {
    return PluginViewResourceResult(id, "image/png", Bytes{png()}, std::nullopt);
}

class BrokerTest : public ::testing::Test {
protected:
    // Must be declared before the broker, which is built from its scheduler and clock and has to
    // be destroyed first.
    ManualTime time;
    PluginViewResourceBroker broker{time.scheduler(), time.clock()};
    Uuid session = Uuid::random();
    int sends = 0;
    int cancels = 0;

    // Sends a request under the fixture's session and counts the calls to its send and cancel
    // functions. Tests needing another session or a failing send call the broker directly.
    void ask(const PluginViewResourceRequest& r, Waiter& w, const std::string& plugin = "p") {
        broker.request(
            r, plugin, session, [this] { ++sends; }, [this] { ++cancels; }, w.completion());
    }
};

} // namespace

TEST_F(BrokerTest, QueueLimitsRefuseBeforeSending) {
    // Sized once at the start, because growing the vector would move waiters whose completions are
    // already held by the broker.
    std::vector<Waiter> waiters(130);
    for (int i = 0; i < 47; ++i)
        ask(request(), waiters[i], "a");
    ask(request(), waiters[47], "a"); // the 48th of one plugin
    EXPECT_EQ(waiters[47].calls, 0);
    ask(request(), waiters[48], "a"); // the 49th
    EXPECT_EQ(waiters[48].error, PluginViewResourceBroker::queueFull);
    // These 79 requests are spread over three plugins, at most 27 each, so none reaches the limit
    // of 48 per plugin. With the 48 already waiting that makes 127, one below the limit for all
    // plugins together.
    for (int i = 49; i < 49 + 79; ++i)
        ask(request(), waiters[i], "b" + std::to_string(i % 3));
    EXPECT_EQ(broker.count(), 127u);
    ask(request(), waiters[128], "c"); // the 128th in all is accepted
    EXPECT_EQ(waiters[128].calls, 0);
    // The refused request must not reach its send function, so the counter has to stay where it
    // is.
    const int sent = sends;
    ask(request(), waiters[129], "d"); // the 129th is not
    EXPECT_EQ(waiters[129].error, PluginViewResourceBroker::queueFull);
    EXPECT_EQ(sends, sent);
    EXPECT_EQ(broker.count(), 128u);
}

// A second request under an id still waiting is turned away with the queue-full sentence. It must
// not replace the first entry, or the first caller would never hear back.
TEST_F(BrokerTest, RepeatedIdIsRefusedAndTheFirstStillCompletes) {
    Waiter first, second;
    const auto r = request();
    ask(r, first);
    ask(r, second);
    EXPECT_EQ(second.error, PluginViewResourceBroker::queueFull);
    broker.receive(image(r.id), "p", session);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

// An answer ends the request whether or not it is valid. A malformed one is reported twice, to the
// waiting caller through its completion and to whoever delivered it as an exception from receive.
// An error sent by the plugin is a valid answer, so there receive does not throw.
TEST_F(BrokerTest, AnswersEndTheRequestOnce) {
    struct Case {
        const char* name;
        std::function<PluginViewResourceResult(const Uuid&)> answer;
        std::string waiterGets; // "" for the image
        std::string receiveThrows;
    } cases[] = {
        {"image", [](const Uuid& id) { return image(id); }, "", ""},
        {"error answer",
         [](const Uuid& id) { return PluginViewResourceResult(id, {}, {}, "Not found here."); },
         "Not found here.", ""},
        {"data and error",
         [](const Uuid& id) { return PluginViewResourceResult(id, "image/png", Bytes{png()}, "Oops."); },
         "Invalid resource error.", "Invalid resource error."},
        {"neither", [](const Uuid& id) { return PluginViewResourceResult(id, {}, {}, {}); },
         "Invalid raster resource.", "Invalid raster resource."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Waiter w;
        const auto r = request();
        ask(r, w);
        std::string thrown;
        try {
            broker.receive(c.answer(r.id), "p", session);
        } catch (const ModuleProblem& p) {
            thrown = p.message();
        }
        EXPECT_EQ(thrown, c.receiveThrows);
        EXPECT_EQ(w.calls, 1);
        EXPECT_EQ(w.error, c.waiterGets);
        EXPECT_EQ(w.result.has_value(), c.waiterGets.empty());
        EXPECT_EQ(broker.count(), 0u);
        // A repeated answer finds nothing.
        EXPECT_NO_THROW(broker.receive(image(r.id), "p", session));
        EXPECT_EQ(w.calls, 1);
    }
    // The plugin has answered, so it is not told to cancel, not even after a bad answer. The
    // timeout of each request must be gone as well.
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(time.live(), 0u);
}

TEST_F(BrokerTest, AnswerFromAnotherSessionOrPluginKeepsWaiting) {
    Waiter w;
    const auto r = request();
    ask(r, w);
    // The first pair has the right plugin with a foreign session, the second the right session
    // with a foreign plugin. Either mismatch throws but leaves the request open, unlike a
    // malformed answer, so the proper worker can still complete it.
    for (const auto& [plugin, other] : {std::pair<std::string, Uuid>{"p", Uuid::random()}, {"q", session}}) {
        try {
            broker.receive(image(r.id), plugin, other);
            ADD_FAILURE() << "accepted";
        } catch (const ModuleProblem& p) {
            EXPECT_EQ(p.message(), PluginViewResourceBroker::sessionMismatch);
        }
    }
    EXPECT_EQ(w.calls, 0);
    broker.receive(image(r.id), "p", session);
    EXPECT_TRUE(w.result);
}

// An exception from the send function does not escape from request; it arrives through the
// completion. The entry and its timer are removed, and no cancel follows because the plugin was
// never given the request.
TEST_F(BrokerTest, SendFailureReachesTheCallerWithoutCancel) {
    Waiter w;
    const auto r = request();
    broker.request(
        r, "p", session, [] { throw ModuleProblem("Plugin input queue is unavailable or full."); },
        [this] { ++cancels; }, w.completion());
    EXPECT_EQ(w.error, "Plugin input queue is unavailable or full.");
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(broker.count(), 0u);
    EXPECT_EQ(time.live(), 0u);
    broker.receive(image(r.id), "p", session);
    EXPECT_EQ(w.calls, 1);
}

TEST_F(BrokerTest, TimeoutCancelsOnceAndCountsSleep) {
    Waiter w;
    const auto r = request();
    ask(r, w);
    // The limit is 15 s: at 14,999 ms the caller is still waiting, and one more millisecond ends
    // the request.
    time.advance(14'999ms);
    EXPECT_EQ(w.calls, 0);
    time.advance(1ms);
    EXPECT_EQ(w.error, "cancelled");
    EXPECT_EQ(cancels, 1);
    broker.receive(image(r.id), "p", session); // late: ignored
    EXPECT_EQ(w.calls, 1);

    // A timer that fires early (its clock stood still) is set again for what is left;
    // boot time that passed in sleep counts.
    Waiter slept;
    ask(request(), slept);
    // The broker compares its own clock with the deadline when the timer fires. It sees 10 s gone
    // of 15 s, so it sets a timer for the remaining 5 s instead of giving up.
    time.advance(10s, 15s); // the timer fires with 5 s still to go
    EXPECT_EQ(slept.calls, 0);
    time.advance(5s);
    EXPECT_EQ(slept.error, "cancelled");
}

TEST_F(BrokerTest, DisconnectAndAbandonCancelEachOnce) {
    Waiter a1, a2, b, c;
    ask(request(), a1, "a");
    // Same plugin but another session: disconnect goes by plugin alone, so both requests of "a"
    // must end, each with its own cancel.
    broker.request(
        request(), "a", Uuid::random(), [] {}, [this] { ++cancels; }, a2.completion());
    ask(request(), b, "b");
    const auto r = request();
    ask(r, c, "c");
    broker.disconnect("a");
    EXPECT_EQ(a1.error, "cancelled");
    EXPECT_EQ(a2.error, "cancelled");
    EXPECT_EQ(b.calls, 0);
    EXPECT_EQ(cancels, 2);
    // A plugin with nothing waiting is no error and cancels nothing; the count of 3 below comes
    // from the abandoned request.
    broker.disconnect("nobody");
    broker.abandon(r.id);
    EXPECT_EQ(c.error, "cancelled");
    EXPECT_EQ(cancels, 3);
    broker.receive(image(r.id), "c", session);
    EXPECT_EQ(c.calls, 1);
    // The request of "b" is the one still waiting, untouched by the other plugins' endings.
    EXPECT_EQ(broker.count(), 1u);
}

// --- the relay ---------------------------------------------------------------------

namespace {

// Declares the event "tap" without fields and the resource folder "covers". The revision "r1" and
// these names match the events and requests built below, so the unchanged case passes.
PluginCustomView customView(std::string revision = "r1") {
    return PluginCustomView(
        "index.html", std::move(revision), {},
        {PluginViewEventDefinition("tap", PluginValueSchema(std::vector<PluginParameter>{}))},
        std::vector<std::string>{"covers"});
}

// Without a view the panel still exists but has no custom view, which is a different case from
// having no snapshot.
PluginSnapshot snapshotWith(std::optional<PluginCustomView> view, std::string panel = "main") {
    PluginSnapshot s;
    s.title = "Test";
    s.status = "Ready";
    s.panels =
        std::vector<PluginPanel>{PluginPanel(std::move(panel), "Main", false, {}, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::move(view))};
    return s;
}

// Stands in for the host's store. By default everything allows a view, and a case spoils what it
// wants to test.
struct FakeStore {
    bool ready = true;
    bool running = true;
    std::set<std::string> features{"custom-views-v1", "view-resources-v1"};
    std::optional<Uuid> worker = Uuid::random();
    std::optional<PluginSnapshot> snapshot = snapshotWith(customView());
    std::optional<std::string> sendError;
    std::vector<PluginMessage> sent;

    // The functions read the fields at the time of the call, so a test can change the store after
    // the relay is built. The snapshot is handed out as a pointer into the store and is no longer
    // valid once the snapshot is replaced or reset.
    PluginViewRelay::Host host() {
        return {
            [this](const std::string&) { return ready; },
            [this](const std::string&) { return running; },
            [this](const std::string&, const std::string& f) { return features.contains(f); },
            [this](const std::string&) { return worker; },
            [this](const std::string&) -> const PluginSnapshot* { return snapshot ? &*snapshot : nullptr; },
            [this](const std::string&, const PluginMessage& m) {
                // Throws before recording, so the sent list holds just the messages that went
                // through.
                if (sendError)
                    throw ModuleProblem(*sendError);
                sent.push_back(m);
            }};
    }
};

} // namespace

// Events need the custom view feature but not the resource feature. A missing worker, snapshot or
// view gives the general sentence, while an old revision or undeclared event gets its own. The
// relay passes a send failure on unchanged, and failures reach the caller as exceptions.
TEST(PluginViewRelay, EventChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(FakeStore&, PluginViewEvent&)> change;
        std::string sentence;
    } cases[] = {
        {"good", [](auto&, auto&) {}, ""},
        {"not ready", [](auto& s, auto&) { s.ready = false; }, PluginViewRelay::viewUnavailable},
        {"not running", [](auto& s, auto&) { s.running = false; }, PluginViewRelay::viewUnavailable},
        {"no feature", [](auto& s, auto&) { s.features.erase("custom-views-v1"); },
         PluginViewRelay::viewUnavailable},
        {"only views", [](auto& s, auto&) { s.features.erase("view-resources-v1"); }, ""},
        {"no worker", [](auto& s, auto&) { s.worker.reset(); }, PluginViewRelay::viewUnavailable},
        {"no snapshot", [](auto& s, auto&) { s.snapshot.reset(); }, PluginViewRelay::viewUnavailable},
        {"panel without view", [](auto& s, auto&) { s.snapshot = snapshotWith(std::nullopt); },
         PluginViewRelay::viewUnavailable},
        {"other panel", [](auto&, auto& e) { e.panelID = "side"; }, PluginViewRelay::viewUnavailable},
        {"old revision", [](auto&, auto& e) { e.revision = "r0"; },
         "This view changed or the event is unavailable."},
        {"undeclared", [](auto&, auto& e) { e.name = "other"; },
         "This view changed or the event is unavailable."},
        {"send fails", [](auto& s, auto&) { s.sendError = "Plugin input queue is unavailable or full."; },
         "Plugin input queue is unavailable or full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStore store;
        ManualTime time;
        PluginViewResourceBroker broker(time.scheduler(), time.clock());
        PluginViewRelay relay(store.host(), broker);
        PluginViewEvent event("main", "r1", "tap", {});
        c.change(store, event);
        std::string got;
        try {
            relay.viewEvent("p", event);
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.sentence);
        // Stops the case here on a wrong count, since the checks below read the first message.
        ASSERT_EQ(store.sent.size(), c.sentence.empty() ? 1u : 0u);
        if (c.sentence.empty()) {
            EXPECT_EQ(store.sent[0].type, "viewEvent");
            EXPECT_EQ(store.sent[0].session, *store.worker);
            EXPECT_EQ(store.sent[0].sequence, 0u);
            EXPECT_EQ(*store.sent[0].viewEvent, event);
        }
    }
}

// The relay checks twice: before sending, and again when the answer arrives, as the store may have
// changed in between. Unlike viewEvent, it reports refusals through the completion. A new or
// missing worker, or a lost view, counts as a changed view; a new revision gets the sentence for
// an unavailable resource.
TEST(PluginViewRelay, ResourceRequestsAndAnswers) {
    struct Case {
        const char* name;
        std::function<void(FakeStore&, PluginViewResourceRequest&)> before;
        // Runs while the plugin answers.
        std::function<void(FakeStore&)> meanwhile;
        std::string sentence; // "" for the image
        bool sends;
    } cases[] = {
        {"image", [](auto&, auto&) {}, [](auto&) {}, "", true},
        {"not running", [](auto& s, auto&) { s.running = false; }, [](auto&) {},
         PluginViewRelay::resourcesUnavailable, false},
        {"views only", [](auto& s, auto&) { s.features.erase("view-resources-v1"); }, [](auto&) {},
         PluginViewRelay::resourcesUnavailable, false},
        {"no panel", [](auto&, auto& r) { r.panelID = "side"; }, [](auto&) {},
         PluginViewRelay::resourcesUnavailable, false},
        {"undeclared namespace", [](auto&, auto& r) { r.path = "other/a.png"; }, [](auto&) {},
         "This view resource is unavailable.", false},
        {"restarted meanwhile", [](auto&, auto&) {}, [](auto& s) { s.worker = Uuid::random(); },
         PluginViewRelay::viewChanged, true},
        {"stopped meanwhile", [](auto&, auto&) {}, [](auto& s) { s.worker.reset(); },
         PluginViewRelay::viewChanged, true},
        {"panel gone meanwhile", [](auto&, auto&) {},
         [](auto& s) { s.snapshot = snapshotWith(std::nullopt); }, PluginViewRelay::viewChanged, true},
        {"revision changed meanwhile", [](auto&, auto&) {},
         [](auto& s) { s.snapshot = snapshotWith(customView("r2")); }, "This view resource is unavailable.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStore store;
        ManualTime time;
        PluginViewResourceBroker broker(time.scheduler(), time.clock());
        PluginViewRelay relay(store.host(), broker);
        auto r = PluginViewResourceRequest(Uuid::random(), "main", "r1", "covers/a.png");
        c.before(store, r);
        // Kept from before the change, because the worker may be replaced or cleared while the
        // plugin answers. The answer must carry the session that was asked, or the broker would
        // refuse it and the relay's second check would not be reached.
        const Uuid session = *store.worker;
        Waiter w;
        relay.viewResource("p", r, w.completion());
        ASSERT_EQ(store.sent.size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(store.sent[0].type, "viewResource");
            EXPECT_EQ(*store.sent[0].viewResource, r);
            c.meanwhile(store);
            broker.receive(image(r.id), "p", session);
        }
        // Holds for both paths: a request refused at once has already completed inside
        // viewResource, and one that was sent completes when the answer is received.
        EXPECT_EQ(w.calls, 1);
        EXPECT_EQ(w.error, c.sentence);
        EXPECT_EQ(w.result.has_value(), c.sentence.empty());
    }
}

TEST(PluginViewRelay, AbandonedRequestsTellOnlyTheWorkerThatWasAsked) {
    FakeStore store;
    ManualTime time;
    PluginViewResourceBroker broker(time.scheduler(), time.clock());
    PluginViewRelay relay(store.host(), broker);
    const auto r1 = PluginViewResourceRequest(Uuid::random(), "main", "r1", "covers/a.png");
    const auto r2 = PluginViewResourceRequest(Uuid::random(), "main", "r1", "covers/b.png");
    Waiter w1, w2;
    relay.viewResource("p", r1, w1.completion());
    relay.viewResource("p", r2, w2.completion());

    // The store's stop tells the broker while the worker still exists.
    broker.disconnect("p");
    // Two requests and one cancel message for each. The cancels start at index 2 and are gathered
    // in a set, so the order in which the broker ends the requests does not matter.
    ASSERT_EQ(store.sent.size(), 4u);
    std::set<Uuid> cancelled;
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(store.sent[i].type, "viewResourceCancel");
        EXPECT_EQ(store.sent[i].session, *store.worker);
        cancelled.insert(*store.sent[i].viewResourceCancel);
    }
    EXPECT_EQ(cancelled, (std::set<Uuid>{r1.id, r2.id}));
    EXPECT_EQ(w1.error, "cancelled");
    EXPECT_EQ(w2.error, "cancelled");

    // A request outliving its worker: the new worker hears nothing of it.
    const auto r3 = PluginViewResourceRequest(Uuid::random(), "main", "r1", "covers/c.png");
    Waiter w3;
    relay.viewResource("p", r3, w3.completion());
    // The new worker never saw the request, so a cancel sent to it would name an unknown id.
    store.worker = Uuid::random();
    time.advance(15s);
    // The third request is the fifth message, and its timeout adds none. The caller is still told
    // that it was cancelled.
    EXPECT_EQ(store.sent.size(), 5u);
    EXPECT_EQ(w3.error, "cancelled");
}
