/*
 * Checks the records built around a module package: the installed entry with its state,
 * configuration and visibility, and the request and response records. They are encoded and
 * decoded, and keys are removed or given the wrong type to show which ones are required. Optional
 * fields that are unset stay out of the JSON, and in a response null reads the same as absent. The
 * installed entry and the request are built from one small weather package.
 */
#include <gtest/gtest.h>

#include "zand/ModuleRecords.h"

using namespace zand;

namespace {

ModulePackage weatherPackage() {
    // Fields not set here, such as the schema and API versions, keep their defaults. Those must
    // pass validate(), which the first test asserts before it uses the package.
    ModulePackage p;
    p.id = "zq.kyro.weather";
    p.name = "Weather";
    p.version = "1.0.0";
    p.author = "Kyro";
    p.initialState = {{"temperature", "12"}};
    p.settings = {{"unit", "Unit", "metric"}, {"city", "City", ""}};
    p.actions = {{"refresh", "Refresh"}};
    p.card = {{"t", ModuleComponent::Kind::text, "{temperature} in {city}", std::nullopt, std::nullopt}};
    p.script = "function reduce(s) { return s; }";
    return p;
}

// Returns a set, so comparisons do not depend on the order in which the keys were written.
std::set<std::string> keysOf(const json::Value& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key());
    return keys;
}

} // namespace

TEST(InstalledModule, NewEntryFromAPackage) {
    const auto package = weatherPackage();
    ASSERT_NO_THROW(package.validate());
    const InstalledModule module(package);
    EXPECT_EQ(module.package, package);
    EXPECT_EQ(module.id(), "zq.kyro.weather");
    // The state starts from the package's initial state and the configuration from the defaults of
    // its settings, so city is present with an empty text.
    EXPECT_EQ(module.state, package.initialState);
    EXPECT_EQ(module.configuration, (ModuleTextMap{{"unit", "metric"}, {"city", ""}}));
    EXPECT_TRUE(module.enabled);
    EXPECT_TRUE(module.hiddenDisplayIDs.empty());
    EXPECT_FALSE(module.compactActivity);
}

TEST(InstalledModule, VisibilityPerDisplay) {
    InstalledModule module(weatherPackage());
    for (const char* display : {"37D8832A-2D66-02CA-B9F7-8F30A301B230", "display-1", ""})
        EXPECT_TRUE(module.isVisible(display)) << display;
    // A display is hidden only if its ID is listed here; unknown IDs count as visible. Turning the
    // module off below hides it on listed and unlisted displays alike.
    module.hiddenDisplayIDs = {"display-1"};
    EXPECT_FALSE(module.isVisible("display-1"));
    EXPECT_TRUE(module.isVisible("display-2"));
    module.enabled = false;
    for (const char* display : {"display-1", "display-2"})
        EXPECT_FALSE(module.isVisible(display)) << display;
}

TEST(InstalledModule, JsonNeedsAllSixKeys) {
    InstalledModule module(weatherPackage());
    module.hiddenDisplayIDs = {"b", "a"};
    // Differs from the value in a new entry, so the round trip would show a field that is dropped
    // and refilled with its default.
    module.compactActivity = true;
    const json::Value encoded = module.toJson();
    EXPECT_EQ(keysOf(encoded), (std::set<std::string>{"package", "state", "configuration", "enabled",
                                                      "hiddenDisplayIDs", "compactActivity"}));
    EXPECT_EQ(InstalledModule::fromJson(json::parse(json::write(encoded))), module);

    // No key has a default when reading: removing any one of the six makes decoding fail instead
    // of filling it in.
    for (const auto& key : keysOf(encoded)) {
        json::Value v = encoded;
        v.erase(key);
        EXPECT_THROW((void)InstalledModule::fromJson(v), json::DecodeError) << key;
    }
    json::Value repeated = encoded;
    repeated["hiddenDisplayIDs"] = json::Value::array({"x", "x"});
    EXPECT_EQ(InstalledModule::fromJson(repeated).hiddenDisplayIDs, (std::set<std::string>{"x"}));
    // A stored list of modules reads as a whole or not at all.
    json::Value list = json::Value::array({encoded, encoded});
    list[1]["enabled"] = "yes";
    EXPECT_THROW((void)json::decode<std::vector<InstalledModule>>(list), json::DecodeError);
}

TEST(ModuleRequest, OptionalFieldsStayOut) {
    const ModuleRequest plain(weatherPackage(), {{"temperature", "12"}}, {{"unit", "metric"}});
    const json::Value encoded = json::parse(json::encodeDocument(plain));
    EXPECT_EQ(keysOf(encoded), (std::set<std::string>{"package", "state", "configuration"}));
    const auto decoded = json::decodeDocument<ModuleRequest>(json::write(encoded));
    EXPECT_FALSE(decoded.action);
    EXPECT_FALSE(decoded.event);
    EXPECT_EQ(decoded, plain);

    ModuleRequest full = plain;
    full.action = "refresh";
    // The event carries JSON as a text inside JSON. Its quotes have to be escaped on writing and
    // restored on reading for the two requests to compare equal.
    full.event = ModuleFeedEvent{"temperature", R"({"value":"12.5","path":"a/b"})"};
    const std::string text = json::encodeDocument(full);
    EXPECT_NE(text.find(R"("feedID":"temperature")"), std::string::npos);
    EXPECT_EQ(json::decodeDocument<ModuleRequest>(text), full);

    EXPECT_THROW((void)json::decodeDocument<ModuleFeedEvent>(R"({"feedID":"t"})"), json::DecodeError);
    EXPECT_THROW((void)json::decodeDocument<ModuleFeedEvent>(R"({"json":"{}"})"), json::DecodeError);
    EXPECT_THROW((void)json::decodeDocument<ModuleRequest>(R"({"state":{},"configuration":{}})"),
                 json::DecodeError);
}

TEST(ModuleResponse, EitherFieldMayBeAbsent) {
    const auto stateOnly = json::decodeDocument<ModuleResponse>(R"({"state":{"count":"1"}})");
    EXPECT_EQ(stateOnly.state, (ModuleTextMap{{"count", "1"}}));
    EXPECT_FALSE(stateOnly.error);

    const auto both = json::decodeDocument<ModuleResponse>(R"({"state":{},"error":"Module failed."})");
    EXPECT_EQ(both.error, "Module failed.");
    // An empty state object is present, unlike a missing or null one, so a reader can tell an
    // emptied state from no state.
    EXPECT_TRUE(both.state);

    const auto empty = json::decodeDocument<ModuleResponse>("{}");
    EXPECT_FALSE(empty.state);
    EXPECT_FALSE(empty.error);
    const auto nulls = json::decodeDocument<ModuleResponse>(R"({"state":null,"error":null})");
    EXPECT_EQ(nulls, empty);

    EXPECT_EQ(json::encodeDocument(ModuleResponse()), "{}");
    EXPECT_EQ(json::encodeDocument(ModuleResponse(std::nullopt, "Took too long.")),
              R"({"error":"Took too long."})");
    // A slash is written with a backslash before it, so 1/2 takes four bytes in the JSON instead
    // of three.
    EXPECT_EQ(json::encodeDocument(ModuleResponse(ModuleTextMap{{"a", "1/2"}})), R"({"state":{"a":"1\/2"}})");
    // State values are texts.
    EXPECT_THROW((void)json::decodeDocument<ModuleResponse>(R"({"state":{"count":1}})"), json::DecodeError);
}
