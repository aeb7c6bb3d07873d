#include <cmath>
#include <functional>
#include <unordered_set>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginAction.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;
using Effect = PluginRegisteredAction::Effect;
using Kind = PluginParameter::Kind;

namespace {

const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two code points, one character

PluginRegisteredAction action(std::string id = "play", double timeout = 30,
                              std::optional<double> completion = std::nullopt) {
    return PluginRegisteredAction(std::move(id), "Play", PluginValueSchema(), PluginValueSchema(),
                                  Effect::readOnly, false, timeout, completion);
}

PluginChannel channel(std::string id = "level") {
    return PluginChannel(std::move(id), "Level", PluginChannel::Kind::state, PluginValueSchema());
}

const PluginValueSchema kBrokenSchema({{"a", Kind::string, false},
                                       {"a", Kind::string, false}}); // repeated name
const PluginValueSchema kBadConstraint({{"s", Kind::string, false, 1.0}});

} // namespace

TEST(PluginActionAddress, ValidationRules) {
    // "a" + (".b" * 49) + "c" is 100 characters and matches the pattern.
    const std::string hundred = "a" + repeated(".b", 49) + "c";
    ASSERT_EQ(hundred.size(), 100u);
    struct Case {
        std::string plugin, name;
        bool valid;
    } cases[] = {
        {"zq.kyro.hello", "play", true},
        {"zq.kyro-app.x-1", "A_1", true},
        {"local.kyrozand.workflows", "run", true},
        {hundred, "play", true},
        {hundred + "d", "play", false},
        {"kyro", "play", false},
        {"Zq.kyro", "play", false},
        {"zq-x.kyro", "play", false},
        {"zq.9kyro", "play", false},
        {"zq.-kyro", "play", false},
        {"zq..kyro", "play", false},
        {"", "play", false},
        {"zq.kyro", "", false},
        {"zq.kyro", "1play", false},
        {"zq.kyro", "play-now", false},
        {"zq.kyro", std::string(64, 'a'), true},
        {"zq.kyro", std::string(65, 'a'), false},
        {"zq.kyro\n", "play", true}, // ICU's `$` stands before one final line terminator
        {"zq.kyro", "play\n\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { PluginActionAddress(c.plugin, c.name).validate(); }),
                  c.valid ? "" : "Invalid action address.")
            << c.plugin << " " << c.name;
}

TEST(PluginActionAddress, KeyEqualityAndHash) {
    PluginActionAddress a("a.b", "play");
    auto b = PluginActionAddress::fromJson(json::parse(R"({"name":"play","plugin":"a.b","extra":1})"));
    EXPECT_EQ(a.key(), "a.b/play");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PluginActionAddress>{}(a), std::hash<PluginActionAddress>{}(b));
    std::unordered_set<PluginActionAddress> set{a, b, PluginActionAddress("a.b", "Play")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_NE(PluginActionAddress("a.b", "c"), PluginActionAddress("a.b.c", ""));
    EXPECT_THROW((void)PluginActionAddress::fromJson(json::parse(R"({"plugin":"a.b"})")), json::DecodeError);
}

TEST(PluginRegisteredAction, ValidationRulesInOrder) {
    struct Case {
        const char* what;
        PluginRegisteredAction action;
        std::string sentence;
    } cases[] = {
        {"plain", action(), ""},
        {"id not a key", action("play-now"), "Invalid registered action."},
        {"timeout 1", action("a", 1), ""},
        {"timeout 300", action("a", 300), ""},
        {"timeout 0.5", action("a", 0.5), "Invalid registered action."},
        {"timeout 300.5", action("a", 300.5), "Invalid registered action."},
        {"timeout NaN", action("a", NAN), "Invalid registered action."},
        {"timeout inf", action("a", INFINITY), "Invalid registered action."},
        {"completion equal", action("a", 30, 30.0), ""},
        {"completion 86400", action("a", 30, 86400.0), ""},
        {"completion 86400.5", action("a", 30, 86400.5), "Invalid completion limit."},
        {"completion below", action("a", 30, 29.0), "Invalid completion limit."},
        {"completion NaN", action("a", 30, NAN), "Invalid completion limit."},
        // The action's own rules come before the completion limit.
        {"bad timeout and completion", action("a", 0, 5.0), "Invalid registered action."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.action.validate(); }), c.sentence) << c.what;

    auto titled = [](std::string title) {
        auto a = action();
        a.title = std::move(title);
        return problemOf([&] { a.validate(); });
    };
    EXPECT_EQ(titled(repeated(kFlag, 80)), "");
    EXPECT_EQ(titled(repeated(kFlag, 81)), "Invalid registered action.");
    EXPECT_EQ(titled(""), "Invalid registered action.");

    auto schemas = action();
    schemas.input = kBadConstraint;
    schemas.output = kBrokenSchema;
    EXPECT_EQ(problemOf([&] { schemas.validate(); }), "Invalid parameter constraint.");
    schemas.input = PluginValueSchema();
    EXPECT_EQ(problemOf([&] { schemas.validate(); }), "Invalid value schema.");
    // A completion fault is reported before a schema fault.
    schemas.completionTimeoutSeconds = 1.0;
    EXPECT_EQ(problemOf([&] { schemas.validate(); }), "Invalid completion limit.");
}

TEST(PluginChannel, ValidationRules) {
    EXPECT_EQ(problemOf([] { channel().validate(); }), "");
    EXPECT_EQ(problemOf([] { channel("1x").validate(); }), "Invalid channel.");
    auto c = channel();
    c.title = "";
    EXPECT_EQ(problemOf([&] { c.validate(); }), "Invalid channel.");
    c.title = std::string(81, 't');
    EXPECT_EQ(problemOf([&] { c.validate(); }), "Invalid channel.");
    c.title = std::string(80, 't');
    c.schema = kBadConstraint;
    EXPECT_EQ(problemOf([&] { c.validate(); }), "Invalid parameter constraint.");
}

TEST(PluginRegistration, LimitsAndDuplicatesComeFirst) {
    std::vector<PluginRegisteredAction> actions;
    std::vector<PluginChannel> channels;
    for (int i = 0; i < 32; ++i) {
        actions.push_back(action("a" + std::to_string(i)));
        channels.push_back(channel("c" + std::to_string(i)));
    }
    EXPECT_EQ(problemOf([&] { PluginRegistration(actions, channels).validate(); }), "");

    auto moreActions = actions;
    moreActions.push_back(action("a32"));
    EXPECT_EQ(problemOf([&] { PluginRegistration(moreActions, channels).validate(); }),
              "Duplicate or excessive registration.");
    auto moreChannels = channels;
    moreChannels.push_back(channel("c32"));
    EXPECT_EQ(problemOf([&] { PluginRegistration(actions, moreChannels).validate(); }),
              "Duplicate or excessive registration.");

    // An action and a channel may share an id.
    EXPECT_EQ(problemOf([] { PluginRegistration({action("same")}, {channel("same")}).validate(); }), "");
    // Repeats are found before the repeated (invalid) action is examined.
    EXPECT_EQ(problemOf([] {
                  PluginRegistration({action("x", 0), action("x")}, {}).validate();
              }),
              "Duplicate or excessive registration.");
    EXPECT_EQ(problemOf([] {
                  PluginRegistration({}, {channel("x"), channel("x")}).validate();
              }),
              "Duplicate or excessive registration.");
    // Every action before any channel.
    EXPECT_EQ(problemOf([] {
                  PluginRegistration({action("ok"), action("bad", 0)}, {channel("1bad")}).validate();
              }),
              "Invalid registered action.");
    EXPECT_EQ(problemOf([] { PluginRegistration({action("ok")}, {channel("1bad")}).validate(); }),
              "Invalid channel.");
}

TEST(PluginActionJson, RegistrationCodingAndStrictness) {
    auto a = action("play", 30, 60.0);
    a.effect = Effect::externalChange;
    a.cancellable = true;
    a.input = PluginValueSchema({{"level", Kind::number, true, 0.0, 1.0}});
    PluginRegistration reg({a, action("stop")}, {channel()});
    const auto encoded = json::write(reg.toJson());
    EXPECT_EQ(PluginRegistration::fromJson(json::parse(encoded)), reg);

    // Absent completion limit leaves its key out; the record's keys are its field names.
    EXPECT_EQ(json::write(action("stop").toJson()),
              R"({"cancellable":false,"effect":"readOnly","id":"stop","input":{"fields":[]},)"
              R"("output":{"fields":[]},"timeoutSeconds":30,"title":"Play"})");
    EXPECT_EQ(json::write(channel().toJson()),
              R"({"id":"level","kind":"state","schema":{"fields":[]},"title":"Level"})");

    EXPECT_THROW((void)PluginRegistration::fromJson(json::parse(R"({"actions":[]})")), json::DecodeError);
    EXPECT_EQ(PluginRegistration::fromJson(json::parse(R"({"actions":[],"channels":[]})")),
              PluginRegistration());

    auto actionJson = action().toJson();
    for (const char* effect : {"ReadOnly", "read-only", ""}) {
        auto bad = actionJson;
        bad["effect"] = effect;
        EXPECT_THROW((void)PluginRegisteredAction::fromJson(bad), json::DecodeError) << effect;
    }
    for (const char* key : {"id", "title", "input", "output", "effect", "cancellable", "timeoutSeconds"}) {
        auto missing = actionJson;
        missing.erase(key);
        EXPECT_THROW((void)PluginRegisteredAction::fromJson(missing), json::DecodeError) << key;
    }
    auto wrongType = actionJson;
    wrongType["cancellable"] = 1;
    EXPECT_THROW((void)PluginRegisteredAction::fromJson(wrongType), json::DecodeError);
    auto nullCompletion = actionJson;
    nullCompletion["completionTimeoutSeconds"] = nullptr;
    EXPECT_EQ(PluginRegisteredAction::fromJson(nullCompletion), action());

    auto channelJson = channel().toJson();
    channelJson["kind"] = "State";
    EXPECT_THROW((void)PluginChannel::fromJson(channelJson), json::DecodeError);

    EXPECT_EQ(PluginRegisteredAction::effectFromRawValue("localChange"), Effect::localChange);
    EXPECT_EQ(PluginRegisteredAction::effectFromRawValue("LocalChange"), std::nullopt);
    EXPECT_EQ(PluginChannel::kindFromRawValue("event"), PluginChannel::Kind::event);
}

TEST(PluginActionJson, CatalogEntryTakesAnyCombination) {
    const PluginActionAddress address("tools.player", "play");
    for (const auto& entry : {PluginCatalogEntry(address), PluginCatalogEntry(address, action(), channel()),
                              PluginCatalogEntry(address, action())}) {
        const auto text = json::write(entry.toJson());
        EXPECT_EQ(PluginCatalogEntry::fromJson(json::parse(text)), entry) << text;
    }
    EXPECT_EQ(json::write(PluginCatalogEntry(address).toJson()),
              R"({"address":{"name":"play","plugin":"tools.player"}})");
    auto nulls =
        json::parse(R"({"address":{"plugin":"tools.player","name":"play"},"action":null,"channel":null})");
    EXPECT_EQ(PluginCatalogEntry::fromJson(nulls), PluginCatalogEntry(address));
    EXPECT_NE(PluginCatalogEntry(address, action()), PluginCatalogEntry(address, action("play", 31)));
}
