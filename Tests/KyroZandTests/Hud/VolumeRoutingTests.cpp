/*
 * Checks the layer that decides for each audio output whether volume operations go to the system
 * device or to a plugin's endpoint. A choice is stored in the defaults under the output's UID, and
 * each output has its own. perform() returns true when a route took the operation, even if nothing
 * could be sent, and false when it went to the device. Status, label and peek then follow the
 * plugin's answers and published states.
 */
#include <gtest/gtest.h>

#include "Hud/HudTestSupport.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::endpoint;
using hudtest::FakeDevice;
using hudtest::HudRig;
using zand::PluginVolumeOperation;

const QString routesKey = QString::fromLatin1(VolumeTargetManager::routesKey);

// Plugin "p" publishes "m" (0.5, not muted); the routing is started on the fake output.
struct RoutingRig : HudRig {
    zand::Uuid session = zand::Uuid::random();
    std::vector<zand::PluginVolumeCommand> sent;
    VolumeTargetManager* manager = nullptr;

    // Pass false to prepare the defaults or the output before the manager exists, then call
    // begin(); until then the manager pointer is null.
    explicit RoutingRig(bool start = true) {
        registry.deliver = [this](const std::string&, const zand::Uuid&, const zand::PluginVolumeCommand& c) {
            sent.push_back(c);
        };
        publish(0.5);
        hardware.start();
        if (start)
            begin();
    }
    void begin() {
        manager = &makeRouting();
        manager->start();
    }
    void publish(double volume, bool muted = false) {
        registry.update({endpoint("m", unixNow, volume, muted)}, "p", session);
    }
    // Answers the latest command, so one must have been sent. The state carries the same time as
    // the published one, which is accepted because only older states are refused.
    void confirm(double volume) {
        registry.receive({sent.back().requestID, "m", endpoint("m", unixNow, volume), std::nullopt}, "p",
                         session);
    }
    // Runs work that is due without letting time pass. Tests call it between a change and reading
    // what the manager made of it.
    void settle() { tick(0ms); }
};

TEST(VolumeRouting, SelectRoutesTheCurrentOutputOnly) {
    RoutingRig rig;
    // An endpoint that nobody published cannot be chosen, and nothing is written to the defaults.
    rig.manager->select(QStringLiteral("p:unknown"));
    EXPECT_FALSE(rig.defaults.contains(routesKey));
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_EQ(rig.manager->selectionID(), QStringLiteral("p:m"));
    EXPECT_EQ(rig.manager->targetName(), QStringLiteral("Monitor m"));
    EXPECT_FLOAT_EQ(rig.manager->volume(), 0.5F);
    EXPECT_TRUE(rig.manager->isRouted(QStringLiteral("fake-output")));
    // Decodes the stored bytes, to show that the choice was saved and not only kept in memory.
    const auto stored = VolumeRoutes::decode(*rig.defaults.bytes(routesKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->target("fake-output"), (PluginVolumeTarget{"p", "m"}));

    // Routed: a drag's level goes to the plugin as one command, never to the device.
    EXPECT_TRUE(rig.manager->perform(PluginVolumeOperation::setVolume(0.9)));
    ASSERT_EQ(rig.sent.size(), 1u);
    // The fake device starts at 0 and stays there; a routed operation must not change both.
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.0F);
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Setting\u2026"));
    EXPECT_EQ(rig.manager->status(), QStringLiteral("Waiting for confirmation\u2026"));
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.5F); // the stored level until confirmed
    rig.confirm(0.9);
    EXPECT_EQ(rig.manager->status(), QStringLiteral("Confirmed by Monitor m"));
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Volume"));
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.9F);

    // "mac" is the selection for the system output; choosing it removes the route.
    rig.manager->select(QStringLiteral("mac"));
    EXPECT_FALSE(rig.manager->isRouted(QStringLiteral("fake-output")));
    // False says that no route took the operation, and the 0.3 arrives at the device instead.
    EXPECT_FALSE(rig.manager->perform(PluginVolumeOperation::setVolume(0.3)));
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.3F);
}

TEST(VolumeRouting, AnOutputWithoutUIDCannotBeRouted) {
    RoutingRig rig(false);
    auto unnamed = std::make_shared<FakeDevice>();
    // An empty UID gives a route nothing to be stored under, so the choice is ignored and
    // operations still reach the device.
    unnamed->uidText = QString();
    rig.outputs.switchTo(unnamed);
    rig.begin();
    EXPECT_FALSE(rig.manager->outputCanBeMapped());
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_EQ(rig.manager->selectionID(), QStringLiteral("mac"));
    EXPECT_FALSE(rig.manager->perform(PluginVolumeOperation::setVolume(0.3)));
    EXPECT_FLOAT_EQ(unnamed->elements[0].value, 0.3F);
}

TEST(VolumeRouting, AtMost64OutputsKeepAChoice) {
    VolumeRoutes routes;
    for (int i = 0; i < 64; ++i)
        routes.set(PluginVolumeTarget{"p", "m"}, "out" + std::to_string(i));
    // The 65th output is dropped without an error, while an output already listed can still change
    // its target, as "out3" does.
    routes.set(PluginVolumeTarget{"p", "m"}, "out64");
    EXPECT_FALSE(routes.target("out64"));
    routes.set(PluginVolumeTarget{"p", "n"}, "out3");
    EXPECT_EQ(routes.target("out3"), (PluginVolumeTarget{"p", "n"}));
    EXPECT_EQ(routes.outputs().size(), 64u);

    RoutingRig rig(false);
    rig.defaults.setBytes(routesKey, routes.encode());
    auto extra = std::make_shared<FakeDevice>();
    extra->uidText = QStringLiteral("out64");
    rig.outputs.switchTo(extra);
    rig.begin();
    // The full table cannot take "out64", so the selection stays on the system output instead of
    // showing a route that was not saved.
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_EQ(rig.manager->selectionID(), QStringLiteral("mac"));
    EXPECT_EQ(VolumeRoutes::decode(*rig.defaults.bytes(routesKey))->outputs().size(), 64u);
}

TEST(VolumeRouting, UnreadableRoutesAreKeptAsideBeforeTheFirstWrite) {
    RoutingRig rig(false);
    // Well-formed JSON, but not a shape that the routes decoder accepts.
    rig.defaults.setBytes(routesKey, QByteArray("{\"outputs\":[1]}"));
    rig.begin();
    EXPECT_EQ(rig.manager->selectionID(), QStringLiteral("mac"));
    EXPECT_EQ(rig.defaults.bytes(routesKey), QByteArray("{\"outputs\":[1]}")); // left alone until a choice
    // The first choice moves the old bytes to the second key before it writes new routes over
    // them.
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_EQ(rig.defaults.bytes(QString::fromLatin1(VolumeTargetManager::unreadableRoutesKey)),
              QByteArray("{\"outputs\":[1]}"));
    EXPECT_TRUE(VolumeRoutes::decode(*rig.defaults.bytes(routesKey)));

    // An earlier copy is kept.
    RoutingRig again(false);
    again.defaults.setBytes(QString::fromLatin1(VolumeTargetManager::unreadableRoutesKey),
                            QByteArray("first"));
    // Unreadable as well, but the place for the copy is taken, and "first" must not be
    // overwritten.
    again.defaults.setBytes(routesKey, QByteArray("second"));
    again.begin();
    again.manager->select(QStringLiteral("mac"));
    EXPECT_EQ(again.defaults.bytes(QString::fromLatin1(VolumeTargetManager::unreadableRoutesKey)),
              QByteArray("first"));
}

TEST(VolumeRouting, HudLabelFollowsTheMergedState) {
    RoutingRig rig;
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Volume"));
    rig.manager->select(QStringLiteral("p:m"));
    rig.publish(0.5, true);
    rig.settle();
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Muted"));
    rig.manager->perform(PluginVolumeOperation::setVolume(0.9));
    // The plugin's own text becomes the status. The label turns to "Check volume" although the
    // endpoint is still muted, so an error goes before the mute.
    rig.registry.receive({rig.sent.back().requestID, "m", std::nullopt, "Monitor is asleep."}, "p",
                         rig.session);
    EXPECT_EQ(rig.manager->status(), QStringLiteral("Monitor is asleep."));
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Check volume"));
    // Stale after 45 s: neither level nor mute can change, with no other event.
    rig.unixNow += 46;
    rig.tick(1000ms);
    EXPECT_EQ(rig.manager->hudLabel(), QStringLiteral("Unavailable"));
    EXPECT_EQ(rig.manager->status(),
              QStringLiteral("Selected control is unavailable. No change will be sent."));
    // The endpoint is gone but the stored route remains, so a general name stands in for the
    // monitor's.
    rig.registry.disconnect("p");
    rig.settle();
    EXPECT_EQ(rig.manager->targetName(), QStringLiteral("Saved volume control"));
    // Still true although nothing is sent: the route owns the operation, and false would mean that
    // it went to the device.
    EXPECT_TRUE(rig.manager->perform(PluginVolumeOperation::setVolume(0.2)));
    EXPECT_EQ(rig.manager->status(),
              QStringLiteral("Selected control is unavailable. No change will be sent."));
}

TEST(VolumeRouting, RoutedChangesFromThePluginShowThePeek) {
    RoutingRig rig;
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_FALSE(rig.peek.visible()); // a choice is not a change
    rig.unixNow += 1;
    rig.publish(0.7);
    rig.settle();
    EXPECT_TRUE(rig.peek.visible());
    EXPECT_EQ(rig.peek.type(), SneakPeekType::volume);
    EXPECT_EQ(rig.peek.lastEventSource(), HUDEventSource::external);
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.7F);
    rig.peek.hide();
    rig.unixNow += 1;
    // The level is the same as before and only the mute differs, which is why the peek shows a
    // mute.
    rig.publish(0.7, true);
    rig.settle();
    EXPECT_EQ(rig.peek.type(), SneakPeekType::mute);
    // The device's own changes are the plugin's business now.
    rig.peek.hide();
    rig.outputs.device->elements[0].value = 0.1F;
    rig.outputs.report(rig.clock);
    rig.settle();
    EXPECT_FALSE(rig.peek.visible());
}

TEST(VolumeRouting, AConfirmationAfterAnOutputSwitchChangesNothing) {
    RoutingRig rig;
    rig.manager->select(QStringLiteral("p:m"));
    rig.manager->perform(PluginVolumeOperation::setVolume(0.9));
    // Opened by hand, so that the switch has something to hide.
    rig.peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::internalControl);
    rig.outputs.switchTo(std::make_shared<FakeDevice>(FakeDevice{}));
    // The new device starts with the UID of the old one, which has a route. It is renamed and
    // switched to again so that the manager reads the new UID.
    rig.outputs.device->uidText = QStringLiteral("headphones");
    rig.outputs.switchTo(rig.outputs.device);
    rig.settle();
    EXPECT_FALSE(rig.peek.visible()); // a switch hides the peek and clears the status
    EXPECT_TRUE(rig.manager->status().isEmpty());
    // The answer belongs to the earlier output. It must not bring back a status or a peek for the
    // headphones, which have no route.
    rig.confirm(0.9);
    EXPECT_TRUE(rig.manager->status().isEmpty());
    EXPECT_FALSE(rig.peek.visible());
    EXPECT_EQ(rig.manager->selectionID(), QStringLiteral("mac"));
}

TEST(VolumeRouting, TheRefreshRunsOnlyWhileRouted) {
    RoutingRig rig;
    rig.settle();
    EXPECT_FALSE(rig.manager->refreshScheduled());
    // Nothing stays scheduled without a route, so an unrouted output costs no repeated wake-ups.
    EXPECT_EQ(rig.scheduler.pending(), 0);
    rig.manager->select(QStringLiteral("p:m"));
    EXPECT_TRUE(rig.manager->refreshScheduled());
    rig.manager->select(QStringLiteral("mac"));
    EXPECT_FALSE(rig.manager->refreshScheduled());
}

} // namespace
} // namespace kyrozand
