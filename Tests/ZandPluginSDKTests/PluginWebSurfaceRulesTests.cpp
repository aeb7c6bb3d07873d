// The web surface's decisions: scheme routes, policy and types, budgets, navigation,
// reuse of the shown page, the page bridge's checks and the image slots.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginViewPageBridge.h"
#include "zand/PluginWebSurfaceRules.h"

using namespace zand;
using Rules = PluginWebSurfaceRules;
using Kind = PluginParameter::Kind;
using namespace std::chrono_literals;

namespace {

// The shared definition: one state value, the event "tap" without parameters and "pick" with one
// text item. The frames stay a parameter because the tests tell an absent list from an empty one.
PluginCustomView view(std::optional<std::vector<PluginViewFrame>> frames = std::nullopt) {
    return PluginCustomView(
        "index.html", "r1", {{"count", PluginValue::number(1)}},
        {PluginViewEventDefinition("tap", PluginValueSchema(std::vector<PluginParameter>{})),
         PluginViewEventDefinition("pick", PluginValueSchema({{"item", Kind::string, true}}))},
        std::vector<std::string>{"covers"}, std::move(frames));
}

// A request that is acceptable apart from its path. Each case then spoils one property.
Rules::Request get(std::string path) {
    Rules::Request r;
    r.scheme = "zand-view";
    r.host = "surface";
    r.path = std::move(path);
    r.method = "GET";
    return r;
}

} // namespace

// A path below /_plugin/ becomes an image route with that prefix removed, and /index.html becomes
// an asset route without its leading slash. A refused request carries an empty path. Query,
// fragment, port, user and password are each enough for a refusal, and so is a method that is
// missing or not GET.
TEST(PluginWebSurfaceRules, SchemeRoutes) {
    struct Case {
        const char* name;
        std::function<void(Rules::Request&)> change;
        Rules::Kind kind;
        std::string path;
    } cases[] = {
        {"entry", [](auto&) {}, Rules::Kind::asset, "index.html"},
        {"image", [](auto& r) { r.path = "/_plugin/covers/a.png"; }, Rules::Kind::image, "covers/a.png"},
        {"query", [](auto& r) { r.hasQuery = true; }, Rules::Kind::refused, ""},
        {"fragment", [](auto& r) { r.hasFragment = true; }, Rules::Kind::refused, ""},
        {"port", [](auto& r) { r.hasPort = true; }, Rules::Kind::refused, ""},
        {"user", [](auto& r) { r.hasUser = true; }, Rules::Kind::refused, ""},
        {"password", [](auto& r) { r.hasPassword = true; }, Rules::Kind::refused, ""},
        {"POST", [](auto& r) { r.method = "POST"; }, Rules::Kind::refused, ""},
        {"no method", [](auto& r) { r.method.reset(); }, Rules::Kind::refused, ""},
        {"other host", [](auto& r) { r.host = "elsewhere"; }, Rules::Kind::refused, ""},
        {"other scheme", [](auto& r) { r.scheme = "file"; }, Rules::Kind::refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get("/index.html");
        c.change(r);
        const auto route = Rules::route(r);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.path, c.path);
    }
}

TEST(PluginWebSurfaceRules, PolicyTypesAndMeta) {
    const std::string head = "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'self' "
                             "'unsafe-inline'; img-src 'self' data:; font-src 'self'; connect-src 'none'; "
                             "frame-src ";
    const std::string tail = "; object-src 'none'; base-uri 'none'; form-action 'none'; worker-src 'none'";
    // An absent list and an empty list of frames both write 'none', because a frame-src without a
    // source would not be spelled out otherwise.
    EXPECT_EQ(Rules::contentSecurityPolicy(view()), head + "'none'" + tail);
    EXPECT_EQ(Rules::contentSecurityPolicy(view(std::vector<PluginViewFrame>{})), head + "'none'" + tail);
    EXPECT_EQ(Rules::contentSecurityPolicy(
                  view(std::vector<PluginViewFrame>{PluginViewFrame("http://127.0.0.1:8123/panel.html"),
                                                    PluginViewFrame("https://example.com/embed")})),
              head + "http://127.0.0.1:8123 https://example.com" + tail);

    EXPECT_EQ(Rules::contentType("html"), "text/html; charset=utf-8");
    // The upper-case extension still finds its type but gets no charset. An unknown extension
    // gives an empty type.
    EXPECT_EQ(Rules::contentType("HTML"), "text/html");
    EXPECT_EQ(Rules::contentType("js"), "text/javascript");
    EXPECT_EQ(Rules::contentType("txt"), "");

    // The tag goes right behind the doctype, since markup in front of a doctype would put the page
    // into quirks mode. A byte order mark, blank space and a lower-case doctype must not hide it.
    // Without a doctype the tag comes first.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"a 'b'\">";
    EXPECT_EQ(Rules::withPolicy("<!DOCTYPE html><p>x", "a 'b'"), "<!DOCTYPE html>" + meta + "<p>x");
    EXPECT_EQ(Rules::withPolicy("\xEF\xBB\xBF\n<!doctype html>\n<p>", "a 'b'"),
              "\xEF\xBB\xBF\n<!doctype html>" + meta + "\n<p>");
    EXPECT_EQ(Rules::withPolicy("<html><p>x", "a 'b'"), meta + "<html><p>x");
    // The double quote must be escaped or it would end the content attribute early and cut the
    // policy short. Single quotes, as in 'b' above, can stay.
    EXPECT_EQ(Rules::withPolicy("", "a\"b"),
              "<meta http-equiv=\"Content-Security-Policy\" content=\"a&quot;b\">");
}

// Each asset is admitted first and its bytes are taken afterwards. One load has 512 requests and
// 33,554,432 bytes to spend.
TEST(PluginWebSurfaceRules, AssetBudgetOfOneLoad) {
    Rules::AssetBudget budget;
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(budget.admit()) << i;
    EXPECT_FALSE(budget.admit()); // the 513th
    // The refused request was not added to the count.
    EXPECT_EQ(budget.requests, 512);

    Rules::AssetBudget bytes;
    ASSERT_TRUE(bytes.admit());
    // Leaves ten bytes, which the next take uses up. Reaching the total is fine for the asset that
    // does it, but nothing can be admitted after that.
    EXPECT_TRUE(bytes.take(33'554'432 - 10));
    ASSERT_TRUE(bytes.admit());
    EXPECT_TRUE(bytes.take(10)); // exactly 32 MiB is served
    EXPECT_FALSE(bytes.admit());

    Rules::AssetBudget over;
    ASSERT_TRUE(over.admit());
    // Two bytes remain, so taking three brings the sum to 33,554,433, one above the limit.
    EXPECT_TRUE(over.take(33'554'430));
    ASSERT_TRUE(over.admit());
    EXPECT_FALSE(over.take(3)); // crosses: fails, and stays raised
    EXPECT_FALSE(over.admit());
}

// Images have a budget per 60 seconds, not per load. The window runs from the time given to the
// constructor: the first request comes at t0 + 1s, yet t0 + 60s already opens a new window.
TEST(PluginWebSurfaceRules, ImageWindow) {
    const auto t0 = std::chrono::steady_clock::time_point(1000s);
    Rules::ImageWindow window(t0);
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(window.admit(t0 + 1s, 0)) << i;
    EXPECT_FALSE(window.admit(t0 + 59s, 0)); // the 1,201st within 60 s
    EXPECT_TRUE(window.admit(t0 + 60s, 0));  // a new window
    EXPECT_EQ(window.count, 1);
    // The second argument is a limit of its own: 512 is refused although the new window has
    // counted a single request.
    EXPECT_FALSE(window.admit(t0 + 61s, 512));
    // Taking the whole byte budget at once succeeds. From then on this window refuses both further
    // requests and further bytes.
    EXPECT_TRUE(window.take(33'554'432));
    EXPECT_FALSE(window.admit(t0 + 61s, 0));
    EXPECT_FALSE(window.take(1));
}

// The main frame may load the entry page, with or without a fragment, and a sub-frame may load a
// declared frame. Neither may load what belongs to the other. A fragment is ignored when a
// declared address is compared, but a query makes it a different address. about:blank passes in
// both.
TEST(PluginWebSurfaceRules, NavigationVerdicts) {
    const auto frames =
        view(std::vector<PluginViewFrame>{PluginViewFrame("http://127.0.0.1:8123/panel.html")});
    // After the address parts come three flags. The cases show the first as true for a download,
    // the second as false for a new window and the third as false for a sub-frame.
    struct Case {
        const char* name;
        Rules::Navigation navigation;
        bool allowed;
    } cases[] = {
        {"entry", {"zand-view://surface/index.html", "zand-view", "surface", "/index.html"}, true},
        {"entry with fragment",
         {"zand-view://surface/index.html#top", "zand-view", "surface", "/index.html"},
         true},
        {"other asset", {"zand-view://surface/other.html", "zand-view", "surface", "/other.html"}, false},
        {"entry as download",
         {"zand-view://surface/index.html", "zand-view", "surface", "/index.html", true},
         false},
        {"entry in a sub-frame",
         {"zand-view://surface/index.html", "zand-view", "surface", "/index.html", false, true, false},
         false},
        {"web page", {"https://example.com/", "https", "example.com", "/"}, false},
        {"declared frame in main frame",
         {"http://127.0.0.1:8123/panel.html", "http", "127.0.0.1", "/panel.html"},
         false},
        {"declared frame",
         {"http://127.0.0.1:8123/panel.html", "http", "127.0.0.1", "/panel.html", false, true, false},
         true},
        {"declared frame with fragment",
         {"http://127.0.0.1:8123/panel.html#x", "http", "127.0.0.1", "/panel.html", false, true, false},
         true},
        {"declared frame with query",
         {"http://127.0.0.1:8123/panel.html?x=1", "http", "127.0.0.1", "/panel.html", false, true, false},
         false},
        {"new window", {"https://example.com/", "https", "example.com", "/", false, false, false}, false},
        {"about:blank", {"about:blank", "about", "", "blank"}, true},
        {"about:blank in a frame", {"about:blank", "about", "", "blank", false, true, false}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::allows(c.navigation, frames), c.allowed) << c.name;
}

// A different root, panel, entry, revision or frame list needs a reload, a different state alone
// is pushed into the shown page, and changed events or namespaces need neither. Going from absent
// to empty frames reloads although both give the same policy text, because the lists themselves
// are compared.
TEST(PluginWebSurfaceRules, ReloadPushOrNothing) {
    const Rules::Value base{"/views", "main", view()};
    struct Case {
        const char* name;
        std::function<void(Rules::Value&)> change;
        Rules::Change expected;
    } cases[] = {
        {"same", [](auto&) {}, Rules::Change::none},
        {"state", [](auto& v) { v.definition.state["count"] = PluginValue::number(2); }, Rules::Change::push},
        {"events only", [](auto& v) { v.definition.events.pop_back(); }, Rules::Change::none},
        {"namespaces only", [](auto& v) { v.definition.resourceNamespaces.reset(); }, Rules::Change::none},
        {"frames absent to empty", [](auto& v) { v.definition.frames = std::vector<PluginViewFrame>{}; },
         Rules::Change::reload},
        {"revision", [](auto& v) { v.definition.revision = "r2"; }, Rules::Change::reload},
        {"entry", [](auto& v) { v.definition.entry = "b.html"; }, Rules::Change::reload},
        {"panel", [](auto& v) { v.panelID = "side"; }, Rules::Change::reload},
        {"root", [](auto& v) { v.root = "/other"; }, Rules::Change::reload},
    };
    for (const auto& c : cases) {
        auto after = base;
        c.change(after);
        EXPECT_EQ(Rules::change(base, after), c.expected) << c.name;
    }
    // The state travels as a JSON object inside a script call, with slashes escaped as in all JSON
    // written here.
    EXPECT_EQ(*Rules::pushScript({{"a", PluginValue::string("x/y")}}),
              "window.__kyroReceive({\"a\":\"x\\/y\"})");
}

// A message passes two groups of checks, and the rate count lies between them. Page state and
// shape come first: exactly the keys name and values, a text name and at most 16 values. What
// fails there costs nothing. Size, value types, declared events and the schema come later, so a
// message refused for those still uses up part of the allowance.
TEST(PluginViewPageBridge, MessageChecksAndTheirCounts) {
    const auto definition = view();
    // The cases show what each flag guards: the first is false for a page that was torn down, the
    // second for one not loaded yet, the third for a message from a sub-frame.
    const PluginViewPageBridge::Page shown{true, true, true};
    // Writes an object of n numbered members, for example {"k0":1,"k1":1} for 2. With 17 the shape
    // check refuses it uncounted; with 16 it is counted and then refused, because "tap" takes no
    // parameters.
    auto values = [](int n) {
        std::string out = "{";
        for (int i = 0; i < n; ++i)
            out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
        return out + "}";
    };
    struct Case {
        const char* name;
        std::string body;
        PluginViewPageBridge::Page page;
        bool accepted;
        bool counted;
    } cases[] = {
        {"no values", R"({"name":"tap","values":{}})", shown, true, true},
        {"pick", R"({"name":"pick","values":{"item":"a"}})", shown, true, true},
        {"not loaded", R"({"name":"tap","values":{}})", {true, false, true}, false, false},
        {"torn down", R"({"name":"tap","values":{}})", {false, true, true}, false, false},
        {"sub-frame", R"({"name":"tap","values":{}})", {true, true, false}, false, false},
        {"third key", R"({"name":"tap","values":{},"x":1})", shown, false, false},
        {"no values key", R"({"name":"tap"})", shown, false, false},
        {"name not text", R"({"name":1,"values":{}})", shown, false, false},
        {"not an object", R"(["tap",{}])", shown, false, false},
        {"17 values", R"({"name":"tap","values":)" + values(17) + "}", shown, false, false},
        {"16 values, schema refuses", R"({"name":"tap","values":)" + values(16) + "}", shown, false, true},
        {"too large", R"({"name":"pick","values":{"item":")" + std::string(32'760, 'x') + "\"}}", shown,
         false, true},
        {"null value", R"({"name":"pick","values":{"item":null}})", shown, false, true},
        {"nested value", R"({"name":"pick","values":{"item":{"a":1}}})", shown, false, true},
        {"undeclared", R"({"name":"other","values":{}})", shown, false, true},
    };
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    int second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bridge for every case, so the count afterwards is exactly 0 or 1 and shows whether
        // this one message was counted.
        PluginViewPageBridge bridge;
        std::vector<PluginViewEvent> delivered;
        const auto now = t0 + std::chrono::seconds(++second);
        EXPECT_EQ(bridge.receive(c.body, c.page, now, "main", definition,
                                 [&](const PluginViewEvent& e) { delivered.push_back(e); }),
                  c.accepted);
        EXPECT_EQ(bridge.countInWindow(), c.counted ? 1 : 0);
        // Stops the test on a wrong size, since the lines below index the first event.
        ASSERT_EQ(delivered.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            // Neither value is in the message. The panel comes from the caller and the revision
            // from the definition, so a page cannot choose them.
            EXPECT_EQ(delivered[0].panelID, "main");
            EXPECT_EQ(delivered[0].revision, "r1");
        }
    }
}

TEST(PluginViewPageBridge, ThirtyEventsPerFixedWindowAndAHostRefusal) {
    PluginViewPageBridge bridge;
    const auto definition = view();
    const PluginViewPageBridge::Page shown{true, true, true};
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    auto send = [&](std::chrono::steady_clock::time_point at) {
        return bridge.receive(R"({"name":"tap","values":{}})", shown, at, "main", definition, [](auto&) {});
    };
    // The 30 messages are 30 ms apart, the last at 870 ms, so all of them fall into the window
    // that opened with the first.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(send(t0 + std::chrono::milliseconds(i * 30))) << i;
    EXPECT_FALSE(send(t0 + 999ms)); // the 31st
    EXPECT_TRUE(send(t0 + 1s));     // the window started at the first one
    // The message itself is fine, but the receiver throws. The bridge turns the ModuleProblem into
    // a plain refusal and keeps the count, so the new window holds two: the accepted message at t0
    // + 1s and this one.
    EXPECT_FALSE(bridge.receive(R"({"name":"tap","values":{}})", shown, t0 + 1s, "main", definition,
                                [](auto&) { throw ModuleProblem("Custom view is unavailable."); }));
    EXPECT_EQ(bridge.countInWindow(), 2);
}

// Twelve requests hold a slot at once, and later ones wait in order of arrival. A true result
// means the slot is held already; after false the callback announces it later.
TEST(PluginViewResourceSlots, TwelveAtOnceThenOldestFirst) {
    PluginViewResourceSlots slots;
    std::vector<int> granted;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(slots.acquire(i, [] {}));
    for (int i = 12; i < 16; ++i)
        EXPECT_FALSE(slots.acquire(i, [&granted, i] { granted.push_back(i); }));
    // Request 13 leaves the queue without having held a slot, so the two releases go to 12 and 14.
    slots.withdraw(13); // a stopped waiting request
    slots.release();
    slots.release();
    EXPECT_EQ(granted, (std::vector<int>{12, 14}));
    // A released slot passes straight to the next in line, so none becomes free while somebody
    // waits. The callbacks run inside release(), which is why the list can be compared at once.
    EXPECT_EQ(slots.available(), 0);
    // The first of these serves 15, the last one waiting. The second finds the queue empty and
    // returns its slot, which leaves one available.
    slots.release();
    slots.release();
    EXPECT_EQ(granted, (std::vector<int>{12, 14, 15}));
    EXPECT_EQ(slots.available(), 1);
}
