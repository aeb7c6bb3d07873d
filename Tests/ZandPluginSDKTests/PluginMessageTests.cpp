/*
 * Checks how a plugin message turns into JSON and back: a header of five required keys, plus
 * optional payloads that are left out when unset. Two helpers feed the tests: header() gives a
 * small JSON object that decodes as it stands, and withEveryPayload() gives a message with its
 * optional members filled. Tests either send a message through text and compare the result, or
 * spoil one key of a good header and expect json::DecodeError. A number that JSON cannot hold must
 * instead raise json::EncodeError on the way out.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginMessage.h"

using namespace zand;

namespace {

// The same session stands in lower case in header(), so a match shows that reading ignores letter
// case and that writing gives upper case. The parse result is dereferenced unchecked, so the
// literal must stay a valid UUID.
const Uuid kSession = *Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// Tests copy this and break one key at a time. It must decode unchanged, or their EXPECT_THROW
// checks would pass for the wrong reason.
json::Value header() {
    return json::parse(R"({"apiVersion":1,"type":"hello","pluginID":"com.example.notes",
                           "session":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","sequence":7})");
}

PluginMessage withEveryPayload() {
    PluginMessage m("snapshot", "com.example.notes", kSession, 9);
    m.action = "refresh";
    m.snapshot =
        PluginSnapshot("Notes", "3 open", "", 50.0, {{"Due", "today"}}, {PluginAction("go", "Go", true)});
    m.features = std::vector<std::string>{"actions-v1", "agenda-v1"};
    m.visible = true;
    // These bytes are not valid UTF-8, so they survive the trip through JSON text only in an
    // encoded form.
    m.frame = PluginFrame(Bytes{"\xFF\xD8\xFF\xE0"});
    m.bus = PluginBusMessage(PluginBusMessage::Operation::invoke, kSession,
                             PluginActionAddress("com.example.x", "run"), std::nullopt, std::nullopt,
                             PluginValues{{"n", PluginValue::number(2)}});
    m.agenda = PluginAgenda(Date{100}, Date{90}, Date{400}, {});
    // Negative and fractional, so that a lost sign or a cut to whole seconds would show. The half
    // is exact in binary, which makes the equality check sound.
    m.agendaDate = Date{-86400.5};
    m.viewEvent = PluginViewEvent("main", "r1", "pick", {{"id", PluginValue::string("a/b")}});
    m.volumeCommand = PluginVolumeCommand(kSession, "spk", PluginVolumeOperation::setVolume(0.25), 1.7e9);
    m.volumeResult = PluginVolumeResult(kSession, "spk", std::nullopt, std::string("Device busy."));
    m.viewResource = PluginViewResourceRequest(kSession, "main", "r1", "covers/a.png");
    m.viewResourceResult = PluginViewResourceResult(kSession, "image/png", Bytes{"\x89PNG"}, std::nullopt);
    m.viewResourceCancel = kSession;
    m.caption = PluginTransientCaption(PluginTransientCaption::Phase::active, "Listening", "", "", "mic", 2u);
    m.locale = PluginLocale{"de_DE", 2};
    return m;
}

} // namespace

TEST(PluginMessageJson, HeaderOnly) {
    PluginMessage m("ready", "com.example.notes", kSession, 0);
    EXPECT_EQ(m.apiVersion, 1);
    // Keys come out in alphabetical order without spaces, which is what makes comparing whole
    // strings possible. Unset payloads leave no key behind.
    EXPECT_EQ(json::write(m.toJson()), R"({"apiVersion":1,"pluginID":"com.example.notes","sequence":0,)"
                                       R"("session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","type":"ready"})");
    // Empty texts and any number of features are the framing's business, not the envelope's.
    PluginMessage empty("", "", kSession, 1);
    empty.features = std::vector<std::string>(500, "f");
    const auto back = PluginMessage::fromJson(empty.toJson());
    EXPECT_EQ(back.type, "");
    EXPECT_EQ(back.features->size(), 500u);
}

TEST(PluginMessageJson, EveryPayloadRoundTrips) {
    const auto m = withEveryPayload();
    const auto text = json::write(m.toJson());
    const auto back = PluginMessage::fromJson(json::parse(text));
    // Equal text alone proves little: a payload that toJson() dropped would be missing from both
    // sides. The member comparisons and the key loop below close that gap.
    EXPECT_EQ(json::write(back.toJson()), text);
    EXPECT_EQ(back.action, m.action);
    EXPECT_EQ(back.snapshot, m.snapshot);
    EXPECT_EQ(back.features, m.features);
    EXPECT_EQ(back.visible, m.visible);
    EXPECT_EQ(back.frame->jpeg, m.frame->jpeg);
    EXPECT_EQ(back.bus, m.bus);
    EXPECT_EQ(back.agenda, m.agenda);
    EXPECT_EQ(back.agendaDate, m.agendaDate);
    EXPECT_EQ(back.viewEvent, m.viewEvent);
    EXPECT_EQ(back.volumeCommand, m.volumeCommand);
    EXPECT_EQ(back.volumeResult, m.volumeResult);
    EXPECT_EQ(back.viewResource, m.viewResource);
    EXPECT_EQ(back.viewResourceResult->data, m.viewResourceResult->data);
    EXPECT_EQ(back.viewResourceResult->mime, m.viewResourceResult->mime);
    EXPECT_EQ(back.viewResourceCancel, m.viewResourceCancel);
    EXPECT_EQ(back.caption, m.caption);
    EXPECT_EQ(back.locale, m.locale);
    for (const char* key : {"action", "snapshot", "features", "visible", "frame", "bus", "agenda",
                            "agendaDate", "viewEvent", "volumeCommand", "volumeResult", "viewResource",
                            "viewResourceResult", "viewResourceCancel", "caption", "locale"})
        EXPECT_TRUE(m.toJson().contains(key)) << key;
}

TEST(PluginMessageJson, HeaderKeys) {
    const auto h = header();
    const auto m = PluginMessage::fromJson(h);
    EXPECT_EQ(m.session, kSession);
    EXPECT_EQ(m.toJson()["session"], "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

    // Each header key is tried missing and then null. Null does not count as absent here, and both
    // are refused, unlike with the payloads.
    for (const char* key : {"apiVersion", "type", "pluginID", "session", "sequence"}) {
        auto j = h;
        j.erase(key);
        EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError) << key;
        j[key] = nullptr;
        EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError) << key;
    }
    // No value is converted or rounded to fit: a string and a boolean are refused, and the last
    // number is 2^64, one more than a 64-bit unsigned integer holds.
    for (const char* bad : {"-1", "1.5", "\"7\"", "true", "18446744073709551616"}) {
        auto j = h;
        j["sequence"] = json::parse(bad);
        EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError) << bad;
    }
    auto j = h;
    j["apiVersion"] = 1.5;
    EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError);
    j = h;
    j["session"] = "not-a-uuid";
    EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError);

    // The largest sequence reads and writes back unchanged, through text.
    const std::string text = R"({"apiVersion":2,"pluginID":"p","sequence":18446744073709551615,)"
                             R"("session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","type":"t","unknown":[1]})";
    // 2^64 - 1 has no exact double, so this fails if the number passes through floating point on
    // the way in or out. The unknown key is ignored and not written back.
    const auto big = PluginMessage::fromJson(json::parse(text));
    EXPECT_EQ(big.sequence, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(big.apiVersion, 2); // only the framing refuses it
    EXPECT_EQ(json::write(big.toJson()), R"({"apiVersion":2,"pluginID":"p","sequence":18446744073709551615,)"
                                         R"("session":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","type":"t"})");
}

TEST(PluginMessageJson, PayloadsReadAsAbsentWhenNull) {
    auto j = header();
    for (const char* key : {"snapshot", "bus", "agendaDate", "caption", "viewResourceCancel"})
        j[key] = nullptr;
    const auto m = PluginMessage::fromJson(j);
    EXPECT_FALSE(m.snapshot || m.bus || m.agendaDate || m.caption || m.viewResourceCancel);
    // Only the five header keys remain: a payload read as null is left out on writing, not written
    // as null.
    EXPECT_EQ(m.toJson().size(), 5u);

    // A present payload must read as its record.
    j = header();
    // An empty object is present, not absent, so the keys that a snapshot requires are missed.
    j["snapshot"] = json::object();
    EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError);
    j = header();
    // The at sign is outside the base64 alphabet.
    j["frame"] = json::parse(R"({"jpeg":"@@"})");
    EXPECT_THROW(PluginMessage::fromJson(j), json::DecodeError);
}

TEST(PluginMessageJson, Dates) {
    PluginMessage m("agenda", "p", kSession, 1);
    m.agendaDate = Date{0};
    EXPECT_EQ(m.toJson()["agendaDate"], 0);
    // The comma in the search text ends the number, so 0.0 or 0.5 would not match.
    EXPECT_NE(json::write(m.toJson()).find("\"agendaDate\":0,"), std::string::npos);
    // Dates are written as seconds since the start of 2001 in UTC. That is 11,323 days after the
    // Unix epoch, and 11,323 * 86,400 = 978,307,200, so Unix time 0 becomes the negative of it.
    m.agendaDate = Date::fromUnixSeconds(0);
    EXPECT_NE(json::write(m.toJson()).find("\"agendaDate\":-978307200,"), std::string::npos);
}

TEST(PluginMessageEncoding, NonFiniteNumbersAreNotWritten) {
    auto m = withEveryPayload();
    // Setting the value raises nothing; the error comes from encoding, where JSON has no form for
    // NaN.
    m.snapshot->progress = NAN;
    EXPECT_THROW((void)m.encoded(), json::EncodeError);
}
