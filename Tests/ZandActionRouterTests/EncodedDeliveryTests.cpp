// Deliveries as the lines a host writes to plugins: each line is the envelope the
// library's encoder makes of the record, and reads back as that record.

#include "RouterTestSupport.h"
#include "zand/PluginLines.h"
#include "zand/PluginMessage.h"

using namespace routertest;

namespace {

// One delivery as either router made it. For the plain router the line stays empty, so a missing
// line among the encoded deliveries shows up as a failure in the test.
struct Received {
    std::string to;
    PluginBusMessage message;
    std::optional<std::string> line;
};

// The same bus traffic through a router that hands out records and through one that
// hands out lines.
class EncodedDeliveryTest : public ::testing::Test {
protected:
    // Both callbacks append in delivery order, and the test relies on that: it compares the two
    // vectors index by index.
    void SetUp() override {
        plain.setDeliver([this](const std::string& to, const PluginBusMessage& m) {
            plainSent.push_back({to, m, std::nullopt});
        });
        encoded.setDeliverEncoded([this](const std::string& to, const ActionRouter::Delivery& d) {
            // Asked for in the order a host would not: the line first.
            std::optional<std::string> line = d.line();
            // The line and the record are kept in the vector, so the test can check them after the
            // delivery itself is over.
            lines.push_back({to, d.message(), std::move(line)});
        });
    }

    // The step runs twice, so whatever it sends must be the same both times. Random values have to
    // be drawn before the call, not inside the step.
    template <class Step> void both(Step step) {
        step(plain);
        step(encoded);
    }

    // The session is drawn once and given to both routers. It is also kept in the map, because the
    // expected envelope of each line names the session of its recipient.
    void connectAll(const std::string& id) {
        const Uuid session = Uuid::random();
        sessions[id] = session;
        both([&](ActionRouter& r) { r.connect(id, "fp-" + id, session); });
    }

    void receive(const PluginBusMessage& m, const std::string& from) {
        both([&](ActionRouter& r) { r.receive(m, from, now); });
    }

    ActionRouter plain;
    ActionRouter encoded;
    std::vector<Received> plainSent;
    std::vector<Received> lines;
    std::map<std::string, Uuid> sessions;
    // The time is fixed and no step advances it, so both routers see every message at the same
    // instant.
    RouterTime now{Date{800000000}, MonotonicTime{} + std::chrono::hours(100)};
};

// Catalog messages carry a new request id per broadcast: compared without it.
PluginBusMessage withoutRequest(PluginBusMessage m) {
    // Only catalog messages lose their id; other operations are compared with theirs. The
    // parameter is a copy, so the recorded message keeps its real id for the envelope check.
    if (m.operation == Operation::catalog)
        m.requestID = Uuid();
    return m;
}

} // namespace

TEST_F(EncodedDeliveryTest, EveryLineIsTheEnvelopeOfItsRecordAndTheSameTrafficAsRecords) {
    connectAll("tools.player");
    connectAll("a.caller");
    connectAll("b.other");
    const PluginValueSchema query({PluginParameter("q", PluginParameter::Kind::string, true)});
    PluginBusMessage registration(Operation::register_, uuidFor(1));
    registration.registration =
        PluginRegistration({action("read", Effect::readOnly, true, 30, std::nullopt, query),
                            action("edit", Effect::localChange), action("wipe", Effect::externalChange)},
                           {channel("volume")});
    receive(registration, "tools.player");
    // Everything exported except "wipe" is granted to a.caller. That leaves one action whose
    // invocation must be refused, so a failure message is part of the traffic as well.
    both([&](ActionRouter& r) {
        for (const auto& entry : r.exported())
            if (entry.address.name != "wipe")
                r.setAllowed("a.caller", entry, true);
    });
    PluginBusMessage reRegister(Operation::register_, uuidFor(2));
    reRegister.registration = PluginRegistration({action("other")}, {});
    receive(reRegister, "b.other"); // a broadcast with grants applied per caller
    receive(PluginBusMessage(Operation::discover, uuidFor(3)), "a.caller");
    // The value mixes a non-ASCII letter, a slash and quotes, characters that an encoder may have
    // to escape or write as several bytes.
    receive(PluginBusMessage(Operation::invoke, uuidFor(4), PluginActionAddress("tools.player", "read"),
                             std::nullopt, std::nullopt, PluginValues{{"q", PluginValue::string("é/\"x\"")}}),
            "a.caller");
    // The update carries the id of the invocation above, since a run is known by the request id
    // that started it.
    receive(PluginBusMessage(Operation::update, uuidFor(4), std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, PluginRunUpdate(Phase::succeeded, 1.0, "done ✓", {})),
            "tools.player");
    receive(PluginBusMessage(Operation::invoke, uuidFor(5), PluginActionAddress("tools.player", "wipe")),
            "a.caller"); // refused: not granted
    // Subscribing comes before publishing, so the published values find a subscriber.
    receive(PluginBusMessage(Operation::subscribe, uuidFor(6), PluginActionAddress("tools.player", "volume")),
            "a.caller");
    receive(PluginBusMessage(Operation::publish, uuidFor(7), PluginActionAddress("tools.player", "volume"),
                             std::nullopt, std::nullopt, PluginValues{{"q", PluginValue::string("on")}}),
            "tools.player");

    // This has to stop the test on a mismatch: the loop runs over one vector and indexes the other
    // with the same number.
    ASSERT_EQ(lines.size(), plainSent.size());
    std::size_t catalogEntries = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const Received& got = lines[i];
        EXPECT_EQ(got.to, plainSent[i].to);
        EXPECT_EQ(withoutRequest(got.message), withoutRequest(plainSent[i].message));
        if (got.message.catalog && !got.message.catalog->empty())
            ++catalogEntries;
        ASSERT_TRUE(got.line);
        // The expected line is built from the delivered record with its own request id, not from
        // the normalised copy, because the texts must match exactly. An id that never connected
        // would make the session lookup throw.
        const PluginMessage envelope("bus", got.to, sessions.at(got.to), 0, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, got.message);
        EXPECT_EQ(*got.line, envelope.encoded());
        // A new reader for each line shows that the line is complete by itself: it must yield
        // exactly one message without help from the line before or after.
        PluginLines reader;
        const auto read = reader.append(*got.line);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].bus, got.message);
    }
    // Without this floor the comparisons could pass on traffic made only of empty catalogs. At
    // least seven catalog messages must have held an entry.
    EXPECT_GT(catalogEntries, 6u) << "the script reached catalog entries";
}
