/*
 * Checks that stopping the plugin store removes a running plugin's volume endpoint and fails its
 * unanswered command with a message, while another plugin's endpoint stays.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Hud/HudTestSupport.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginStoreTestSupport.h"

namespace kyrozand {
namespace {

TEST(HudPluginHost, AStoppedWorkerTakesItsVolumeControlsAndCommandAlong) {
    QTemporaryDir dir;
    NativePluginStore store(std::filesystem::path(dir.path().toStdString()) / "Plugins");
    auto launcher = std::make_unique<test::RecordingLauncher>();
    launcher->running = {"p"};
    store.setLauncher(std::move(launcher));
    PluginVolumeRegistry& registry = store.volumeRegistry();
    const double now = registry.now();
    const zand::Uuid session = zand::Uuid::random();
    // Both plugins publish the same endpoint id under the same session, so only the plugin id can
    // tell which one has to go.
    registry.update({hudtest::endpoint("m", now)}, "p", session);
    registry.update({hudtest::endpoint("m", now)}, "q", session);
    // Delivery does nothing, so the request below stays unanswered and its outcome can come only
    // from the stop.
    registry.deliver = [](const std::string&, const zand::Uuid&, const zand::PluginVolumeCommand&) {};
    std::string outcome;
    ASSERT_TRUE(registry.request(zand::PluginVolumeOperation::toggleMute(), {"p", "m"},
                                 [&](const VolumeCommandOutcome& o) { outcome = o.error; }));
    store.stop();
    EXPECT_EQ(outcome, "Volume control disconnected. Nothing was retried.");
    ASSERT_EQ(registry.endpoints().size(), 1u);
    EXPECT_EQ(registry.endpoints()[0].target.pluginID, "q");
}

} // namespace
} // namespace kyrozand
