/*
 * Checks which custom view definitions are accepted, which exact sentence a rejection gives, and
 * which image requests, page events and navigations get through. The view tests start from one
 * valid definition, alter a copy and compare the sentence from problemOf with the expected one, an
 * empty sentence meaning acceptance. Since sentences are compared in full, input that breaks two
 * rules also pins the order of the checks. Frame tests build URLs directly and look at validity,
 * origin and scheme separately. The last test takes definitions and events through JSON and
 * expects malformed input to end in a decode error instead of a problem sentence.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginCustomView.h"
#include "zand/PluginViewResource.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Kind = PluginParameter::Kind;

namespace {

// Valid baseline for the view tests: one state key, one event with a required string "item", and
// one resource namespace. It must stay valid, because a case that expects a rejection would
// otherwise pass for the wrong reason. The request and event tests also depend on its "r1", "pick"
// and "covers".
PluginCustomView view() {
    return PluginCustomView(
        "index.html", "r1", {{"count", PluginValue::number(3)}},
        {PluginViewEventDefinition("pick", PluginValueSchema({{"item", Kind::string, true}}))},
        std::vector<std::string>{"covers"});
}

// Shared by faults in the entry, revision, state and event list. Faults inside an event, its
// schema, a namespace or a frame keep their own sentences.
const std::string kInvalidView = "Invalid custom view.";

} // namespace

// Table of single changes to the baseline. Limits are tested on both sides where they matter: a
// revision of 64 characters passes and 65 fails, 16 events pass and 17 fail, four namespaces pass
// and five fail. An empty namespace list is a valid definition, though it grants no images.
TEST(PluginCustomViewValidation, DefinitionRules) {
    struct Case {
        // Edits a fresh view in place. Cases hold a function instead of a finished view so that
        // each one spells out only what differs from the baseline.
        std::function<void(PluginCustomView&)> change;
        std::string sentence;
    } cases[] = {
        {[](auto&) {}, ""},
        {[](auto& v) { v.entry = "views/main.html"; }, ""},
        {[](auto& v) { v.entry = "index.HTML"; }, kInvalidView},
        {[](auto& v) { v.entry = "/index.html"; }, kInvalidView},
        {[](auto& v) { v.entry = "views//main.html"; }, kInvalidView},
        {[](auto& v) { v.entry = "../index.html"; }, kInvalidView},
        {[](auto& v) { v.entry = "index.js"; }, kInvalidView},
        {[](auto& v) { v.revision = std::string(64, 'r'); }, ""},
        {[](auto& v) { v.revision = std::string(65, 'r'); }, kInvalidView},
        {[](auto& v) { v.revision = "1r"; }, kInvalidView},
        {[](auto& v) { v.revision = "r-1"; }, kInvalidView},
        {[](auto& v) { v.state["bad-key"] = PluginValue::boolean(true); }, kInvalidView},
        {[](auto& v) {
             // The keys k0 to k63 are well formed and differ from "count", so the number of
             // entries is the only fault.
             for (int i = 0; i < 64; ++i)
                 v.state["k" + std::to_string(i)] = PluginValue::boolean(true);
         },
         kInvalidView}, // 65 with "count"
        {[](auto& v) {
             v.events.assign(16, v.events[0]);
             // The copies start with the same id, and a repeated id is a fault in itself. Renaming
             // them e0 to e15 leaves the number of events as the only thing under test.
             for (int i = 0; i < 16; ++i)
                 v.events[i].id = "e" + std::to_string(i);
         },
         ""},
        {[](auto& v) {
             v.events.assign(17, v.events[0]);
             // Ids are made distinct here too, so the rejection comes from the seventeenth event
             // and not from a duplicate.
             for (int i = 0; i < 17; ++i)
                 v.events[i].id = "e" + std::to_string(i);
         },
         kInvalidView},
        {[](auto& v) { v.events.push_back(v.events[0]); }, kInvalidView},
        // Two events with one bad id are a definition fault, found before the id rule.
        {[](auto& v) {
             v.events = {PluginViewEventDefinition("a-b", {}), PluginViewEventDefinition("a-b", {})};
         },
         kInvalidView},
        {[](auto& v) { v.events[0].id = "a-b"; }, "Invalid view event."},
        {[](auto& v) {
             // The two fields differ in kind but share the name "x", which is enough to make the
             // schema invalid. The schema's own sentence comes through instead of the general view
             // sentence.
             v.events[0].input = PluginValueSchema({{"x", Kind::string, false}, {"x", Kind::number, false}});
         },
         "Invalid value schema."},
        {[](auto& v) { v.resourceNamespaces = std::vector<std::string>{}; }, ""},
        {[](auto& v) {
             v.resourceNamespaces = std::vector<std::string>{"a", "b", "c", "d"};
         },
         ""},
        {[](auto& v) {
             v.resourceNamespaces = std::vector<std::string>{"a", "b", "c", "d", "e"};
         },
         "Invalid resource namespaces."},
        {[](auto& v) { v.resourceNamespaces = std::vector<std::string>{"a/b"}; },
         "Invalid resource namespaces."},
        {[](auto& v) { v.resourceNamespaces = std::vector<std::string>{"a.b"}; },
         "Invalid resource namespaces."},
        {[](auto& v) { v.frames = std::vector<PluginViewFrame>(3, PluginViewFrame("https://example.com/")); },
         "Too many embedded documents."},
        {[](auto& v) { v.frames = std::vector<PluginViewFrame>{PluginViewFrame("ftp://example.com/")}; },
         "Invalid HTTPS document."},
    };
    // Position in the table, counted from 0 and printed on failure, since the cases have no names.
    int n = 0;
    for (const auto& c : cases) {
        // Built anew in each round, so one case's change can't leak into the next.
        auto v = view();
        c.change(v);
        EXPECT_EQ(problemOf([&] { v.validate(); }), c.sentence) << n;
        ++n;
    }
}

// The limit is 32,768 bytes of JSON. Text of 32,760 letters gives 32,760 + 8 = 32,768 and passes,
// while one more letter gives 32,769 and fails. The third state has 32,760 characters again, but
// its slash takes two bytes, so 32,759 + 2 + 8 = 32,769 fails. Measuring the raw text would let
// that one through.
TEST(PluginCustomViewValidation, StateSizeIsMeasuredOnTheWrittenJson) {
    // {"s":"…"} is 8 bytes around the text; "/" is written as "\/", two bytes.
    auto v = view();
    v.state = {{"s", PluginValue::string(std::string(32'760, 'a'))}};
    EXPECT_EQ(problemOf([&] { v.validate(); }), "");
    v.state = {{"s", PluginValue::string(std::string(32'761, 'a'))}};
    EXPECT_EQ(problemOf([&] { v.validate(); }), kInvalidView);
    v.state = {{"s", PluginValue::string(std::string(32'759, 'a') + "/")}};
    EXPECT_EQ(problemOf([&] { v.validate(); }), kInvalidView);
    // A number that cannot be written fails with the writer's own error.
    v.state = {{"n", PluginValue::number(NAN)}};
    // Needs EXPECT_THROW because the failure is an encoding exception, not a sentence that could
    // be compared.
    EXPECT_THROW(v.validate(), json::EncodeError);
}

TEST(PluginViewFrameValidation, Documents) {
    const std::string embedded = "Invalid embedded document.", owned = "Invalid plugin-owned document.",
                      https = "Invalid HTTPS document.";
    struct Case {
        std::string url, sentence, origin;
    } cases[] = {
        {"http://127.0.0.1:8080/index.html", "", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:1024/a/b.html", "", "http://127.0.0.1:1024"},
        {"http://127.0.0.1:65535/index.html", "", "http://127.0.0.1:65535"},
        {"http://localhost:8080/index.html", owned, ""},
        {"http://127.0.0.1:80/index.html", owned, ""},
        {"http://127.0.0.1:65536/index.html", owned, ""},
        {"http://127.0.0.1/index.html", owned, ""},
        {"http://127.0.0.1:/index.html", owned, ""},
        {"http://127.0.0.1:8080/", owned, ""},
        {"http://127.0.0.1:8080/index.js", owned, ""},
        {"http://127.0.0.1:8080/../index.html", owned, ""},
        {"http://127.1:8080/index.html", owned, ""},
        {"https://example.com/", "", "https://example.com"},
        {"https://docs.example.co.uk/guide/page.html", "", "https://docs.example.co.uk"},
        {"https://example.com", https, ""},
        {"https://Example.com/", https, ""},
        {"https://example.com:443/", https, ""},
        {"https://printer.local/", https, ""},
        {"https://site.test/", https, ""},
        {"https://10.0.0.1/", https, ""},
        {"https://localhost/", https, ""},
        {"https://-bad.com/", https, ""},
        {"https://example.com/a//b", https, ""},
        {"HTTPS://example.com/", https, ""},
        {"ftp://example.com/", https, ""},
        {"//example.com/", https, ""},
        {"example.html", https, ""},
        {"https://user@example.com/", embedded, ""},
        {"https://@example.com/", embedded, ""},
        {"https://example.com/?", embedded, ""},
        {"https://example.com/?q=1", embedded, ""},
        {"https://example.com/#top", embedded, ""},
        {"https://example.com/a%20b", embedded, ""},
        {"https://example.com/a b", embedded, ""},
        {"https://example.com/\n", embedded, ""},
    };
    for (const auto& c : cases) {
        // Built outside problemOf, so construction has to accept a bad URL and leave the fault for
        // validate() to report.
        const PluginViewFrame frame(c.url);
        EXPECT_EQ(problemOf([&] { frame.validate(); }), c.sentence) << c.url;
        // A rejected document has an empty origin. An accepted loopback document keeps its port in
        // the origin, so two ports give two origins.
        EXPECT_EQ(frame.origin(), c.origin) << c.url;
    }
    // The length rule comes before every other: 513 bytes of an otherwise bad URL.
    EXPECT_EQ(problemOf([&] { PluginViewFrame("ftp://x/" + std::string(505, 'a')).validate(); }), embedded);
    // The prefix is 8 bytes, so 8 + 504 = 512 is within the length limit and the URL gets as far
    // as the scheme rule, which changes the sentence.
    EXPECT_EQ(problemOf([&] { PluginViewFrame("ftp://x/" + std::string(504, 'a')).validate(); }), https);
    // isRemote() goes by the scheme as written and says nothing about validity: the first two URLs
    // here fail validate() yet count as remote. Upper-case "HTTPS" does not count.
    EXPECT_TRUE(PluginViewFrame("https://example.com").isRemote());
    EXPECT_TRUE(PluginViewFrame("https://10.0.0.1/").isRemote());
    EXPECT_FALSE(PluginViewFrame("HTTPS://example.com/").isRemote());
    EXPECT_FALSE(PluginViewFrame("http://127.0.0.1:8080/index.html").isRemote());
}

// Navigation must match the declared URL exactly, apart from an added fragment. A query, a
// trailing slash or another page is refused, and so is a fragment with a space in it.
TEST(PluginViewFrameNavigation, OnlyTheDeclaredDocument) {
    const PluginViewFrame frame("https://example.com/docs/page.html");
    EXPECT_TRUE(frame.allows("https://example.com/docs/page.html"));
    EXPECT_TRUE(frame.allows("https://example.com/docs/page.html#section"));
    EXPECT_FALSE(frame.allows("https://example.com/docs/other.html"));
    EXPECT_FALSE(frame.allows("https://example.com/docs/page.html?x=1"));
    EXPECT_FALSE(frame.allows("https://example.com/docs/page.html/"));
    EXPECT_FALSE(frame.allows("https://example.com/docs/page.html#a b"));
    const PluginViewFrame invalid("https://example.com");
    // The strings are identical, yet navigation is refused because the declared URL lacks its
    // slash and is itself invalid.
    EXPECT_FALSE(invalid.allows("https://example.com"));
}

// A request must name a well-formed panel, the view's current revision and a path under a declared
// namespace. These failures share one sentence, so it doesn't tell which part was wrong.
// "coversx/a.png" shows that the whole first path segment is compared, not just its leading
// letters.
TEST(PluginCustomViewChecks, ImageRequests) {
    const auto v = view();
    const std::string unavailable = "This view resource is unavailable.";
    // Uses a new random id each time, so no expected result can hang on a particular id.
    const auto request = [](std::string panel, std::string revision, std::string path) {
        return PluginViewResourceRequest(Uuid::random(), std::move(panel), std::move(revision),
                                         std::move(path));
    };
    EXPECT_EQ(problemOf([&] { v.validate(request("main", "r1", "covers/a.png")); }), "");
    EXPECT_EQ(problemOf([&] { v.validate(request("main", "r0", "covers/a.png")); }), unavailable);
    EXPECT_EQ(problemOf([&] { v.validate(request("main-1", "r1", "covers/a.png")); }), unavailable);
    EXPECT_EQ(problemOf([&] { v.validate(request("main", "r1", "covers/../a.png")); }), unavailable);
    EXPECT_EQ(problemOf([&] { v.validate(request("main", "r1", "other/a.png")); }), unavailable);
    EXPECT_EQ(problemOf([&] { v.validate(request("main", "r1", "coversx/a.png")); }), unavailable);

    // An empty namespace list and an absent one are different states of the definition, but both
    // refuse the request.
    auto none = view();
    none.resourceNamespaces = std::vector<std::string>{};
    EXPECT_EQ(problemOf([&] { none.validate(request("main", "r1", "covers/a.png")); }), unavailable);
    none.resourceNamespaces.reset();
    EXPECT_EQ(problemOf([&] { none.validate(request("main", "r1", "covers/a.png")); }), unavailable);

    // The request would pass on a valid view, so the sentence shows that the definition is checked
    // here as well.
    auto broken = view();
    broken.entry = "index.HTML";
    EXPECT_EQ(problemOf([&] { broken.validate(request("main", "r1", "covers/a.png")); }), kInvalidView);
}

// Revision, event name and panel faults share one sentence. The values are then held against the
// declared event's input schema, whose sentences are more exact and can name the missing argument.
TEST(PluginCustomViewChecks, PageEvents) {
    const auto v = view();
    const std::string changed = "This view changed or the event is unavailable.";
    PluginViewEvent good("main", "r1", "pick", {{"item", PluginValue::string("x")}});
    EXPECT_EQ(problemOf([&] { v.validate(good); }), "");
    auto old = good;
    old.revision = "r0";
    EXPECT_EQ(problemOf([&] { v.validate(old); }), changed);
    auto undeclared = good;
    undeclared.name = "drop";
    EXPECT_EQ(problemOf([&] { v.validate(undeclared); }), changed);
    auto badPanel = good;
    badPanel.panelID = "";
    EXPECT_EQ(problemOf([&] { v.validate(badPanel); }), changed);
    auto wrongType = good;
    wrongType.values["item"] = PluginValue::number(1);
    EXPECT_EQ(problemOf([&] { v.validate(wrongType); }), "Argument type does not match its schema.");
    auto missing = good;
    missing.values.clear();
    EXPECT_EQ(problemOf([&] { v.validate(missing); }), "Missing argument: item");

    auto broken = view();
    // "1" is malformed and also differs from the event's "r1". Getting the definition sentence
    // shows that the view is validated before the revisions are compared.
    broken.revision = "1";
    EXPECT_EQ(problemOf([&] { broken.validate(good); }), kInvalidView);
}

TEST(PluginCustomViewJson, RoundTripAndKeys) {
    auto v = view();
    v.frames = std::vector<PluginViewFrame>{PluginViewFrame("https://example.com/")};
    EXPECT_EQ(PluginCustomView::fromJson(json::parse(json::write(v.toJson()))), v);

    // Without namespaces and frames their keys are left out of the JSON, while empty events and
    // state are still written.
    auto bare = PluginCustomView("index.html", "r", {}, {});
    EXPECT_EQ(json::write(bare.toJson()), R"({"entry":"index.html","events":[],"revision":"r","state":{}})");
    auto j = bare.toJson();
    // An empty event list may be written but not omitted: decoding without the key fails.
    j.erase("events");
    EXPECT_THROW(PluginCustomView::fromJson(j), json::DecodeError);
    j = bare.toJson();
    // An array is not accepted as a state value, so decoding stops before validate() could run.
    j["state"]["x"] = json::array();
    EXPECT_THROW(PluginCustomView::fromJson(j), json::DecodeError);

    EXPECT_THROW(PluginViewEvent::fromJson(json::parse(R"({"panelID":"p","name":"n","values":{}})")),
                 json::DecodeError);
    PluginViewEvent e("p", "r", "n", {{"a", PluginValue::boolean(true)}});
    EXPECT_EQ(PluginViewEvent::fromJson(json::parse(json::write(e.toJson()))), e);
}
