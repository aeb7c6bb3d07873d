/*
 * Checks the volume types shared by a host and its plugins: the endpoint state, the operation, the
 * command that carries an operation, and the result that carries a state or an error. Tables of
 * cases pair one value with the exact sentence its validate() must report, empty when it is valid.
 * Most cases sit on a limit or just beyond it. The JSON checks fix key names, omitted values and
 * the errors for malformed input, and they show that decoding and validation are separate steps.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginVolume.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;
using Operation = PluginVolumeOperation;

namespace {

const Uuid kId = *Uuid::parse("6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F");

// A valid endpoint that the cases below alter. The order is id, name, available, volume, muted,
// canSetVolume, canMute, observedAt; the time 1000 matches the "now" used by the freshness test.
PluginVolumeEndpoint endpoint() {
    return PluginVolumeEndpoint("dac", "Desk DAC", true, 0.5, false, true, true, 1000);
}

} // namespace

// The id limit counts bytes and the name limit counts characters. With a three-byte character, 67
// of them make an id of 201 bytes, which fails, while 80 make a name of 240 bytes, which passes.
// Minus zero passes because it compares equal to zero. NaN fails every ordered comparison, so a
// range check has to be written so that it rejects NaN too.
TEST(PluginVolumeEndpoint, ValidationRules) {
    const std::string invalid = "Invalid volume endpoint.";
    struct Case {
        const char* what;
        std::function<void(PluginVolumeEndpoint&)> change;
        bool valid;
    } cases[] = {
        {"plain", [](auto&) {}, true},
        {"id of 200 bytes", [](auto& e) { e.id = std::string(200, 'i'); }, true},
        {"id of 201 bytes in 67 characters", [](auto& e) { e.id = repeated("\xE2\x82\xAC", 67); }, false},
        {"empty id", [](auto& e) { e.id = ""; }, false},
        {"name of 80 multi-byte", [](auto& e) { e.name = repeated("\xE2\x82\xAC", 80); }, true},
        {"name of 81", [](auto& e) { e.name = std::string(81, 'n'); }, false},
        {"empty name", [](auto& e) { e.name = ""; }, false},
        {"observed at 0", [](auto& e) { e.observedAt = 0; }, true},
        {"observed at -0", [](auto& e) { e.observedAt = -0.0; }, true},
        {"observed at -1", [](auto& e) { e.observedAt = -1; }, false},
        {"observed at inf", [](auto& e) { e.observedAt = INFINITY; }, false},
        {"observed at NaN", [](auto& e) { e.observedAt = NAN; }, false},
        {"no volume, cannot set",
         [](auto& e) {
             // Both fields change together because a settable volume needs a known value. The
             // reverse is allowed: a volume may be known without being settable, and the same
             // holds for muted and canMute.
             e.volume.reset();
             e.canSetVolume = false;
         },
         true},
        {"no volume, can set", [](auto& e) { e.volume.reset(); }, false},
        {"volume 1", [](auto& e) { e.volume = 1.0; }, true},
        {"volume -0", [](auto& e) { e.volume = -0.0; }, true},
        {"volume 1.001", [](auto& e) { e.volume = 1.001; }, false},
        {"volume NaN", [](auto& e) { e.volume = NAN; }, false},
        {"volume without setting it", [](auto& e) { e.canSetVolume = false; }, true},
        {"can mute without state", [](auto& e) { e.muted.reset(); }, false},
        {"state without muting", [](auto& e) { e.canMute = false; }, true},
        {"unavailable", [](auto& e) { e.available = false; }, true},
    };
    for (const auto& c : cases) {
        // A new endpoint for every case, so one change cannot leak into the next.
        auto e = endpoint();
        c.change(e);
        EXPECT_EQ(problemOf([&] { e.validate(); }), c.valid ? "" : invalid) << c.what;
    }
}

// An observation counts as fresh from 45 seconds old up to 5 seconds ahead of the given time, both
// ends included: with t at 1000 that is 955 to 1005. An unavailable endpoint is not fresh whatever
// its age, and NaN on either side gives false.
TEST(PluginVolumeEndpoint, Freshness) {
    const double t = 1000;
    auto at = [](double observed, bool available = true) {
        auto e = endpoint();
        e.observedAt = observed;
        e.available = available;
        return e;
    };
    EXPECT_TRUE(at(t + 5).isFresh(t));
    EXPECT_FALSE(at(t + 5.001).isFresh(t));
    EXPECT_TRUE(at(t - 45).isFresh(t));
    EXPECT_FALSE(at(t - 45.001).isFresh(t));
    EXPECT_FALSE(at(t, false).isFresh(t));
    EXPECT_FALSE(at(NAN).isFresh(t));
    EXPECT_FALSE(at(t).isFresh(NAN));
}

// A volume lies in 0 to 1 with both ends allowed. A step may go either way by at most 0.25, but
// not by 0, which would change nothing.
TEST(PluginVolumeOperation, ValidationAndMute) {
    struct Case {
        Operation op;
        std::string sentence;
    } cases[] = {
        {Operation::setVolume(0), ""},
        {Operation::setVolume(1), ""},
        {Operation::setVolume(1.01), "Invalid volume."},
        {Operation::setVolume(-0.01), "Invalid volume."},
        {Operation::setVolume(NAN), "Invalid volume."},
        {Operation::adjustVolume(0), "Invalid volume step."},
        {Operation::adjustVolume(-0.25), ""},
        {Operation::adjustVolume(0.25), ""},
        {Operation::adjustVolume(0.2501), "Invalid volume step."},
        {Operation::adjustVolume(NAN), "Invalid volume step."},
        {Operation::setMuted(true), ""},
        {Operation::toggleMute(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.op.validate(); }), c.sentence);
    EXPECT_TRUE(Operation::setMuted(false).isMute());
    EXPECT_TRUE(Operation::toggleMute().isMute());
    EXPECT_FALSE(Operation::setVolume(0.5).isMute());
    EXPECT_FALSE(Operation::adjustVolume(0.1).isMute());
    // Same number, different kind: equality has to compare the kind as well as the operand.
    EXPECT_NE(Operation::setVolume(0.5), Operation::adjustVolume(0.5));
    EXPECT_NE(Operation::setMuted(true), Operation::setMuted(false));
}

// An operation is an object with one key that names its kind, and the operand sits below it under
// "_0". toggleMute has no operand but still writes an empty object.
TEST(PluginVolumeOperation, JsonForm) {
    EXPECT_EQ(json::write(Operation::setVolume(0.5).toJson()), R"({"setVolume":{"_0":0.5}})");
    EXPECT_EQ(json::write(Operation::adjustVolume(-0.0625).toJson()), R"({"adjustVolume":{"_0":-0.0625}})");
    EXPECT_EQ(json::write(Operation::setMuted(true).toJson()), R"({"setMuted":{"_0":true}})");
    EXPECT_EQ(json::write(Operation::toggleMute().toJson()), R"({"toggleMute":{}})");

    // Unknown content is ignored on both levels: "x" inside toggleMute does no harm, and "note"
    // beside setVolume does not count as a second kind.
    EXPECT_EQ(Operation::fromJson(json::parse(R"({"toggleMute":{"x":1}})")), Operation::toggleMute());
    EXPECT_EQ(Operation::fromJson(json::parse(R"({"setVolume":{"_0":0.5},"note":1})")),
              Operation::setVolume(0.5));
    // Only known kinds are counted. The first document has none, the second has two, and the third
    // also has none because key names are case-sensitive.
    for (const char* doc :
         {"{}", R"({"setVolume":{"_0":0.5},"setMuted":{"_0":true}})", R"({"SetVolume":{"_0":1}})"}) {
        // EXPECT_THROW would check the type alone; the message matters here, so the exception is
        // caught by hand and a missing one is reported as a failure.
        try {
            (void)Operation::fromJson(json::parse(doc));
            ADD_FAILURE() << doc;
        } catch (const json::DecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << doc;
        }
    }
    // The key is recognised but its content has the wrong shape. Types are not converted: 1 is no
    // boolean, "0.1" is no number, and toggleMute needs an object, not null.
    for (const char* bad : {R"({"setVolume":0.5})", R"({"setVolume":{}})", R"({"setMuted":{"_0":1}})",
                            R"({"adjustVolume":{"_0":"0.1"}})", R"({"toggleMute":null})", "[]"})
        EXPECT_THROW((void)Operation::fromJson(json::parse(bad)), json::DecodeError) << bad;
}

// A command is valid while its expiry lies after now and at most 15 seconds ahead, so with now at
// 1000 the value 1000 fails and 1015 passes. The last case breaks the operation, the endpoint and
// the expiry at once and expects the step sentence, which fixes that the operation is checked
// first.
TEST(PluginVolumeCommand, ValidationAgainstNow) {
    const double now = 1000;
    struct Case {
        const char* what;
        PluginVolumeCommand command;
        std::string sentence;
    } cases[] = {
        {"plain", {kId, "dac", Operation::setVolume(0.5), now + 10}, ""},
        {"expires now",
         {kId, "dac", Operation::setVolume(0.5), now},
         "Volume gesture expired or has an invalid target."},
        {"expires in 15", {kId, "dac", Operation::setVolume(0.5), now + 15}, ""},
        {"expires in 15.001",
         {kId, "dac", Operation::setVolume(0.5), now + 15.001},
         "Volume gesture expired or has an invalid target."},
        {"expires NaN",
         {kId, "dac", Operation::toggleMute(), NAN},
         "Volume gesture expired or has an invalid target."},
        {"empty endpoint",
         {kId, "", Operation::toggleMute(), now + 10},
         "Volume gesture expired or has an invalid target."},
        {"endpoint of 201 bytes",
         {kId, std::string(201, 'e'), Operation::toggleMute(), now + 10},
         "Volume gesture expired or has an invalid target."},
        {"operation first", {kId, "", Operation::adjustVolume(0), now}, "Invalid volume step."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.command.validate(now); }), c.sentence) << c.what;

    PluginVolumeCommand command(kId, "dac", Operation::adjustVolume(-0.0625), now + 10);
    EXPECT_EQ(json::write(command.toJson()),
              R"({"endpointID":"dac","expiresAt":1010,"operation":{"adjustVolume":{"_0":-0.0625}},)"
              R"("requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})");
    EXPECT_EQ(PluginVolumeCommand::fromJson(command.toJson()), command);
    // The operation key is required, so a command without it fails in decoding and does not reach
    // validate().
    auto noOperation = command.toJson();
    noOperation.erase("operation");
    EXPECT_THROW((void)PluginVolumeCommand::fromJson(noOperation), json::DecodeError);
}

// A result carries either a state or an error, not both and not neither. The error limit counts
// characters, as 350 three-byte ones pass, and an empty error still counts as present. The state
// must have the same id as the result, and a broken state reports the endpoint's own sentence.
TEST(PluginVolumeResult, ValidationAndJson) {
    auto badState = endpoint();
    badState.name = "";
    auto otherState = endpoint();
    otherState.id = "other";
    struct Case {
        const char* what;
        PluginVolumeResult result;
        std::string sentence;
    } cases[] = {
        {"state", {kId, "dac", endpoint(), std::nullopt}, ""},
        {"error of 350", {kId, "dac", std::nullopt, repeated("\xE2\x82\xAC", 350)}, ""},
        {"error of 351", {kId, "dac", std::nullopt, std::string(351, 'e')}, "Invalid volume result."},
        {"empty error", {kId, "dac", std::nullopt, ""}, ""},
        {"neither", {kId, "dac", std::nullopt, std::nullopt}, "Invalid volume result."},
        {"both", {kId, "dac", endpoint(), "Failed."}, "Invalid volume result."},
        {"state of another control", {kId, "dac", otherState, std::nullopt}, "Invalid volume result."},
        {"invalid state", {kId, "dac", badState, std::nullopt}, "Invalid volume endpoint."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.result.validate(); }), c.sentence) << c.what;

    PluginVolumeResult failed(kId, "dac", std::nullopt, "Device is gone.");
    EXPECT_EQ(
        json::write(failed.toJson()),
        R"({"endpointID":"dac","error":"Device is gone.","requestID":"6F1C9A1E-0B7C-4D3A-9E55-2B1A3C4D5E6F"})");
    PluginVolumeResult ok(
        kId, "dac", PluginVolumeEndpoint("dac", "DAC", true, std::nullopt, std::nullopt, false, false, 1.5),
        std::nullopt);
    // Absent volume and muted leave no keys in the written state, while the two capability flags
    // are written even when false.
    EXPECT_EQ(
        json::write(ok.toJson()["state"]),
        R"({"available":true,"canMute":false,"canSetVolume":false,"id":"dac","name":"DAC","observedAt":1.5})");
    EXPECT_EQ(PluginVolumeResult::fromJson(json::parse(json::write(ok.toJson()))), ok);
    // A null state reads as absent and a lower-case id equals its upper-case form, so this decodes
    // to the same value as the result built above.
    EXPECT_EQ(PluginVolumeResult::fromJson(json::parse(
                  R"({"requestID":"6f1c9a1e-0b7c-4d3a-9e55-2b1a3c4d5e6f","endpointID":"dac","state":null,)"
                  R"("error":"Device is gone."})")),
              failed);
    // These six keys are required. volume and muted are missing from the list because they may be
    // absent.
    for (const char* key : {"id", "name", "available", "canSetVolume", "canMute", "observedAt"}) {
        auto missing = endpoint().toJson();
        missing.erase(key);
        EXPECT_THROW((void)PluginVolumeEndpoint::fromJson(missing), json::DecodeError) << key;
    }
    // Null has the same effect as a missing key for the two optional values. The flags go to false
    // with them, since an endpoint that can set or mute needs the matching value to be valid.
    auto nulls = endpoint().toJson();
    nulls["volume"] = nullptr;
    nulls["muted"] = nullptr;
    nulls["canSetVolume"] = false;
    nulls["canMute"] = false;
    EXPECT_EQ(PluginVolumeEndpoint::fromJson(nulls),
              PluginVolumeEndpoint("dac", "Desk DAC", true, std::nullopt, std::nullopt, false, false, 1000));
}
