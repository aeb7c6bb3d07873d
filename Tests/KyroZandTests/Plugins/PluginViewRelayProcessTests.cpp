// The custom view relay against the real test plugin: its view folder becomes the
// view root once it runs, a page event reaches it as "viewEvent", and an image request
// goes out as "viewResource" and comes back through the store's intake and the broker.

#include <QBuffer>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Plugins/TestPluginStoreFixture.h"
#include "Support/WakeWatcher.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using Kind = zand::PluginParameter::Kind;

using testing::waitUntil;

// Runs a scripted plugin process under a real store and follows view traffic both ways. The
// scenario is JSON that tells the plugin which messages to send at the start and how to answer the
// host's; it is written into the bundle before the install. The fixture installs that bundle and
// waits for the first snapshot, since the view root, events and image requests all depend on the
// view it declares. A separate entry reuses the scenario to seed a data folder for a look at the
// running program.
std::string png() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The tests repeat these values: an event or image request must name revision "r1", "pick" is the
// declared event with its "item" value, and image paths start with the "covers" namespace.
zand::PluginCustomView customView() {
    return zand::PluginCustomView(
        "index.html", "r1", {{"count", zand::PluginValue::number(1)}},
        {zand::PluginViewEventDefinition("pick", zand::PluginValueSchema({{"item", Kind::string, true}}))},
        std::vector<std::string>{"covers"});
}

// A snapshot with one custom-view panel, and answers to image requests: "covers/…"
// with a PNG, anything else with the plugin's own error sentence.
std::string scenario() {
    zand::PluginSnapshot snapshot;
    snapshot.title = "Views";
    snapshot.status = "Ready";
    snapshot.panels = std::vector<zand::PluginPanel>{zand::PluginPanel(
        "main", "Main", false, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, customView())};
    zand::json::Value s = zand::json::object();
    // The steps are what the plugin sends unasked. This single snapshot is what SetUp waits for.
    zand::json::Value step = zand::json::object();
    step["message"] = {{"type", "snapshot"}, {"snapshot", snapshot.toJson()}};
    s["steps"] = zand::json::Value::array({step});
    zand::json::Value answer = zand::json::object();
    // The id is a placeholder that the plugin fills from the request it answers. The id must come
    // back unchanged, as the test compares it with that of its own request.
    answer["message"] = {
        {"type", "viewResourceResult"},
        {"viewResourceResult",
         {{"id", "{in:/viewResource/id}"}, {"mime", "image/png"}, {"data", zand::base64Encode(png())}}}};
    s["on"] = {{"viewResource", zand::json::Value::array({answer})}};
    return zand::json::write(s);
}

class PluginViewRelayProcess : public TestPluginStoreTest {
protected:
    void SetUp() override {
        TestPluginStoreTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the install would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        TestPluginSetup setup;
        setup.scenario = scenario();
        ASSERT_EQ(
            install(*store, makeTestPluginBundle(fs::path(folder.path().toStdString()) / "bundles", setup)),
            std::nullopt);
        // A finished install does not mean that the plugin has spoken. The view is known only from
        // its snapshot, so the tests must not start earlier; on a timeout the plugin's status is
        // printed.
        ASSERT_TRUE(waitUntil([this] { return store->snapshots().contains(id); }))
            << (store->status(id) ? store->status(id)->toStdString() : "no status");
    }
    WakeWatcher* wakeWatcher() override { return wake.get(); }

    const std::string id = "com.example.testplugin";
    std::unique_ptr<WakeWatcher> wake = std::make_unique<WakeWatcher>(QDBusConnection::sessionBus());
};

TEST_F(PluginViewRelayProcess, EventsAndImagesReachThePluginAndBack) {
    const auto root = store->viewRoot(id);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->filename(), "Views");
    // Three levels up from the view folder is the installed bundle itself, as in
    // bundle/Contents/Resources/Views.
    EXPECT_EQ(root->parent_path().parent_path().parent_path().filename(), NativePluginStore::bundleName);

    store->viewEvent(id,
                     zand::PluginViewEvent("main", "r1", "pick", {{"item", zand::PluginValue::string("b")}}));
    // The event has no answer in this scenario, so the plugin's own log is the proof that it
    // arrived.
    EXPECT_TRUE(waitUntil([&] { return logHas(temporary / "test-plugin.log", "\"type\":\"viewEvent\""); }));
    try {
        // No panel is called "side", so the relay refuses by throwing within the call, before
        // anything is sent.
        store->viewEvent(id, zand::PluginViewEvent("side", "r1", "pick", {}));
        ADD_FAILURE() << "an event for a panel without a view was sent";
    } catch (const zand::ModuleProblem& p) {
        EXPECT_EQ(p.message(), zand::PluginViewRelay::viewUnavailable);
    }

    std::optional<zand::PluginViewResourceBroker::Outcome> outcome;
    const zand::PluginViewResourceRequest request(zand::Uuid::random(), "main", "r1", "covers/a.png");
    store->viewResource(id, request,
                        [&](zand::PluginViewResourceBroker::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->result);
    EXPECT_EQ(outcome->result->id, request.id);
    // Encoding the same picture again gives the same bytes, so this compares the whole image after
    // its way through base64 and the broker.
    EXPECT_EQ(outcome->result->data->data, png());
    EXPECT_EQ(store->viewResources().count(), 0u);

    // A request pending when the plugin stops is abandoned, and the plugin told.
    std::optional<zand::PluginViewResourceBroker::Outcome> pending;
    const zand::PluginViewResourceRequest second(zand::Uuid::random(), "main", "r1", "covers/b.png");
    store->viewResource(id, second,
                        [&](zand::PluginViewResourceBroker::Outcome o) { pending = std::move(o); });
    ASSERT_FALSE(pending); // the answer needs the event loop
    // Disabling answers the pending request within this call: the event loop does not run before
    // the next check. The outcome then holds an exception instead of a result.
    store->setEnabled(id, false);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->result);
    EXPECT_THROW(std::rethrow_exception(pending->error), zand::RequestCancelled);
    EXPECT_FALSE(store->viewRoot(id));
}

} // namespace
} // namespace kyrozand::test

namespace kyrozand::test {
namespace {

// Not a test of its own: installs the test plugin with a view folder into this
// session's data folder, so that the program started next in the same session shows
// its custom view (KYROZAND_SEED_VIEW_PLUGIN=1 scripts/test-session …).
TEST(PluginViewDemo, SeedsTheDataFolder) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_SEED_VIEW_PLUGIN"))
        GTEST_SKIP() << "only for a look at the running program";
    // A copy with one more event, "more", which takes no values because the page's button emits it
    // without any.
    auto view = customView();
    view.events.push_back(zand::PluginViewEventDefinition(
        "more", zand::PluginValueSchema(std::vector<zand::PluginParameter>{})));
    // Each call changes the one shared view before it is turned into JSON, so the first document
    // keeps count 1 when the second is made with 2.
    auto snapshot = [&](double count) {
        zand::PluginSnapshot s;
        s.title = "Views";
        s.status = count > 1 ? "Picked" : "Ready";
        view.state["count"] = zand::PluginValue::number(count);
        s.panels = std::vector<zand::PluginPanel>{zand::PluginPanel(
            "main", "Main", false, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, view)};
        return s.toJson();
    };
    // Starting from the test's scenario keeps its answer to image requests; only the steps are
    // replaced, and an answer to view events is added.
    zand::json::Value s = zand::json::parse(scenario());
    zand::json::Value first = zand::json::object();
    first["message"] = {{"type", "snapshot"}, {"snapshot", snapshot(1)}};
    zand::json::Value present = zand::json::object();
    present["delayMs"] = 1500;
    present["message"] = {{"type", "present"}};
    s["steps"] = zand::json::Value::array({first, present});
    zand::json::Value changed = zand::json::object();
    changed["message"] = {{"type", "snapshot"}, {"snapshot", snapshot(2)}};
    // The answer is the same each time: the first press takes the page from 1 to 2, and later
    // presses leave it at 2.
    s["on"]["viewEvent"] = zand::json::Value::array({changed});
    s["heartbeatMs"] = 2000;

    TestPluginSetup setup;
    setup.scenario = zand::json::write(s);
    setup.files["Contents/Resources/Views/index.html"] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body{margin:0;padding:16px;font:15px system-ui;color:#eee;background:#1b2a3a}
button{font:14px system-ui;padding:6px 14px;border-radius:8px;border:0;background:#3b82f6;color:white}
img{width:48px;height:36px;image-rendering:pixelated;vertical-align:middle;margin-right:12px}
</style></head><body>
<p><button id="more" onclick="kyro.emit('more')">More</button>
<img src="/_plugin/covers/a.png">Count: <b id="count">?</b></p>
<script>kyro.onState(function (s) { document.getElementById('count').textContent = s.count; });</script>
</body></html>
)HTML";
    QTemporaryDir folder;
    // The bundle is built in a temporary folder that goes with this test, while the install lands
    // in the default directory, where the next program finds it.
    NativePluginStore store(NativePluginStore::defaultDirectory());
    ASSERT_EQ(install(store, makeTestPluginBundle(fs::path(folder.path().toStdString()), setup)),
              std::nullopt);
}

} // namespace
} // namespace kyrozand::test
