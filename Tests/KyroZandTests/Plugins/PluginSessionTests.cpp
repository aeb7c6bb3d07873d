// The session rules as tables: the order of the checks, negotiation and the features
// a message or a snapshot's content demands.

#include <gtest/gtest.h>

#include "Plugins/PluginSession.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {
namespace {

using zand::PluginMessage;
using zand::Uuid;
namespace S = PluginSession;

// Checks the session rules on hand-built messages, with no plugin process and no store. A rule
// refuses by throwing a ModuleProblem, so small helpers turn each outcome into a string, either a
// fixed word for acceptance or the problem's sentence, and the tables compare that string with the
// expected one. One id and one random session, drawn when the program starts, stand for the plugin
// under test; a row replaces them only to provoke a mismatch. The tests go from the checks on a
// message, through negotiation, to what the negotiated features allow.
const std::string kID = "com.example.p";
const Uuid kSession = Uuid::random();

// The defaults match what verdictOf expects, so a row that gives only a type and a sequence is
// never refused for its identity. No payload is set here; a test that needs one adds it to the
// result.
PluginMessage message(std::string type, std::uint64_t sequence, std::string id = kID,
                      Uuid session = kSession) {
    return PluginMessage(std::move(type), std::move(id), session, sequence);
}

// Here last is the sequence accepted before this message, and ready tells whether the handshake is
// done. A ModuleProblem becomes its sentence; another exception would pass through and fail the
// test.
std::string verdictOf(const PluginMessage& m, bool ready, std::uint64_t last) {
    try {
        return S::check(m, kID, kSession, ready, last) == S::Verdict::handshake ? "handshake" : "content";
    } catch (const zand::ModuleProblem& e) {
        return e.message();
    }
}

TEST(PluginSessionRules, ChecksIdentityHandshakeSequenceAndTypeInOrder) {
    struct Case {
        PluginMessage message;
        bool ready;
        std::uint64_t last;
        std::string expected;
    };
    // Before the handshake only "ready" with sequence 0 passes: a heartbeat at 0 and a "ready" at
    // 1 both fail it. Afterwards the sequence must be above the last one, so 4 and 5 are refused
    // after 5, while 5 after 3 passes: gaps are allowed, repeats are not.
    const Case cases[] = {
        {message("heartbeat", 0), false, 0, S::handshakeFailed},
        {message("ready", 1), false, 0, S::handshakeFailed},
        {message("ready", 0), false, 0, "handshake"},
        {message("ready", 0, "com.example.other"), false, 0, S::identityMismatch},
        {message("ready", 0, kID, Uuid::random()), false, 0, S::identityMismatch},
        {message("snapshot", 0), true, 0, S::invalidMessage},
        {message("heartbeat", 4), true, 5, S::invalidMessage},
        {message("heartbeat", 5), true, 5, S::invalidMessage},
        {message("heartbeat", 5), true, 3, "content"},
        {message("ready", 6), true, 5, S::invalidMessage},
        {message("hello", 6), true, 5, S::invalidMessage},
        {message("heartbeat", 6, kID, Uuid::random()), true, 5, S::identityMismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdictOf(c.message, c.ready, c.last), c.expected)
            << c.message.type << " " << c.message.sequence;
    // Sequence 1 after 0 is the smallest valid step, so only the type could be refused here. The
    // table above refuses "ready" and "hello" once the session is ready, so neither belongs in
    // this list.
    for (const auto type : S::acceptedTypes())
        EXPECT_EQ(verdictOf(message(std::string(type), 1), true, 0), "content") << type;
}

TEST(PluginSessionRules, NegotiationKeepsTheFirstSixteenEntries) {
    EXPECT_TRUE(S::negotiate(std::nullopt).empty());
    // The limit counts entries before duplicates fall away: sixteen copies of one name use it up,
    // the seventeenth entry is dropped, and the set holds a single name.
    std::vector<std::string> repeated(16, "agenda-v1");
    repeated.push_back("volume-v1");
    EXPECT_EQ(S::negotiate(repeated), S::Features{"agenda-v1"});
    // Echoing all 19 offered names loses the last three, "transient-caption-v1" among them.
    const auto echoed = S::negotiate(S::hostFeatures());
    EXPECT_EQ(echoed.size(), 16u);
    EXPECT_TRUE(echoed.contains("view-resources-v1"));
    EXPECT_FALSE(echoed.contains("transient-caption-v1"));
    // Negotiation does not filter by the host's own list; a name the host never offered stays in
    // the set.
    EXPECT_TRUE(S::negotiate(std::vector<std::string>{"unknown-v9"}).contains("unknown-v9"));
    // The counts above rest on these 19 names and their order. A name placed after the sixteenth
    // is lost to a plugin that echoes the whole list.
    ASSERT_EQ(S::hostFeatures().size(), 19u);
    EXPECT_EQ(S::hostFeatures().front(), "dashboard-v1");
    EXPECT_EQ(S::hostFeatures().back(), "transient-caption-v1");
}

std::string gateOf(const PluginMessage& m, const S::Features& features) {
    try {
        S::checkGate(m, features);
        return "passes";
    } catch (const zand::ModuleProblem& e) {
        return e.message();
    }
}

TEST(PluginSessionRules, GatesNeedTheirFeatureAndPayload) {
    // With every feature granted, a refusal can only come from the payload.
    const S::Features all(S::hostFeatures().begin(), S::hostFeatures().end());
    // The bytes are plain letters and not an image, so the gate is seen to judge the size and not
    // the content.
    auto frame = [](std::size_t bytes) {
        PluginMessage m = message("frame", 1);
        m.frame = zand::PluginFrame(zand::Bytes{std::string(bytes, 'x')});
        return m;
    };
    // Only the second action has the extra last argument, 600. One such action beside an ordinary
    // one is enough to demand "actions-long-running-v1" on top of "actions-v1".
    auto longRunning = [] {
        PluginMessage m = message("bus", 1);
        zand::PluginBusMessage bus(zand::PluginBusMessage::Operation::register_, Uuid::random());
        bus.registration = zand::PluginRegistration(
            {zand::PluginRegisteredAction("a", "A", {}, {}, zand::PluginRegisteredAction::Effect::readOnly,
                                          false, 30),
             zand::PluginRegisteredAction("b", "B", {}, {}, zand::PluginRegisteredAction::Effect::readOnly,
                                          false, 30, 600)},
            {});
        m.bus = bus;
        return m;
    };
    struct Case {
        PluginMessage message;
        S::Features features;
        std::string expected;
    };
    // Most rows hold the feature but no payload, or the reverse, and get the same sentence either
    // way. For frames that sentence also covers the size: 65,536 bytes pass and 65,537 do not. A
    // heartbeat needs neither feature nor payload.
    const Case cases[] = {
        {message("present", 1), {}, S::presentationMissing},
        {message("present", 1), {"presentation-v1"}, "passes"},
        {message("caption", 1), all, S::captionsMissing}, // feature without payload
        {message("agenda", 1), {"agenda-v1"}, S::agendaMissing},
        {message("bus", 1), {"actions-v1"}, S::actionsMissing},
        {longRunning(), {"actions-v1"}, S::longRunningMissing},
        {longRunning(), {"actions-v1", "actions-long-running-v1"}, "passes"},
        {message("volumeResult", 1), {"volume-v1"}, S::volumeMissing},
        {message("viewResourceResult", 1), {"view-resources-v1"}, S::resourcesMissing},
        {message("snapshot", 1), all, S::snapshotMissing},
        {message("frame", 1), all, S::invalidFrame},
        {frame(65'536), {"inline-media-v1"}, "passes"},
        {frame(65'537), {"inline-media-v1"}, S::invalidFrame},
        {frame(10), {}, S::invalidFrame},
        {message("heartbeat", 1), {}, "passes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gateOf(c.message, c.features), c.expected) << c.message.type;
}

std::string demandsOf(const zand::PluginSnapshot& snapshot, const S::Features& features) {
    try {
        S::checkSnapshotDemands(snapshot, features);
        return "passes";
    } catch (const zand::ModuleProblem& e) {
        return e.message();
    }
}

TEST(PluginSessionRules, SnapshotContentDemandsItsFeaturesInOrder) {
    const auto withPanel = [](zand::PluginPanel panel) {
        zand::PluginSnapshot snapshot("T", "S", "A");
        snapshot.panels = std::vector<zand::PluginPanel>{std::move(panel)};
        return snapshot;
    };
    // The list is present but empty, and that alone makes the demand: what counts is whether the
    // field is set, not whether it has entries. The empty frames, namespaces and volume endpoints
    // below work the same way.
    zand::PluginPanel formPanel("p", "P");
    formPanel.forms = std::vector<zand::PluginForm>{};
    const auto view = [&](std::optional<std::vector<std::string>> namespaces,
                          std::optional<std::vector<zand::PluginViewFrame>> frames) {
        zand::PluginPanel panel("p", "P");
        panel.customView = zand::PluginCustomView("index.html", "1", {}, {}, namespaces, frames);
        return withPanel(panel);
    };
    const auto remote = std::vector<zand::PluginViewFrame>{zand::PluginViewFrame("https://example.com/"),
                                                           zand::PluginViewFrame("http://127.0.0.1:8080/")};
    // Two broken demands: forms come before custom views.
    zand::PluginPanel both = formPanel;
    both.customView = zand::PluginCustomView("index.html", "1", {}, {});
    zand::PluginSnapshot volume("T", "S", "A");
    volume.volumeEndpoints = std::vector<zand::PluginVolumeEndpoint>{};
    struct Case {
        zand::PluginSnapshot snapshot;
        S::Features features;
        std::string expected;
    };
    // Forms need "actions-v1" as well as "forms-v1", and lacking either gives the forms sentence.
    // An empty frame list needs only "isolated-frames-v1"; the two addresses need
    // "https-frames-v1" too. A snapshot without optional content demands nothing.
    const Case cases[] = {
        {withPanel(formPanel), {"forms-v1"}, S::formsMissing},
        {withPanel(formPanel), {"forms-v1", "actions-v1"}, "passes"},
        {withPanel(both), {}, S::formsMissing},
        {view(std::nullopt, std::nullopt), {}, S::customViewsMissing},
        {view(std::nullopt, std::vector<zand::PluginViewFrame>{}), {"custom-views-v1"}, S::framesMissing},
        {view(std::nullopt, std::vector<zand::PluginViewFrame>{}),
         {"custom-views-v1", "isolated-frames-v1"},
         "passes"},
        {view(std::nullopt, remote), {"custom-views-v1", "isolated-frames-v1"}, S::httpsFramesMissing},
        {view(std::nullopt, remote), {"custom-views-v1", "isolated-frames-v1", "https-frames-v1"}, "passes"},
        {view(std::vector<std::string>{}, std::nullopt), {"custom-views-v1"}, S::resourcesMissing},
        {volume, {}, S::volumeMissing},
        {volume, {"volume-v1"}, "passes"},
        {zand::PluginSnapshot("T", "S", "A"), {}, "passes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(demandsOf(c.snapshot, c.features), c.expected);
}

} // namespace
} // namespace kyrozand
