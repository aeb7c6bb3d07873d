/*
 * Drives the system volume manager against a fake output device and checks the level and mute it
 * writes and publishes. Each test prepares the device first and then calls hardware.start(),
 * because that call binds the device and reads its state. Changes enter in two ways: through the
 * manager's own setters, or by editing the fake device and calling outputs.report(), which stands
 * for a change made elsewhere. Results are read in three places that must agree: the device's
 * elements, the manager's published values and the peek.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Hud/HudTestSupport.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::FakeDevice;
using hudtest::HudRig;

constexpr auto own = HUDEventSource::internalControl;

TEST(HudVolumeManager, BindsTheDefaultOutputWithoutAPeek) {
    HudRig rig;
    rig.outputs.device->elements[0].value = 0.4F;
    rig.hardware.start();
    EXPECT_EQ(rig.hardware.outputUID(), QStringLiteral("fake-output"));
    EXPECT_EQ(rig.hardware.outputName(), QStringLiteral("Fake Output"));
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.4F);
    EXPECT_TRUE(rig.hardware.canSetVolume());
    EXPECT_TRUE(rig.hardware.canMute());
    // Binding publishes a level without treating it as a change, so neither start nor a switch of
    // output may open the peek.
    EXPECT_FALSE(rig.peek.visible());

    auto unnamed = std::make_shared<FakeDevice>();
    // Without texts from the device the UID becomes an empty string, while the name falls back to
    // a general one.
    unnamed->uidText.reset();
    unnamed->nameText.reset();
    unnamed->elements[0].value = 0.7F;
    rig.outputs.switchTo(unnamed);
    EXPECT_EQ(rig.hardware.outputUID(), QString());
    EXPECT_EQ(rig.hardware.outputName(), QStringLiteral("System audio output"));
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.7F);
    EXPECT_FALSE(rig.peek.visible());

    rig.outputs.switchTo(nullptr);
    EXPECT_FALSE(rig.hardware.hasOutputDevice());
    EXPECT_EQ(rig.hardware.outputName(), QStringLiteral("No audio output"));
    EXPECT_FALSE(rig.hardware.canSetVolume());
    rig.hardware.setVolume(0.2F, own); // nothing to write to
    // The last level, 0.7, outlives the device, so volume() alone does not tell whether there is
    // an output; hasOutputDevice() does.
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.7F);
}

TEST(HudVolumeManager, WrittenLevelsAreCheckedAndClamped) {
    HudRig rig;
    rig.hardware.start();
    const std::pair<float, float> cases[] = {{1.7F, 1.0F}, {-0.2F, 0.0F}, {0.42F, 0.42F}};
    for (auto [given, written] : cases) {
        rig.hardware.setVolume(given, own);
        EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, written) << given;
        EXPECT_FLOAT_EQ(rig.hardware.volume(), written) << given;
    }
    // Counts writes instead of comparing levels, since writing 0.42 once more would leave the
    // level looking untouched.
    const int writes = rig.outputs.device->writes;
    rig.hardware.setVolume(NAN, own);
    rig.hardware.setVolume(INFINITY, own);
    EXPECT_EQ(rig.outputs.device->writes, writes);
}

TEST(HudVolumeManager, ChannelsStandInForAMissingMainElement) {
    struct Case {
        const char* name;
        // Keyed by element number: 0 is the main element, 1 and 2 are channels. The values are the
        // level, whether it can be set, and whether a write is accepted.
        std::map<int, FakeDevice::Element> elements;
        bool canSet;
        float read;     // what binding publishes
        bool published; // whether a write of 0.8 is published
    };
    // Two channels read as their mean: (0.2 + 0.4) / 2 = 0.3. A write is published as soon as one
    // element takes it. A refusal shows only when writing, so canSet stays true even where both
    // channels refuse.
    const Case cases[] = {
        {"both channels", {{1, {0.2F}}, {2, {0.4F}}}, true, 0.3F, true},
        {"one channel refuses", {{1, {0.2F, true, false}}, {2, {0.4F}}}, true, 0.3F, true},
        {"main refuses, channel takes", {{0, {0.5F, true, false}}, {1, {0.5F}}}, true, 0.5F, true},
        {"both refuse", {{1, {0.2F, true, false}}, {2, {0.4F, true, false}}}, true, 0.3F, false},
        {"fixed level", {{0, {0.6F, false}}}, false, 0.6F, false},
    };
    for (const Case& c : cases) {
        HudRig rig;
        rig.outputs.device->elements = c.elements;
        rig.hardware.start();
        EXPECT_EQ(rig.hardware.canSetVolume(), c.canSet) << c.name;
        EXPECT_FLOAT_EQ(rig.hardware.volume(), c.read) << c.name;
        rig.hardware.setVolume(0.8F, own);
        EXPECT_FLOAT_EQ(rig.hardware.volume(), c.published ? 0.8F : c.read) << c.name;
    }
}

TEST(HudVolumeManager, MutesByLevelWithoutAMuteSwitch) {
    HudRig rig;
    rig.outputs.device->hasMuteControl = false;
    rig.outputs.device->elements[0].value = 0.6F;
    rig.hardware.start();
    // The device has no mute switch, but its level can be set, so muting is offered as writing
    // level 0.
    EXPECT_TRUE(rig.hardware.canMute());
    rig.hardware.setMuted(true, own);
    EXPECT_TRUE(rig.hardware.isMuted());
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.0F);
    // Restores the 0.6 remembered at the mute and uses it up, which is why a second unmute has
    // nothing to go back to.
    rig.hardware.setMuted(false, own);
    EXPECT_FALSE(rig.hardware.isMuted());
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.6F);
    rig.hardware.setMuted(false, own); // nothing remembered: half way
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.5F);

    // Raised elsewhere while muted by level: the mute ends, shown as a mute change.
    rig.hardware.setMuted(true, own);
    // Moves past the 350 ms window of the manager's own write; within it the report would open no
    // peek.
    rig.tick(400ms);
    rig.outputs.device->elements[0].value = 0.3F;
    rig.outputs.report(rig.clock);
    EXPECT_FALSE(rig.hardware.isMuted());
    EXPECT_TRUE(rig.peek.visible());
    EXPECT_EQ(rig.peek.type(), SneakPeekType::mute);

    // A refused mute write falls back to muting by level.
    HudRig refusing;
    refusing.outputs.device->muteAccepts = false;
    refusing.outputs.device->elements[0].value = 0.6F;
    refusing.hardware.start();
    refusing.hardware.setMuted(true, own);
    EXPECT_TRUE(refusing.hardware.isMuted());
    EXPECT_FLOAT_EQ(refusing.outputs.device->elements[0].value, 0.0F);
}

TEST(HudVolumeManager, OwnWritesWithinTheWindowShowNoPeek) {
    HudRig rig;
    rig.outputs.device->elements[0].value = 0.5F;
    rig.hardware.start();
    rig.hardware.setVolume(0.6F, own);
    rig.tick(349ms);
    rig.outputs.report(rig.clock); // the device's echo of our write
    EXPECT_FALSE(rig.peek.visible());
    // Exactly 350 ms after the write the window is over, so the next report counts as external.
    rig.tick(1ms);
    rig.outputs.device->elements[0].value = 0.7F;
    rig.outputs.report(rig.clock);
    EXPECT_TRUE(rig.peek.visible());
    EXPECT_EQ(rig.peek.lastEventSource(), HUDEventSource::external);
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.7F);

    // Changes within 0.0005 are the same level.
    rig.peek.hide();
    // 0.7004 is 0.0004 away from 0.7, so it opens no peek and the published level does not move
    // either.
    rig.outputs.device->elements[0].value = 0.7004F;
    rig.outputs.report(rig.clock);
    EXPECT_FALSE(rig.peek.visible());
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.7F);
}

TEST(HudVolumeManager, ExternalChangesArePublishedEvenWhenNotShown) {
    // Two separate reasons keep the peek closed: the output is routed to a plugin, or the default
    // for external changes is off. Both hide the peek only; level and mute must still follow the
    // device.
    for (const bool routed : {false, true}) {
        HudRig rig;
        rig.hardware.start();
        if (routed)
            rig.hardware.isRouted = [](const QString& uid) { return uid == QStringLiteral("fake-output"); };
        else
            rig.defaults.setBoolean(QString::fromLatin1(SneakPeekCoordinator::showOnExternalChangeKey),
                                    false);
        rig.outputs.device->elements[0].value = 0.9F;
        rig.outputs.device->mute = true;
        rig.outputs.report(rig.clock);
        EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.9F);
        EXPECT_TRUE(rig.hardware.isMuted());
        EXPECT_FALSE(rig.peek.visible()) << routed;
    }
}

TEST(HudVolumeManager, StepsAddUpWhileWritesAreOnTheirWay) {
    HudRig rig;
    rig.outputs.device->elements[0].value = 0.5F;
    rig.hardware.start();
    // The device now keeps writes back until release(), so nothing is confirmed between the steps.
    rig.outputs.device->holdWrites = true;
    for (int i = 0; i < 3; ++i)
        rig.hardware.stepVolume(0.0625F, own);
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.5F); // nothing confirmed yet
    rig.outputs.device->release();
    // Each step builds on the level still on its way: 0.5 + 3 × 0.0625 = 0.6875. Building on the
    // published 0.5 would end at 0.5625.
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.6875F);
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.6875F);

    // A refused write publishes nothing.
    rig.outputs.device->elements[0].accepts = false;
    rig.hardware.setVolume(0.1F, own);
    // Writes are still being held, so the refusal arrives only with this release.
    rig.outputs.device->release();
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.6875F);
}

TEST(HudVolumeManager, StepsUpUnmuteFirstAndStepsDownKeepTheMute) {
    HudRig rig;
    rig.outputs.device->elements[0].value = 0.5F;
    rig.outputs.device->mute = true;
    rig.hardware.start();
    ASSERT_TRUE(rig.hardware.isMuted());
    // A step down moves the level under the mute, from 0.5 to 0.4375, without making the output
    // audible.
    rig.hardware.stepVolume(-0.0625F, own);
    EXPECT_TRUE(rig.hardware.isMuted());
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.4375F);
    // A step up lifts the mute and counts from the level reached while muted: 0.4375 + 0.0625 =
    // 0.5.
    rig.hardware.stepVolume(0.0625F, own);
    EXPECT_FALSE(rig.hardware.isMuted());
    EXPECT_FLOAT_EQ(rig.hardware.volume(), 0.5F);
}

} // namespace
} // namespace kyrozand
