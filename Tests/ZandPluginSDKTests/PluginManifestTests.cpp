/*
 * Checks in which order the rules of a plugin manifest are reported, the limits of its texts and
 * lists, and its JSON form. The tests start from a valid manifest decoded from one constant text
 * and change it field by field. Icon, launch mode and interface version have sentences of their
 * own, while the remaining fields share a general one, so a case for those should break a single
 * rule.
 */
#include <functional>

#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginManifest.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

// Holds the six required keys and leaves out launchMode and icon, so it is also the smallest
// manifest that decodes.
const char* kValid = R"({"id":"zq.kyro.player","name":"Player","version":"1.0.0","apiVersion":1,)"
                     R"("summary":"Plays things.","capabilities":["Controls playback"]})";

// Decodes anew on each call, so a test may change the result without touching that of another.
PluginManifest valid() {
    return PluginManifest::fromJson(json::parse(kValid));
}

} // namespace

// Breaks four groups of rules at once and repairs them one by one. Each new sentence shows which
// group comes next: icon, launch mode, interface version, then the identity.
TEST(PluginManifest, RuleGroupsInOrder) {
    auto m = valid();
    EXPECT_EQ(problemOf(m), "");
    m.icon = PluginIcon("Bolt", "ffffff");
    m.launchMode = "app";
    m.apiVersion = 2;
    m.id = "bad";
    EXPECT_EQ(problemOf(m), "Invalid module icon. Use a symbol name of lower-case letters and digits joined "
                            "by dots (music.note) and a six-digit RGB color without #.");
    m.icon.reset();
    EXPECT_EQ(problemOf(m), "Unsupported plugin launch mode.");
    // The capital letter alone makes this mode unsupported, as the name is compared with its case.
    m.launchMode = "Application";
    EXPECT_EQ(problemOf(m), "Unsupported plugin launch mode.");
    m.launchMode.reset();
    EXPECT_EQ(problemOf(m), "This plugin requires a different plugin interface version.");
    m.apiVersion = 1;
    EXPECT_EQ(problemOf(m), "Invalid plugin manifest.");
    // With the id repaired, both optional fields return with valid values, which shows that they
    // pass when present and not only when absent.
    m.id = "zq.kyro.player";
    m.launchMode = "application";
    m.icon = PluginIcon("bolt", "ffffff", "star");
    EXPECT_EQ(problemOf(m), "");
}

TEST(PluginManifest, IdentityTextsVersionAndCapabilities) {
    // One letter, 49 times a dot with a letter, and a last letter make 1 + 98 + 1 = 100
    // characters. Adding the d only lengthens the last label, so the case of 101 can fail for its
    // length alone.
    const std::string hundred = "a" + repeated(".b", 49) + "c";
    // The name of 80 uses a letter of two bytes, so its 160 bytes pass only if characters are
    // counted. A hyphen is refused in the first label of an id and accepted in later ones. A
    // version needs three numbers of at most four digits, and leading zeros are allowed.
    struct Case {
        const char* what;
        std::function<void(PluginManifest&)> change;
        bool valid;
    } cases[] = {
        {"id without dot", [](auto& m) { m.id = "kyro"; }, false},
        {"id upper case", [](auto& m) { m.id = "zq.Kyro"; }, false},
        {"hyphen in first label", [](auto& m) { m.id = "zq-x.kyro"; }, false},
        {"hyphen in later label", [](auto& m) { m.id = "zq.kyro-x.a-1"; }, true},
        {"id of 100", [&](auto& m) { m.id = hundred; }, true},
        {"id of 101", [&](auto& m) { m.id = hundred + "d"; }, false},
        {"name of 80", [](auto& m) { m.name = repeated("\xC3\xA9", 80); }, true},
        {"name of 81", [](auto& m) { m.name = std::string(81, 'n'); }, false},
        {"empty name", [](auto& m) { m.name = ""; }, false},
        {"summary of 500", [](auto& m) { m.summary = std::string(500, 's'); }, true},
        {"summary of 501", [](auto& m) { m.summary = std::string(501, 's'); }, false},
        {"empty summary", [](auto& m) { m.summary = ""; }, true},
        {"two-part version", [](auto& m) { m.version = "1.0"; }, false},
        {"five-digit number", [](auto& m) { m.version = "10000.0.0"; }, false},
        {"zeros and four digits", [](auto& m) { m.version = "0000.9999.0"; }, true},
        {"12 capabilities", [](auto& m) { m.capabilities.assign(12, "c"); }, true},
        {"13 capabilities", [](auto& m) { m.capabilities.assign(13, "c"); }, false},
        {"no capabilities", [](auto& m) { m.capabilities.clear(); }, true},
        {"capability of 160", [](auto& m) { m.capabilities = {std::string(160, 'c')}; }, true},
        {"capability of 161", [](auto& m) { m.capabilities = {std::string(161, 'c')}; }, false},
        {"empty capability",
         [](auto& m) {
             // The good entry in front shows that the check does not stop at the first capability.
             m.capabilities = {"a", ""};
         },
         false},
    };
    for (const auto& c : cases) {
        auto m = valid();
        c.change(m);
        EXPECT_EQ(problemOf(m), c.valid ? "" : "Invalid plugin manifest.") << c.what;
    }
}

TEST(PluginManifest, Json) {
    auto m = valid();
    // Keys are written in alphabetical order, and the absent launchMode and icon leave none
    // behind.
    EXPECT_EQ(json::write(m.toJson()),
              R"({"apiVersion":1,"capabilities":["Controls playback"],"id":"zq.kyro.player","name":"Player",)"
              R"("summary":"Plays things.","version":"1.0.0"})");
    m.launchMode = "application";
    m.icon = PluginIcon("bolt", "ffffff");
    EXPECT_EQ(PluginManifest::fromJson(json::parse(json::write(m.toJson()))), m);

    // Null for an optional key means absent and an unknown key is ignored, so the result equals
    // the plain manifest.
    auto withExtras = json::parse(kValid);
    withExtras["launchMode"] = nullptr;
    withExtras["icon"] = nullptr;
    withExtras["homepage"] = "https://example.org";
    EXPECT_EQ(PluginManifest::fromJson(withExtras), valid());
    EXPECT_EQ(problemOf(PluginManifest::fromJson(withExtras)), "");

    // Each key is removed from a fresh copy, so a single missing key has to be enough to stop the
    // decoding.
    for (const char* key : {"id", "name", "version", "apiVersion", "summary", "capabilities"}) {
        auto missing = json::parse(kValid);
        missing.erase(key);
        EXPECT_THROW((void)PluginManifest::fromJson(missing), json::DecodeError) << key;
    }
    // Here the keys are present with the wrong type. A version given as text or with a fraction is
    // not converted, and the optional launchMode and icon must have the right type once they hold
    // a value.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json::Value>>{{"apiVersion", "1"},
                                                                                     {"apiVersion", 1.5},
                                                                                     {"capabilities", "x"},
                                                                                     {"launchMode", 1},
                                                                                     {"icon", "bolt"}}) {
        auto wrong = json::parse(kValid);
        wrong[key] = value;
        EXPECT_THROW((void)PluginManifest::fromJson(wrong), json::DecodeError) << key;
    }
}
