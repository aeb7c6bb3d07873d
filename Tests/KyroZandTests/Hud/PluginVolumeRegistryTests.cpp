/*
 * Checks the registry that stores the volume endpoints published by plugins and follows each
 * command sent to them. A command goes through request() and the deliver hook to the plugin, and
 * stays waiting until an answer, the timer, a changed list, a disconnect or a failed delivery ends
 * it. The rig records both ends: what was delivered and what the completions were told. Refused
 * requests and malformed input come out as exceptions, while the end of a command reaches its
 * completion as an outcome; a failed delivery does both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Hud/HudTestSupport.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::endpoint;
using hudtest::HudRig;
using zand::PluginVolumeOperation;
using zand::PluginVolumeResult;

// Returns the message of the exception that the work threw, or an empty string if it threw none,
// so empty means accepted. Only types derived from std::exception are caught.
std::string problemOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A registry whose deliveries are recorded; plugin "a" has one endpoint "m".
struct RegistryRig : HudRig {
    zand::Uuid session = zand::Uuid::random();
    std::vector<std::pair<std::string, zand::PluginVolumeCommand>> sent;
    std::vector<VolumeCommandOutcome> outcomes;

    RegistryRig() {
        // The hook holds a pointer to this rig, so a rig must not be copied or moved once built.
        registry.deliver = [this](const std::string& plugin, const zand::Uuid&,
                                  const zand::PluginVolumeCommand& c) { sent.emplace_back(plugin, c); };
        registry.update({endpoint("m", unixNow)}, "a", session);
    }
    // Returns what request() returns: false means the plugin already has a command waiting. Other
    // refusals are thrown and have to be caught with problemOf().
    bool send(const PluginVolumeOperation& op, const std::string& plugin = "a", const std::string& id = "m") {
        return registry.request(op, {plugin, id},
                                [this](const VolumeCommandOutcome& o) { outcomes.push_back(o); });
    }
    // Answers the latest command, so one must have been sent. The time of observation decides
    // whether the registry accepts the state.
    PluginVolumeResult confirm(double observedAt, double volume = 0.8) const {
        return {sent.back().second.requestID, "m", endpoint("m", observedAt, volume), std::nullopt};
    }
};

TEST(PluginVolumeRegistry, EndpointListsAreCheckedWhole) {
    RegistryRig rig;
    // Eight endpoints are accepted for one plugin and a ninth is not. With the one of plugin "a"
    // the registry holds nine.
    std::vector<zand::PluginVolumeEndpoint> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(endpoint("e" + std::to_string(i), rig.unixNow));
    rig.registry.update(eight, "b", rig.session);
    EXPECT_EQ(rig.registry.endpoints().size(), 9u);

    auto nine = eight;
    nine.push_back(endpoint("e8", rig.unixNow));
    auto repeated = eight;
    repeated.back().id = "e0";
    auto badName = std::vector{endpoint("x", rig.unixNow)};
    badName[0].name.clear();
    auto volumeWithoutLevel = std::vector{endpoint("x", rig.unixNow)};
    volumeWithoutLevel[0].volume.reset();
    auto negativeTime = std::vector{endpoint("x", -1)};
    auto levelOutOfRange = std::vector{endpoint("x", rig.unixNow, 1.5)};
    // Each list breaks a single rule. Too many entries or a repeated id fail as a list; an empty
    // name, a missing level, a time before 0 or a level above 1 fail as an endpoint.
    const std::pair<std::vector<zand::PluginVolumeEndpoint>, const char*> cases[] = {
        {nine, "Invalid volume endpoints."},        {repeated, "Invalid volume endpoints."},
        {badName, "Invalid volume endpoint."},      {volumeWithoutLevel, "Invalid volume endpoint."},
        {negativeTime, "Invalid volume endpoint."}, {levelOutOfRange, "Invalid volume endpoint."},
    };
    for (const auto& [list, sentence] : cases) {
        EXPECT_EQ(problemOf([&] { rig.registry.update(list, "b", rig.session); }), sentence);
        EXPECT_EQ(rig.registry.endpoints().size(), 9u); // the earlier list stays
    }
    // Two plugins may use the same endpoint id.
    EXPECT_NE(rig.registry.endpoint({"a", "m"}), nullptr);
    // An update replaces the plugin's whole list: the eight endpoints of "b" give way to one,
    // which leaves one for each plugin.
    rig.registry.update({endpoint("m", rig.unixNow)}, "b", rig.session);
    EXPECT_NE(rig.registry.endpoint({"b", "m"}), nullptr);
    EXPECT_EQ(rig.registry.endpoints().size(), 2u);
}

TEST(PluginVolumeRegistry, FreshnessBounds) {
    RegistryRig rig;
    // Offsets in seconds from now to the time of the state. It is usable from 45 seconds old to 5
    // seconds ahead, with both ends included.
    const std::pair<double, bool> cases[] = {{-45, true}, {5, true}, {-45.001, false}, {5.001, false}};
    for (auto [offset, fresh] : cases) {
        rig.registry.disconnect("a"); // else the newer state stays
        rig.registry.update({endpoint("m", rig.unixNow + offset)}, "a", rig.session);
        const std::string problem = problemOf([&] { rig.send(PluginVolumeOperation::setVolume(0.5)); });
        EXPECT_EQ(problem.empty(), fresh) << offset << problem;
        if (fresh) {
            // Ends the accepted command with a plugin error, so that it is not left waiting after
            // the round.
            rig.registry.receive({rig.sent.back().second.requestID, "m", std::nullopt, "no"}, "a",
                                 rig.session);
        } else {
            EXPECT_EQ(problem, "Selected volume control is unavailable. No change sent.");
        }
    }
}

TEST(PluginVolumeRegistry, RequestsAreRefusedBeforeAnythingIsSent) {
    RegistryRig rig;
    auto fixed = endpoint("fixed", rig.unixNow);
    fixed.canSetVolume = false;
    fixed.canMute = false;
    // Names "m" again because an update replaces the list; with "fixed" alone, "m" would be gone.
    rig.registry.update({endpoint("m", rig.unixNow), fixed}, "a", rig.session);
    struct Case {
        PluginVolumeOperation op;
        std::string endpoint;
        const char* sentence;
    };
    // The first six fail on the number and the last three on the endpoint. Levels outside 0 to 1
    // are refused here, not clamped as the system volume manager does: 1.7 is an error and does
    // not become 1.0.
    const Case cases[] = {
        {PluginVolumeOperation::setVolume(NAN), "m", "Invalid volume."},
        {PluginVolumeOperation::setVolume(INFINITY), "m", "Invalid volume."},
        {PluginVolumeOperation::setVolume(1.7), "m", "Invalid volume."},
        {PluginVolumeOperation::setVolume(-0.2), "m", "Invalid volume."},
        {PluginVolumeOperation::adjustVolume(0), "m", "Invalid volume step."},
        {PluginVolumeOperation::adjustVolume(0.26), "m", "Invalid volume step."},
        {PluginVolumeOperation::setVolume(0.5), "gone",
         "Selected volume control is unavailable. No change sent."},
        {PluginVolumeOperation::setVolume(0.5), "fixed",
         "Selected volume control is unavailable. No change sent."},
        {PluginVolumeOperation::toggleMute(), "fixed",
         "Selected volume control is unavailable. No change sent."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(problemOf([&] { rig.send(c.op, "a", c.endpoint); }), c.sentence) << c.endpoint;
    // Without a hook even a valid request is refused, because nothing could carry it.
    rig.registry.deliver = nullptr;
    EXPECT_EQ(problemOf([&] { rig.send(PluginVolumeOperation::toggleMute()); }),
              "Volume transport unavailable.");
    // A refused request leaves no trace: nothing sent, no completion run and no plugin marked
    // busy, which would block its next command.
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.outcomes.empty());
    EXPECT_TRUE(rig.registry.busyPlugins().empty());
}

TEST(PluginVolumeRegistry, OneCommandWaitsPerPlugin) {
    RegistryRig rig;
    rig.registry.update({endpoint("m", rig.unixNow)}, "b", rig.session);
    EXPECT_TRUE(rig.send(PluginVolumeOperation::adjustVolume(0.0625)));
    // The second command for "a" is turned down without an exception and is not queued, so only
    // two commands are sent in all. Plugin "b" has its own slot.
    EXPECT_FALSE(rig.send(PluginVolumeOperation::setVolume(0.2)));
    EXPECT_TRUE(rig.send(PluginVolumeOperation::setVolume(0.2), "b"));
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0].second.operation,
              PluginVolumeOperation::adjustVolume(0.0625)); // a step stays a step
    // The command itself expires after 10 seconds, while the registry waits 40 seconds for the
    // answer.
    EXPECT_EQ(rig.sent[0].second.expiresAt, rig.unixNow + 10);
    EXPECT_EQ(rig.registry.busyPlugins(), (std::set<std::string>{"a", "b"}));
}

TEST(PluginVolumeRegistry, ForeignAnswersAreDroppedAndTheTimerEndsTheCommand) {
    RegistryRig rig;
    rig.send(PluginVolumeOperation::setVolume(0.8));
    const auto id = rig.sent.back().second.requestID;
    const auto state = endpoint("m", rig.unixNow, 0.8);
    // Each of the four answers is wrong in one respect: the plugin, the session, the endpoint or
    // the request ID. None may end the command, since it would then report a result that belongs
    // to something else.
    rig.registry.receive({id, "m", state, std::nullopt}, "other", rig.session);
    rig.registry.receive({id, "m", state, std::nullopt}, "a", zand::Uuid::random());
    auto otherEndpoint = endpoint("n", rig.unixNow);
    rig.registry.receive({id, "n", otherEndpoint, std::nullopt}, "a", rig.session);
    rig.registry.receive({zand::Uuid::random(), "m", state, std::nullopt}, "a", rig.session);
    EXPECT_TRUE(rig.outcomes.empty());
    // One millisecond short of the 40 second limit, so the next tick shows the exact bound.
    rig.tick(39999ms);
    EXPECT_TRUE(rig.outcomes.empty());
    rig.tick(1ms);
    ASSERT_EQ(rig.outcomes.size(), 1u);
    EXPECT_EQ(rig.outcomes[0].error,
              "Monitor confirmation timed out. It may have applied; nothing was retried.");
    EXPECT_TRUE(rig.registry.busyPlugins().empty());
    // Malformed answers are the plugin's fault.
    EXPECT_EQ(problemOf([&] {
                  rig.registry.receive({id, "m", state, "both"}, "a", rig.session);
              }),
              "Invalid volume result.");
    EXPECT_EQ(problemOf([&] {
                  rig.registry.receive({id, "x", state, std::nullopt}, "a", rig.session);
              }),
              "Invalid volume result.");
}

TEST(PluginVolumeRegistry, AnswersEndTheCommandOnce) {
    struct Case {
        const char* name;
        // Takes the rig because the request ID exists only after the command was sent.
        std::function<PluginVolumeResult(RegistryRig&)> result;
        std::string outcome; // empty: confirmed
        double storedVolume;
    };
    // Longer than a usual message, to show that the plugin's text reaches the completion uncut.
    const std::string longError(350, 'x');
    // Only a confirmation replaces the stored 0.5. A state 46 seconds old misses the 45 second
    // bound. One that is a second old would pass that bound, but it is older than the stored state
    // and is refused too.
    const Case cases[] = {
        {"confirmed", [](RegistryRig& r) { return r.confirm(r.unixNow + 1); }, "", 0.8},
        {"plugin error",
         [&](RegistryRig& r) {
             return PluginVolumeResult{r.sent.back().second.requestID, "m", std::nullopt, longError};
         },
         longError, 0.5},
        {"stale", [](RegistryRig& r) { return r.confirm(r.unixNow - 46); },
         "Volume confirmation was stale. Refresh before trying again.", 0.5},
        {"older than stored", [](RegistryRig& r) { return r.confirm(r.unixNow - 1); },
         "Volume confirmation was stale. Refresh before trying again.", 0.5},
    };
    for (const Case& c : cases) {
        RegistryRig rig;
        rig.send(PluginVolumeOperation::setVolume(0.8));
        rig.registry.receive(c.result(rig), "a", rig.session);
        ASSERT_EQ(rig.outcomes.size(), 1u) << c.name;
        EXPECT_EQ(rig.outcomes[0].confirmed(), c.outcome.empty()) << c.name;
        EXPECT_EQ(rig.outcomes[0].error, c.outcome) << c.name;
        EXPECT_EQ(*rig.registry.endpoint({"a", "m"})->state.volume, c.storedVolume) << c.name;
        // Covers the full 40 second limit, so a timer left running would fire here and add a
        // second outcome.
        rig.tick(40s); // the timer of an ended command does nothing
        EXPECT_EQ(rig.outcomes.size(), 1u) << c.name;
    }
}

TEST(PluginVolumeRegistry, ConfirmedStatesOutliveOlderSnapshots) {
    RegistryRig rig;
    rig.send(PluginVolumeOperation::setVolume(0.8));
    rig.registry.receive(rig.confirm(rig.unixNow + 2), "a", rig.session);
    // Observed at +1, before the confirmed state at +2, so its 0.3 must not replace the 0.8.
    rig.registry.update({endpoint("m", rig.unixNow + 1, 0.3)}, "a", rig.session);
    EXPECT_EQ(*rig.registry.endpoint({"a", "m"})->state.volume, 0.8);
    // The same old time, but now marked unavailable: that is taken over even from an older
    // snapshot.
    rig.registry.update({endpoint("m", rig.unixNow + 1, 0.3, false, false)}, "a", rig.session);
    EXPECT_FALSE(rig.registry.endpoint({"a", "m"})->state.available);
}

TEST(PluginVolumeRegistry, NewListsAndDisconnectsEndWaitingCommands) {
    struct Case {
        const char* name;
        std::function<void(RegistryRig&)> change;
        const char* outcome; // none: still waiting
    };
    // A command survives an update as long as its plugin keeps the session and still lists the
    // endpoint, even as unavailable. Updates of another plugin do not touch it.
    const Case cases[] = {
        {"same list",
         [](RegistryRig& r) {
             r.registry.update({endpoint("m", r.unixNow, 0.5, false, false)}, "a", r.session);
         },
         nullptr},
        {"empty list", [](RegistryRig& r) { r.registry.update({}, "a", r.session); },
         "Volume target changed. Nothing was retried."},
        {"new session",
         [](RegistryRig& r) { r.registry.update({endpoint("m", r.unixNow)}, "a", zand::Uuid::random()); },
         "Volume target changed. Nothing was retried."},
        {"other plugin", [](RegistryRig& r) { r.registry.update({}, "b", r.session); }, nullptr},
        {"disconnect", [](RegistryRig& r) { r.registry.disconnect("a"); },
         "Volume control disconnected. Nothing was retried."},
    };
    for (const Case& c : cases) {
        RegistryRig rig;
        rig.send(PluginVolumeOperation::setVolume(0.8));
        c.change(rig);
        if (c.outcome == nullptr) {
            EXPECT_TRUE(rig.outcomes.empty()) << c.name;
            // A command that still waits must also still block its plugin.
            EXPECT_TRUE(rig.registry.busyPlugins().contains("a")) << c.name;
        } else {
            ASSERT_EQ(rig.outcomes.size(), 1u) << c.name;
            EXPECT_EQ(rig.outcomes[0].error, c.outcome) << c.name;
            EXPECT_TRUE(rig.registry.busyPlugins().empty()) << c.name;
        }
    }
    RegistryRig rig;
    rig.registry.disconnect("a");
    EXPECT_TRUE(rig.registry.endpoints().empty());
}

TEST(PluginVolumeRegistry, AFailedDeliveryEndsTheCommandFirst) {
    RegistryRig rig;
    // Starts as true so that the check below also fails if the completion never runs.
    bool busyInCompletion = true;
    rig.registry.deliver = [](const std::string&, const zand::Uuid&, const zand::PluginVolumeCommand&) {
        throw zand::ModuleProblem("Volume plugin is unavailable.");
    };
    const std::string problem = problemOf([&] {
        // The order matters: the command is removed, then the completion runs, and only then does
        // the problem reach the caller of request().
        rig.registry.request(PluginVolumeOperation::setVolume(0.4), {"a", "m"},
                             [&](const VolumeCommandOutcome& o) {
                                 rig.outcomes.push_back(o);
                                 busyInCompletion = rig.registry.busyPlugins().contains("a");
                             });
    });
    EXPECT_EQ(problem, "Volume plugin is unavailable.");
    ASSERT_EQ(rig.outcomes.size(), 1u);
    EXPECT_EQ(rig.outcomes[0].error, "Volume plugin is unavailable.");
    EXPECT_FALSE(busyInCompletion);

    // A completion may send the next command at once.
    RegistryRig chained;
    bool resent = false;
    chained.registry.request(
        PluginVolumeOperation::setVolume(0.4), {"a", "m"},
        [&](const VolumeCommandOutcome&) { resent = chained.send(PluginVolumeOperation::setVolume(0.6)); });
    // The answer runs the completion, which sends again from inside it. That works only because
    // the plugin is freed first; otherwise the nested request would return false.
    chained.registry.receive(chained.confirm(chained.unixNow), "a", chained.session);
    EXPECT_TRUE(resent);
}

} // namespace
} // namespace kyrozand
