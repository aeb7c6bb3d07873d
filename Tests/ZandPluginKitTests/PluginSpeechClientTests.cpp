/*
 * Drives the speech client with hand-made bus messages, then once through a real router with a
 * provider at the other end. The client talks to the outside through its send hook: the fixture
 * records those messages, and a test answers with updates carrying the recorded request id. A
 * reading goes out one segment at a time, each under a new id, and the next segment leaves only
 * after the current one was reported as spoken. The router test replaces the recorded list with a
 * mail queue that is pumped by hand.
 */
#include <deque>

#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/ActionRouter.h"
#include "zand/PluginCatalogAccumulator.h"
#include "zand/PluginSpeech.h"
#include "zand/kit/PluginSpeechClient.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;
using Operation = PluginBusMessage::Operation;

namespace {

// Also the answer to a read while another is active and to a read with no send hook, not just to a
// missing provider.
const char* const kChooseFirst = "Choose an allowed speech provider first.";

// The selection key of such an entry is the plugin and action joined by a slash, as in
// "demo.speech/speak_text".
PluginCatalogEntry provider(const std::string& plugin) {
    return PluginCatalogEntry(PluginActionAddress(plugin, "speak_text"), PluginSpeechContract::speak());
}

PluginBusMessage updateFor(const Uuid& id, PluginRunPhase phase, std::string message = "",
                           PluginValues values = {}) {
    PluginBusMessage m(Operation::update, id);
    m.update = PluginRunUpdate(phase, std::nullopt, std::move(message), std::move(values));
    return m;
}

// With said false the run still succeeded, but the provider states that nothing was spoken.
PluginBusMessage spoken(const Uuid& id, bool said = true) {
    return updateFor(id, PluginRunPhase::succeeded, "", {{"spoken", PluginValue::boolean(said)}});
}

// A client whose send hook records what leaves it.
class SpeechClientTest : public ::testing::Test {
protected:
    // Also called directly by a test that replaces the client, since the hooks go with the old
    // one.
    void SetUp() override {
        client.send = [this](const PluginBusMessage& m) { sent.push_back(m); };
        client.changed = [this] { ++changes; };
    }
    // Clears the record so that a test counts from the first message of its reading. The hooks
    // must be set before.
    void ready() {
        client.catalog({provider("demo.speech")});
        client.select("demo.speech/speak_text");
        sent.clear();
    }
    // Needs at least one recorded message; back() on an empty vector is undefined.
    [[nodiscard]] const PluginBusMessage& last() const { return sent.back(); }

    PluginSpeechClient client;
    std::vector<PluginBusMessage> sent;
    int changes = 0;
};

} // namespace

TEST_F(SpeechClientTest, ReadsSegmentsOneAfterTheOther) {
    EXPECT_EQ(client.status(), "Allow a speech provider in Modules → Actions and connections.");
    ready();
    EXPECT_EQ(client.status(), "Ready to read aloud");
    // One byte over the segment size of 2,048, so the text goes out as 2,048 bytes and then a
    // single "a".
    client.read(repeated("a", 2049));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(last().operation, Operation::invoke);
    EXPECT_EQ(last().address, PluginActionAddress("demo.speech", "speak_text"));
    EXPECT_EQ(last().values->at("text").stringValue()->size(), 2048u);
    EXPECT_TRUE(client.active());
    EXPECT_EQ(client.status(), "Preparing local speech…");

    const Uuid first = last().requestID;
    client.receive(updateFor(first, PluginRunPhase::running));
    EXPECT_EQ(client.status(), "running");
    // An update under an unknown id changes nothing, even one that reports a failure.
    client.receive(updateFor(Uuid::random(), PluginRunPhase::failed, "Not ours"));
    EXPECT_EQ(client.status(), "running");
    client.receive(spoken(first));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(last().requestID, first);
    EXPECT_EQ(*last().values->at("text").stringValue(), "a");
    client.receive(spoken(first)); // a late answer for the earlier segment
    EXPECT_EQ(sent.size(), 2u);
    client.receive(spoken(last().requestID));
    EXPECT_FALSE(client.active());
    EXPECT_EQ(client.status(), "Reading finished");
    EXPECT_GT(changes, 0);
}

// Each case ends a reading of 5,000 bytes during its first segment, in its own way. Endings
// reported by the provider send no cancel, while those caused on the client's side, by stop,
// select or a new catalog, must cancel the running request. A success without a true "spoken"
// value ends the reading too, although text is left.
TEST_F(SpeechClientTest, HowAReadingEnds) {
    struct Case {
        std::function<void(PluginSpeechClient&, const Uuid&)> event;
        std::string status;
        bool cancelSent;
    } cases[] = {
        {[](PluginSpeechClient& c, const Uuid& id) { c.receive(spoken(id, false)); }, "Reading finished",
         false},
        {[](PluginSpeechClient& c, const Uuid& id) { c.receive(updateFor(id, PluginRunPhase::succeeded)); },
         "Reading finished", false},
        {[](PluginSpeechClient& c, const Uuid& id) { c.receive(updateFor(id, PluginRunPhase::cancelled)); },
         "cancelled", false},
        {[](PluginSpeechClient& c, const Uuid& id) {
             PluginBusMessage m(Operation::failure, id);
             m.error = "Access denied by the user.";
             c.receive(m);
         },
         "Access denied by the user.", false},
        {[](PluginSpeechClient& c, const Uuid& id) { c.receive(PluginBusMessage(Operation::failure, id)); },
         "Speech provider unavailable.", false},
        {[](PluginSpeechClient& c, const Uuid&) { c.stop(); }, "Reading stopped", true},
        {[](PluginSpeechClient& c, const Uuid&) { c.select("demo.speech/speak_text"); },
         "Ready to read aloud", true},
        // An identical catalog during a reading also ends it.
        {[](PluginSpeechClient& c, const Uuid&) { c.catalog({provider("demo.speech")}); },
         "Speech access changed. Press Read to try again.", true},
        {[](PluginSpeechClient& c, const Uuid&) { c.catalog({}); }, "Choose an allowed speech provider.",
         true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new client for each case keeps the status and selection of the previous case from
        // leaking in. Its hooks are empty, so SetUp has to run before ready.
        PluginSpeechClient fresh;
        client = fresh;
        SetUp();
        ready();
        client.read(repeated("b", 5000));
        // The id is taken before the event, because a cancel is matched against the invoke that it
        // should end.
        const Uuid id = last().requestID;
        cases[i].event(client, id);
        EXPECT_FALSE(client.active()) << i;
        EXPECT_EQ(client.status(), cases[i].status) << i;
        // Where no cancel was sent, the last message is still the invoke, so the comparison gives
        // false.
        const bool cancelled = last().operation == Operation::cancel && last().requestID == id;
        EXPECT_EQ(cancelled, cases[i].cancelSent) << i;
        const auto count = sent.size();
        client.receive(spoken(id)); // nothing follows a finished reading
        EXPECT_EQ(sent.size(), count) << i;
    }
}

TEST_F(SpeechClientTest, ReadRefusals) {
    // Without a provider the text is never looked at.
    EXPECT_EQ(problemOf([&] { client.read(repeated("a", 40000)); }), kChooseFirst);
    // A key can be selected before a catalog offers it. The selection is kept, and once the
    // catalog lists that provider it takes effect, even though another entry comes first.
    client.select("demo.speech/speak_text");
    EXPECT_EQ(client.status(), "Choose an allowed speech provider.");
    client.catalog({provider("demo.other"), provider("demo.speech")});
    EXPECT_EQ(client.selectedKey(), "demo.speech/speak_text");
    EXPECT_EQ(client.status(), "Choose an allowed speech provider."); // unchanged by the catalog
    // 32,769 is one byte over 32 KB (32 * 1,024 = 32,768).
    EXPECT_EQ(problemOf([&] { client.read(repeated("a", 32769)); }), "Read up to 32 KB at a time.");
    // The zero-width joiner between two plain letters is enough to have the text refused.
    EXPECT_EQ(problemOf([&] { client.read("a\u200Db"); }), "No readable speech text.");
    EXPECT_FALSE(client.active());
    client.read("Hello");
    // The refused second read leaves the first one running.
    EXPECT_EQ(problemOf([&] { client.read("Again"); }), kChooseFirst);
    EXPECT_TRUE(client.active());
    // With no hook there is nowhere to send the cancel, yet stop must still cope, and a later read
    // is refused because its request could not leave.
    client.send = nullptr;
    client.stop();
    EXPECT_EQ(problemOf([&] { client.read("Hello"); }), kChooseFirst);
}

// The client and a provider as two participants of the real router, after the user
// allowed the client to use the provider's action.
TEST(SpeechClientThroughTheRouter, ReadsATwoSegmentTextAfterAGrant) {
    // Time is a fixed value passed to each call, so nothing in the test depends on the real clock.
    ActionRouter router;
    RouterTime now{Date{800000000}, MonotonicTime{} + std::chrono::hours(1)};
    std::deque<std::pair<std::string, PluginBusMessage>> mail;
    // Deliveries are queued rather than handled on the spot, because handling one can call
    // router.receive again while the router is still delivering.
    router.setDeliver([&](const std::string& to, const PluginBusMessage& m) { mail.emplace_back(to, m); });

    PluginSpeechClient client;
    PluginCatalogAccumulator catalog;
    std::vector<std::string> heard;
    client.send = [&](const PluginBusMessage& m) { router.receive(m, "demo.reader", now); };
    auto pump = [&] {
        while (!mail.empty()) {
            // Copied out before the pop, which destroys the queued original. Handling the message
            // may append more mail, and the loop goes on until none is left.
            auto [to, m] = mail.front();
            mail.pop_front();
            if (to == "demo.reader") {
                if (m.operation == Operation::catalog) {
                    // The client gets the entries only when the accumulator returns true, not
                    // after each catalog message.
                    if (catalog.receive(m))
                        client.catalog(catalog.entries());
                } else {
                    client.receive(m);
                }
            } else if (to == "demo.speech" && m.operation == Operation::execute) {
                // The provider side reads the text through the contract's own check, so what is
                // heard is what a provider would accept.
                heard.push_back(PluginSpeechContract::validate(*m.values));
                PluginBusMessage answer(Operation::update, m.requestID);
                answer.update = PluginRunUpdate(PluginRunPhase::succeeded, 1.0, "",
                                                {{"spoken", PluginValue::boolean(true)}});
                router.receive(answer, "demo.speech", now);
            }
        }
    };

    router.connect("demo.speech", "fp-speech", Uuid::random());
    router.connect("demo.reader", "fp-reader", Uuid::random());
    PluginBusMessage registration(Operation::register_, Uuid::random());
    registration.registration = PluginRegistration({PluginSpeechContract::speak()}, {});
    router.receive(registration, "demo.speech", now);
    // The grant needs the exported entry, so it follows the registration. It comes before the
    // discover request, whose answer has to offer the provider to the reader.
    for (const auto& entry : router.exported())
        if (PluginSpeechContract::accepts(entry))
            router.setAllowed("demo.reader", entry, true);
    router.receive(PluginBusMessage(Operation::discover, Uuid::random()), "demo.reader", now);
    pump();

    ASSERT_EQ(client.providers().size(), 1u);
    client.select("demo.speech/speak_text");
    // 2,048 + 8 = 2,056 bytes, which needs two segments. Joining what was heard shows that nothing
    // was lost, repeated or reordered at the cut.
    const std::string text = repeated("x", 2048) + "Goodbye.";
    client.read(text);
    // One pump carries the whole reading: the answer to the first segment makes the client send
    // the second, which lands in the same queue.
    pump();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0] + heard[1], text);
    EXPECT_EQ(client.status(), "Reading finished");
    EXPECT_FALSE(client.active());
}
