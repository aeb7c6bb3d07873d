/*
 * Checks that a module package is read, validated, filled with text and written back under fixed
 * limits and with fixed error sentences. Most of the tests start from fixture files; the larger
 * ones change a parsed copy and pass it as text to decode(), which answers with a package or
 * throws. problemOf() turns that outcome into a string, empty on success, so accepted and refused
 * input go through the same comparison. Where a case holds several faults, the sentence it expects
 * pins the order of the rules. Many limits are tested at their last allowed value and one past it.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "zand/ModulePackage.h"
#include "zand/ModuleProblem.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Kind = ModuleComponent::Kind;

namespace {

const std::string kNotAPackage = "This is not a valid KyroZand module package: ";

// Binary mode keeps the bytes as stored, which matters for the size checks. A file that cannot be
// opened gives an empty string instead of an error here; decode() then refuses it, so a wrong name
// shows up as a decoding failure.
std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(ZAND_TEST_FIXTURES) / "modules" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The sentence `f` throws, or "" when it succeeds.
std::string decodeProblem(const std::string& data) {
    return problemOf([&] { (void)ModulePackage::decode(data); });
}

// Counts copies, not bytes: 43,691 copies of a three-byte character are 131,073 bytes. The cases
// use this to tell byte limits from character limits.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Writes only these three keys, so valueKey and action stay absent. That is enough for a text
// component, while one of kind progress made here has no state key and breaks a rule.
json::Value component(const std::string& id, const char* kind, const std::string& text = "") {
    return {{"id", id}, {"kind", kind}, {"text", text}};
}

// make gets the index 0 to n - 1 and callers build the ID from it, so the entries differ and only
// their number is under test.
json::Value entries(std::size_t n, const std::function<json::Value(std::size_t)>& make) {
    json::Value list = json::array();
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(make(i));
    return list;
}

// 65,536 bytes of state JSON is easy to reach; this builds a state whose encoded form
// is exactly `bytes` long with 16 entries of at most 2,048 bytes each.
json::Value stateEncodedAs(std::size_t bytes) {
    // Starts too long and trims. Sixteen values of 2,048 bytes are 32,768 bytes; each entry adds 8
    // for its three-character key, the quotes and the colon, and 15 commas and two braces bring
    // the total to 32,913.
    ModuleTextMap state;
    for (int i = 0; i < 16; ++i)
        state["k" + std::to_string(i < 10 ? 0 : 1) + std::to_string(i % 10)] = std::string(2048, 'v');
    std::size_t size = json::encodeDocument(state).size();
    auto it = state.begin();
    // A v takes one byte in the JSON, so cutting a value shortens the encoded form by the same
    // amount. For 32,768 the first value loses 145 bytes and the loop ends after one pass. The
    // target must not lie below 145, the length with all values empty, or the entries run out
    // before it is reached.
    while (size > bytes) {
        const std::size_t cut = std::min(size - bytes, it->second.size());
        it->second.resize(it->second.size() - cut);
        size -= cut;
        ++it;
    }
    EXPECT_EQ(json::encodeDocument(state).size(), bytes);
    return json::encode(state);
}

} // namespace

TEST(ModulePackageDecoding, ReadsFixturesAndWritesThemBack) {
    const auto hello = ModulePackage::decode(fixture("hello.kyrozandmodule"));
    EXPECT_EQ(hello.id, "zq.kyro.hello");
    EXPECT_EQ(hello.settings.size(), 2u);
    ASSERT_EQ(hello.card.size(), 4u);
    EXPECT_EQ(hello.card[2].kind, Kind::progress);
    EXPECT_EQ(hello.card[2].valueKey, "progress");
    EXPECT_EQ(hello.card[3].action, "greet");
    EXPECT_EQ(hello.activity, "{count} greetings");
    EXPECT_FALSE(hello.feeds);

    const auto feed = ModulePackage::decode(fixture("feed.kyrozandmodule"));
    EXPECT_FALSE(feed.activity); // null reads as absent
    ASSERT_TRUE(feed.feeds);
    EXPECT_EQ(feed.feeds->at(0), (ModuleFeed{"temperature", "Temperature"}));

    for (const auto& package : {hello, feed, ModulePackage::decode(fixture("minimal.kyrozandmodule"))}) {
        const std::string encoded = json::encodeDocument(package);
        EXPECT_EQ(ModulePackage::decode(encoded), package);
    }
    // Absent optional fields stay out of the JSON; unknown keys are not carried along.
    const auto minimal = json::encode(ModulePackage::decode(fixture("minimal.kyrozandmodule")));
    EXPECT_FALSE(minimal.contains("activity"));
    EXPECT_FALSE(minimal.contains("feeds"));
    EXPECT_FALSE(json::encode(hello).contains("futureKey"));
    // With activity and feeds left out, 14 keys remain. A new key that is written even when unset
    // changes this count, so the test has to be adapted with it.
    EXPECT_EQ(minimal.size(), 14u);
}

TEST(ModulePackageDecoding, SizeIsCheckedBeforeParsing) {
    const std::string minimal = fixture("minimal.kyrozandmodule");
    // The padding goes after the closing brace, where JSON allows blanks, so the document stays
    // valid at any length and only its size decides.
    ASSERT_EQ(minimal.back(), '}');
    auto padded = [&](std::size_t size) { return minimal + std::string(size - minimal.size(), ' '); };
    EXPECT_EQ(decodeProblem(padded(ModulePackage::maximumBytes)), "");
    EXPECT_EQ(decodeProblem(padded(ModulePackage::maximumBytes + 1)),
              "Module exceeds the 256 KB package limit.");
    // Not even looked at: malformed contents of the same size get the same sentence.
    EXPECT_EQ(decodeProblem(std::string(ModulePackage::maximumBytes + 1, '[')),
              "Module exceeds the 256 KB package limit.");
}

TEST(ModulePackageDecoding, MalformedDocumentsGetTheDecodingSentence) {
    const json::Value base = json::parse(fixture("hello.kyrozandmodule"));
    // Both helpers change a copy of the parsed fixture, so nothing carries over from one case to
    // the next.
    auto without = [&](const char* key) {
        json::Value v = base;
        v.erase(key);
        return json::write(v);
    };
    auto with = [&](const std::function<void(json::Value&)>& change) {
        json::Value v = base;
        change(v);
        return json::write(v);
    };
    // The list runs from text that is not complete JSON or not valid UTF-8, through a wrong
    // top-level type, to single fields that are missing or of the wrong type. Types are not
    // converted: 0 and true do not become state texts, the text "1" is no schema version, and
    // neither is 1.5.
    const std::string cases[] = {
        "",
        "{\"schemaVersion\":1",
        "[]",
        "\"\xff\"",
        without("script"),
        without("card"),
        with([](json::Value& v) { v["page"][0]["kind"] = "slider"; }),
        with([](json::Value& v) { v["page"][0].erase("kind"); }),
        with([](json::Value& v) { v["initialState"]["count"] = 0; }),
        with([](json::Value& v) { v["initialState"]["count"] = true; }),
        with([](json::Value& v) { v["schemaVersion"] = "1"; }),
        with([](json::Value& v) { v["schemaVersion"] = 1.5; }),
        with([](json::Value& v) { v["permissions"] = json::Value::array({1}); }),
        with([](json::Value& v) { v["settings"][0].erase("defaultValue"); }),
        with([](json::Value& v) { v["feeds"] = json::object(); }),
        with([](json::Value& v) { v["page"][1]["valueKey"] = 3; }),
    };
    for (const auto& doc : cases) {
        const std::string problem = decodeProblem(doc);
        // With a start position of 0, rfind matches only at the beginning, so this tests for the
        // prefix. The document is cut to 80 bytes to keep failure messages readable.
        EXPECT_EQ(problem.rfind(kNotAPackage, 0), 0u) << doc.substr(0, 80) << " gave " << problem;
        EXPECT_GT(problem.size(), kNotAPackage.size() + 10) << problem;
    }
    // The description names what was wrong.
    EXPECT_NE(decodeProblem(without("script")).find("script"), std::string::npos);
    // The optional fields may be left out.
    EXPECT_EQ(decodeProblem(with([](json::Value& v) {
                  v.erase("activity");
                  v.erase("feeds");
              })),
              "");
}

// Each case edits a valid package and names the one sentence it must get. Cases with two faults
// fix the order: permissions before feeds, list counts before buttons, unique IDs before the form
// of an entry, the card before the page.
TEST(ModulePackageValidation, EveryRuleWithItsSentence) {
    const json::Value base = json::parse(fixture("hello.kyrozandmodule"));
    const std::string api =
        "This module needs a different KyroZand module API. This preview supports version 1.";
    const std::string badID = "Module ID must be a namespaced name such as zq.kyro.hello.";
    const std::string badVersion = "Use a three-part module version, such as 1.0.0.";
    const std::string limits = "Module metadata or code exceeds its limit.";
    const std::string permission = "This module requests an unsupported permission.";
    const std::string feeds =
        "Declare one feed with the local.mqtt.read permission, or no feeds and no network permission.";
    const std::string state = "Module returned invalid or oversized state.";
    const std::string counts = "Too many settings, actions or view components.";
    const std::string unique = "Setting and action IDs must be unique.";
    const std::string setting = "Invalid module setting.";
    const std::string action = "Invalid module action.";
    const std::string viewUnique = "View component IDs must be unique within each view.";
    const std::string badComponent = "Invalid view component.";
    const std::string progress = "Progress requires a state key.";
    const std::string button = "A button refers to an undeclared action.";
    const std::string activity = "Compact activity text is too long.";

    // One character in four bytes. A name of 80 of these has 320 bytes and passes, so the name
    // limit cannot be one of bytes.
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string a100 = "a" + repeat("a", 99);
    const json::Value oneFeed = json::Value::array({{{"id", "temp"}, {"label", "Temperature"}}});
    const json::Value mqtt = json::Value::array({"local.mqtt.read"});

    // what labels the case in a failure message, change edits a fresh copy of the base document,
    // and an empty sentence means the package is accepted.
    struct Case {
        const char* what;
        std::function<void(json::Value&)> change;
        std::string sentence;
    } cases[] = {
        {"fixture", [](json::Value&) {}, ""},
        // The first rule wins even when every other field is broken too.
        {"schema 2, all else broken",
         [](json::Value& v) {
             // The values here still have the right JSON types, so decoding gets through and
             // validation has to choose among five broken rules.
             v["schemaVersion"] = 2;
             v["id"] = "x";
             v["version"] = "1";
             v["name"] = "";
             v["permissions"] = json::Value::array({"network"});
         },
         api},
        {"host API 2", [](json::Value& v) { v["hostAPIVersion"] = 2; }, api},
        {"host API 0", [](json::Value& v) { v["hostAPIVersion"] = 0; }, api},
        {"one-segment id", [](json::Value& v) { v["id"] = "kyro"; }, badID},
        {"upper-case id", [](json::Value& v) { v["id"] = "Zq.kyro"; }, badID},
        {"id of 100", [&](json::Value& v) { v["id"] = "zq." + repeat("a", 97); }, ""},
        {"id of 101", [&](json::Value& v) { v["id"] = "zq." + repeat("a", 98); }, badID},
        {"id with final line feed", [](json::Value& v) { v["id"] = "zq.kyro.hello\n"; }, ""},
        {"two-part version", [](json::Value& v) { v["version"] = "1.0"; }, badVersion},
        {"version with suffix", [](json::Value& v) { v["version"] = "1.0.0-beta"; }, badVersion},
        {"empty name", [](json::Value& v) { v["name"] = ""; }, limits},
        {"name of 80 emoji", [&](json::Value& v) { v["name"] = repeat(emoji, 80); }, ""},
        // Two code points each, so the count must be of clusters.
        {"name of 80 accented letters", [](json::Value& v) { v["name"] = repeat("e\u0301", 80); }, ""},
        {"name of 81 accented letters", [](json::Value& v) { v["name"] = repeat("e\u0301", 81); }, limits},
        {"name of 81 letters", [](json::Value& v) { v["name"] = std::string(81, 'n'); }, limits},
        {"empty author", [](json::Value& v) { v["author"] = ""; }, limits},
        {"author of 100", [&](json::Value& v) { v["author"] = a100; }, ""},
        {"author of 101", [&](json::Value& v) { v["author"] = a100 + "a"; }, limits},
        {"summary of 500", [](json::Value& v) { v["summary"] = std::string(500, 's'); }, ""},
        {"summary of 501", [](json::Value& v) { v["summary"] = std::string(501, 's'); }, limits},
        {"script of 131,072 bytes", [](json::Value& v) { v["script"] = std::string(131072, ';'); }, ""},
        {"script of 131,073 bytes", [](json::Value& v) { v["script"] = std::string(131073, ';'); }, limits},
        // 43,691 three-byte characters are 131,073 bytes: bytes count, not characters.
        {"script of few long characters", [&](json::Value& v) { v["script"] = repeat("\u20AC", 43691); },
         limits},
        {"empty script", [](json::Value& v) { v["script"] = ""; }, ""},
        {"unknown permission before feeds",
         [&](json::Value& v) {
             // The repeated feed breaks the feed rule as well, so this sentence shows that
             // permissions are looked at first.
             v["permissions"] = json::Value::array({"local.mqtt.read", "network"});
             v["feeds"] = json::Value::array({oneFeed[0], oneFeed[0]});
         },
         permission},
        {"permission without feed", [&](json::Value& v) { v["permissions"] = mqtt; }, feeds},
        {"feed without permission", [&](json::Value& v) { v["feeds"] = oneFeed; }, feeds},
        {"permission twice and one feed",
         [&](json::Value& v) {
             // Naming the permission twice is the same as naming it once; what counts is that it
             // is there and that exactly one feed goes with it.
             v["permissions"] = json::Value::array({"local.mqtt.read", "local.mqtt.read"});
             v["feeds"] = oneFeed;
         },
         ""},
        {"empty feeds, no permission", [](json::Value& v) { v["feeds"] = json::array(); }, ""},
        {"two feeds",
         [&](json::Value& v) {
             v["permissions"] = mqtt;
             v["feeds"] = json::Value::array({oneFeed[0], {{"id", "other"}, {"label", "Other"}}});
         },
         feeds},
        {"feed with bad id",
         [&](json::Value& v) {
             v["permissions"] = mqtt;
             v["feeds"] = json::Value::array({{{"id", "_t"}, {"label", "T"}}});
         },
         feeds},
        {"feed with empty label",
         [&](json::Value& v) {
             v["permissions"] = mqtt;
             v["feeds"] = json::Value::array({{{"id", "t"}, {"label", ""}}});
         },
         feeds},
        {"state of 64 entries",
         [](json::Value& v) {
             // Emptying the fixture's state first makes the total exactly 64. The values are
             // empty, so the JSON stays far below its size limit and only the number of entries
             // counts.
             v["initialState"] = json::object();
             for (int i = 0; i < 64; ++i)
                 v["initialState"]["k" + std::to_string(i)] = "";
         },
         ""},
        {"state of 65 entries",
         [](json::Value& v) {
             v["initialState"] = json::object();
             for (int i = 0; i < 65; ++i)
                 v["initialState"]["k" + std::to_string(i)] = "";
         },
         state},
        {"state key _x", [](json::Value& v) { v["initialState"]["_x"] = "1"; }, state},
        {"state value of 2,048 bytes",
         [](json::Value& v) { v["initialState"]["big"] = std::string(2048, 'x'); }, ""},
        {"state value of 2,049 bytes",
         [&](json::Value& v) { v["initialState"]["big"] = "x" + repeat("\u00E9", 1024); }, state},
        {"state JSON of 32,768 bytes", [&](json::Value& v) { v["initialState"] = stateEncodedAs(32768); },
         ""},
        {"state JSON of 32,769 bytes", [&](json::Value& v) { v["initialState"] = stateEncodedAs(32769); },
         state},
        // 8 values of 2,048 slashes are 16 KiB raw but 32 KiB once each slash is escaped.
        {"state measured once encoded",
         [](json::Value& v) {
             // The escaped slashes alone come to 32,768 bytes, which would still be allowed. Keys,
             // quotes, colons, commas and braces add 65 and push the state over the limit.
             v["initialState"] = json::object();
             for (int i = 0; i < 8; ++i)
                 v["initialState"]["k" + std::to_string(i)] = std::string(2048, '/');
         },
         state},
        {"12 settings, 20 actions, 12 card and 40 page components",
         [](json::Value& v) {
             v["settings"] = entries(12, [](std::size_t i) {
                 return json::Value{{"id", "s" + std::to_string(i)}, {"label", "S"}, {"defaultValue", ""}};
             });
             v["actions"] = entries(20, [](std::size_t i) {
                 return json::Value{{"id", "a" + std::to_string(i)}, {"label", "A"}};
             });
             // The fixture's card and page hold buttons for its own actions. Both are replaced
             // with text components, since the new actions a0 to a19 would leave those buttons
             // without a declared action.
             v["card"] =
                 entries(12, [](std::size_t i) { return component("c" + std::to_string(i), "text"); });
             v["page"] =
                 entries(40, [](std::size_t i) { return component("p" + std::to_string(i), "text"); });
         },
         ""},
        {"13 settings",
         [](json::Value& v) {
             v["settings"] = entries(13, [](std::size_t i) {
                 return json::Value{{"id", "s" + std::to_string(i)}, {"label", "S"}, {"defaultValue", ""}};
             });
         },
         counts},
        {"21 actions",
         [](json::Value& v) {
             // The fixture's buttons now point to actions that are gone, yet the count is
             // reported: it is checked before the buttons.
             v["actions"] = entries(21, [](std::size_t i) {
                 return json::Value{{"id", "a" + std::to_string(i)}, {"label", "A"}};
             });
         },
         counts},
        {"13 card components",
         [](json::Value& v) {
             v["card"] =
                 entries(13, [](std::size_t i) { return component("c" + std::to_string(i), "text"); });
         },
         counts},
        {"41 page components",
         [](json::Value& v) {
             v["page"] =
                 entries(41, [](std::size_t i) { return component("p" + std::to_string(i), "text"); });
         },
         counts},
        {"setting and action share an id",
         [](json::Value& v) {
             // greet is already an action ID. Settings and actions are compared only within their
             // own list, so the clash does not matter.
             v["settings"].push_back({{"id", "greet"}, {"label", "G"}, {"defaultValue", ""}});
         },
         ""},
        {"two actions with one id",
         [](json::Value& v) {
             v["actions"].push_back({{"id", "greet"}, {"label", "G"}});
         },
         unique},
        {"two settings with one id, the second malformed",
         [](json::Value& v) {
             // unit is already taken and the empty label is invalid too; the duplicate is what
             // gets reported.
             v["settings"].push_back({{"id", "unit"}, {"label", ""}, {"defaultValue", ""}});
         },
         unique},
        // "é" precomposed and decomposed are the same text.
        {"setting ids equal once normalised",
         [](json::Value& v) {
             // The two IDs differ in bytes, C3 A9 against 65 CC 81, so a plain byte comparison
             // would let the duplicate through.
             v["settings"] = json::Value::array({{{"id", "\u00E9"}, {"label", "E"}, {"defaultValue", ""}},
                                                 {{"id", "e\u0301"}, {"label", "E"}, {"defaultValue", ""}}});
         },
         unique},
        {"setting id 1a", [](json::Value& v) { v["settings"][0]["id"] = "1a"; }, setting},
        {"setting with empty label", [](json::Value& v) { v["settings"][1]["label"] = ""; }, setting},
        {"setting label of 81", [](json::Value& v) { v["settings"][1]["label"] = std::string(81, 'l'); },
         setting},
        {"setting default of 200",
         [&](json::Value& v) { v["settings"][1]["defaultValue"] = repeat(emoji, 200); }, ""},
        {"setting default of 201",
         [](json::Value& v) { v["settings"][1]["defaultValue"] = std::string(201, 'd'); }, setting},
        {"action id a-b", [](json::Value& v) { v["actions"][1]["id"] = "a-b"; }, action},
        {"action label of 81", [](json::Value& v) { v["actions"][0]["label"] = std::string(81, 'l'); },
         action},
        {"card and page share an id", [](json::Value&) {}, ""},
        {"two page components with one id, a later one invalid",
         [](json::Value& v) {
             // The repeated about is reported although _bad breaks two rules of its own, by its ID
             // and by its missing state key.
             v["page"].push_back(component("about", "text"));
             v["page"].push_back(component("_bad", "progress"));
         },
         viewUnique},
        {"card fault before page duplicates",
         [](json::Value& v) {
             // The card is checked down to its components before the page is looked at, so a bad
             // ID there hides the duplicate on the page.
             v["card"][0]["id"] = "_bad";
             v["page"].push_back(component("about", "text"));
         },
         badComponent},
        {"component text of 500", [](json::Value& v) { v["page"][0]["text"] = std::string(500, 't'); }, ""},
        {"component text of 501", [](json::Value& v) { v["page"][0]["text"] = std::string(501, 't'); },
         badComponent},
        {"progress without state key", [](json::Value& v) { v["card"][2].erase("valueKey"); }, progress},
        {"progress with malformed key", [](json::Value& v) { v["card"][2]["valueKey"] = "a.b"; }, progress},
        {"button to an undeclared action", [](json::Value& v) { v["page"][2]["action"] = "refresh"; },
         button},
        {"button without action", [](json::Value& v) { v["card"][3].erase("action"); }, button},
        {"button to a setting's id", [](json::Value& v) { v["card"][3]["action"] = "unit"; }, button},
        {"activity of 100", [](json::Value& v) { v["activity"] = std::string(100, 'x'); }, ""},
        {"activity of 101", [](json::Value& v) { v["activity"] = std::string(101, 'x'); }, activity},
    };
    for (const auto& c : cases) {
        json::Value v = base;
        c.change(v);
        // This check goes through text, as a package file would. The next one builds the package
        // with fromJson(), which does not apply these rules itself, and then runs validate()
        // alone.
        EXPECT_EQ(decodeProblem(json::write(v)), c.sentence) << c.what;
        // validate() alone gives the same answer and changes nothing.
        const auto package = ModulePackage::fromJson(v);
        const auto copy = package;
        EXPECT_EQ(problemOf([&] { package.validate(); }), c.sentence) << c.what;
        EXPECT_EQ(package, copy);
    }
}

TEST(ModulePackageState, ConfigurationFollowsTheSameRules) {
    // validateState() needs no package, so it can be used on a configuration map as well. An empty
    // map and an empty value are both allowed.
    EXPECT_EQ(problemOf([] { ModulePackage::validateState({}); }), "");
    EXPECT_EQ(problemOf([] { ModulePackage::validateState({{"unit", "metric"}, {"A_1", ""}}); }), "");
    for (const ModuleTextMap& bad : {ModuleTextMap{{"", "x"}}, ModuleTextMap{{"a b", "x"}},
                                     ModuleTextMap{{"k", std::string(2049, 'x')}}})
        EXPECT_EQ(problemOf([&] { ModulePackage::validateState(bad); }),
                  "Module returned invalid or oversized state.");
}

TEST(ModulePackageText, FillsPlaceholders) {
    // unit is in both maps to show that state is looked up before the configuration. empty tells a
    // key with an empty value from a missing one, and loop below holds text that looks like a
    // placeholder.
    const ModuleTextMap state{{"name", "Ada"}, {"empty", ""}, {"unit", "state wins"}};
    const ModuleTextMap configuration{{"count", "3"}, {"unit", "metric"}, {"loop", "{name}"}};
    // Braces form a placeholder only around a valid key. {missing} is one and becomes a dash,
    // because neither map has it; {1a} and {} are not and stay as written. In {{name}} the outer
    // braces enclose no valid key, so only the inner part is filled, giving {Ada}.
    struct Case {
        std::string templ;
        std::string filled;
    } cases[] = {
        {"Hi {name}, {count} left", "Hi Ada, 3 left"},
        {"{unit}", "state wins"},
        {"{missing}", "\u2014"},
        {"{{name}}", "{Ada}"},
        {"[{empty}]", "[]"},
        {"{loop}", "{name}"}, // replacement text is not scanned again
        {"{} {1a} {a-b} {a b} {name", "{} {1a} {a-b} {a b} {name"},
        {"{x{name}}", "{xAda}"},
        {"{\u00E9} {name_2} {N}", "{\u00E9} \u2014 \u2014"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModulePackage::text(c.templ, state, configuration), c.filled) << c.templ;

    // The limit applies after filling, in characters.
    const ModuleTextMap wide{{"w", repeat("\u00E9", 1500)}};
    // Two times 1,500 characters make 3,000, cut to 2,048. Those take 4,096 bytes, so a limit in
    // bytes would leave half as many.
    const std::string filled = ModulePackage::text("{w}{w}", wide, {});
    EXPECT_EQ(filled, repeat("\u00E9", 2048));
    EXPECT_EQ(ModulePackage::text(std::string(2048, 'a'), {}, {}).size(), 2048u);
    // The template has 2,053 characters and is filled before it is cut: 2,047 letters and Ada make
    // 2,050, so the last two letters go. Cutting first would leave an unfinished placeholder at
    // the end.
    EXPECT_EQ(ModulePackage::text(std::string(2047, 'a') + "{name}", state, {}),
              std::string(2047, 'a') + "A");
}

TEST(ModulePackageSettings, DefaultsAndKeys) {
    const auto hello = ModulePackage::decode(fixture("hello.kyrozandmodule"));
    EXPECT_EQ(hello.defaultSettings(), (ModuleTextMap{{"unit", "metric"}, {"city", ""}}));
    EXPECT_TRUE(ModulePackage{}.defaultSettings().empty());
    // One line feed at the end is tolerated, as in the module ID, but not two.
    for (const char* key : {"a", "A_1", "a\n"})
        EXPECT_TRUE(ModulePackage::validKey(key)) << key;
    for (const char* key : {"", "_a", "1a", "a-b", "a.b", "a\n\n"})
        EXPECT_FALSE(ModulePackage::validKey(key)) << key;
    EXPECT_TRUE(ModulePackage::validKey(std::string(64, 'k')));
    EXPECT_FALSE(ModulePackage::validKey(std::string(65, 'k')));
}

// Hostile documents, and every input the fuzz target finds, are kept in
// fixtures/modules/fuzz (they also seed the fuzzer).
TEST(ModulePackageDecoding, HostileInputsEndInAPackageOrASentence) {
    const auto folder = std::filesystem::path(ZAND_TEST_FIXTURES) / "modules" / "fuzz";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string data = fixture("fuzz/" + entry.path().filename().string());
        // Both outcomes are fine. Only ModuleProblem is caught, so an exception of another type
        // leaves the loop and fails the test.
        try {
            const auto package = ModulePackage::decode(data);
            // fromJson() works on the parsed value, without the text limit of decode(). That
            // matters since writing a slash as two bytes can make the new text longer than the
            // input.
            EXPECT_EQ(ModulePackage::fromJson(json::parse(json::encodeDocument(package))), package)
                << entry.path();
        } catch (const ModuleProblem& p) {
            EXPECT_FALSE(p.message().empty()) << entry.path();
        }
    }
}
