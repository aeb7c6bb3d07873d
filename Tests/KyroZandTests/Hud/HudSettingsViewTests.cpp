// The HUD settings pane with the HUD's plain parts (a fake output, the real routing
// and registry) and a backlight folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDSettingsView.h"
#include "Features/Hud/MediaKeyInterceptor.h"
#include "Hud/HudTestSupport.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::endpoint;
using hudtest::FakeDevice;

// Adds the pane and what it needs to the plain rig. The pane holds references to the other members
// and the interceptor, so it is declared last and destroyed first.
struct PaneRig : hudtest::HudRig {
    zand::Uuid session = zand::Uuid::random();
    std::vector<zand::PluginVolumeCommand> sent;
    QTemporaryDir sysfs;
    // The folder starts empty, so there is no backlight until a test writes one.
    HUDBrightnessManager brightness{sysfs.path(), std::nullopt};
    // The autostart entry lives in the temporary folder, so a login toggle cannot touch the user's
    // own.
    LoginItem login{dir.filePath(QStringLiteral("autostart.desktop")), QStringLiteral("/bin/true")};
    SettingsStore settings{defaults, login};
    std::unique_ptr<MediaKeyInterceptor> keys;
    std::unique_ptr<HUDSettingsView> pane;

    explicit PaneRig(const std::string& saved = "p:m") {
        // Commands are recorded but never confirmed, so published levels stay as they were until a
        // test updates the registry.
        registry.deliver = [this](const std::string&, const zand::Uuid&, const zand::PluginVolumeCommand& c) {
            sent.push_back(c);
        };
        // The endpoint is published before the routing starts and selects it. The zero tick then
        // runs the queued refresh, so the pane is built on a settled route.
        registry.update({endpoint("m", unixNow, 0.125)}, "p", session);
        hardware.start();
        makeRouting().start();
        if (!saved.empty())
            routing->select(QString::fromStdString(saved));
        tick(0ms);
        brightness.start();
        keys = std::make_unique<MediaKeyInterceptor>(defaults, *routing, hardware, brightness, peek);
        pane = std::make_unique<HUDSettingsView>(
            HUDSettingsView::Services{*routing, hardware, registry, settings, *keys, brightness, defaults});
        pane->show();
    }
    QStringList rows() const {
        QStringList names;
        for (int i = 0; i < pane->picker()->count(); ++i)
            names << pane->picker()->itemText(i);
        return names;
    }
};

TEST(HudSettingsView, LevelsReadInWholePercentHalvesUp) {
    // 0.125 is 12.5 percent and rounds up to 13; 0.004 is 0.4 percent and rounds down to 0.
    EXPECT_EQ(HUDSettingsView::levelText(0.125f), QStringLiteral("13%"));
    EXPECT_EQ(HUDSettingsView::levelText(0.004f), QStringLiteral("0%"));
    EXPECT_EQ(HUDSettingsView::levelText(0.42f), QStringLiteral("42%"));
}

TEST(HudSettingsView, ARoutedOutputShowsItsControlAndASavedControlGoneStaysChosen) {
    PaneRig rig;
    EXPECT_EQ(rig.rows(), (QStringList{QStringLiteral("System audio control"), QStringLiteral("Monitor m")}));
    EXPECT_EQ(rig.pane->picker()->currentText(), QStringLiteral("Monitor m"));
    ASSERT_TRUE(rig.pane->controlGroup()->isVisible());
    EXPECT_EQ(rig.pane->level()->text(), QStringLiteral("13%"));
    EXPECT_TRUE(rig.pane->replaceHint()->isVisible()); // the HUD setting is off

    // The plugin stops publishing the control: the saved choice stays shown.
    rig.registry.update({}, "p", rig.session);
    // The routing refreshes through the scheduler, so the pane follows the registry only after
    // this tick.
    rig.tick(0ms);
    EXPECT_EQ(rig.pane->picker()->currentText(), QStringLiteral("Saved control (unavailable)"));
    EXPECT_EQ(rig.pane->level()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(rig.pane->slider()->isEnabled());
    EXPECT_FALSE(rig.pane->checkButton()->isEnabled());

    // Back to the system's control: the group goes.
    rig.pane->picker()->setCurrentIndex(0);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // has to emit it.
    Q_EMIT rig.pane->picker()->activated(0);
    rig.tick(0ms);
    EXPECT_FALSE(rig.pane->controlGroup()->isVisible());
    // The saved control was listed only because it was chosen; once it is not, its row goes too.
    EXPECT_EQ(rig.rows(), QStringList{QStringLiteral("System audio control")});
}

TEST(HudSettingsView, ASliderReleasedAfterTheOutputChangedSendsNothing) {
    PaneRig rig;
    QSlider* slider = rig.pane->slider();
    // Stands in for a mouse press; setting it back to false is the release, which sends the level.
    slider->setSliderDown(true);
    slider->setValue(800);
    auto other = std::make_shared<FakeDevice>();
    other->uidText = QStringLiteral("other-output");
    // The output changes in mid-drag. The level was meant for the old output's control, so the
    // release must not send it.
    rig.outputs.switchTo(other);
    rig.tick(0ms);
    slider->setSliderDown(false);
    EXPECT_TRUE(rig.sent.empty());

    // A new object, but with the default id "fake-output". The route follows the id and not the
    // object, so it applies again.
    rig.outputs.switchTo(std::make_shared<FakeDevice>()); // back to the routed output
    rig.tick(0ms);
    ASSERT_TRUE(rig.pane->controlGroup()->isVisible());
    slider->setSliderDown(true);
    // The slider counts in thousandths: 800 is sent as 0.8, and the published 0.125 shows as 125.
    slider->setValue(800);
    slider->setSliderDown(false);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent.back().operation, zand::PluginVolumeOperation::setVolume(0.8));
    // Until the plugin confirms, the slider shows the manager's level.
    EXPECT_EQ(slider->value(), 125);
}

TEST(HudSettingsView, TogglesWriteTheirKeysAndRowsFollowThem) {
    PaneRig rig("");
    EXPECT_FALSE(rig.pane->controlGroup()->isVisible());
    EXPECT_FALSE(rig.pane->accessRow()->isVisible());
    EXPECT_TRUE(rig.pane->brightnessSection()->isVisible()); // no backlight here

    // Neither key has been written yet. External changes show by default, so the first click
    // stores false; replacing is off by default, so its first click stores true.
    rig.pane->externalToggle()->click();
    EXPECT_EQ(rig.defaults.boolean(QStringLiteral("hud.showOnExternalChange")), std::optional(false));
    rig.pane->replaceToggle()->click();
    EXPECT_EQ(rig.defaults.boolean(QStringLiteral("replaceSystemHUD")), std::optional(true));
    EXPECT_TRUE(rig.pane->accessRow()->isVisible());
    EXPECT_FALSE(rig.pane->grabWarning()->isVisible()); // the interceptor was never started

    // Lays out a backlight as the kernel's sysfs does, at 5 of 10.
    QDir().mkpath(rig.sysfs.filePath(QStringLiteral("class/backlight/b")));
    for (const auto& [file, value] :
         {std::pair{"type", "firmware"}, {"max_brightness", "10"}, {"brightness", "5"}}) {
        // The file object ends with each pass, which flushes and closes it, so the values are on
        // disk before the manager reads them.
        QFile f(rig.sysfs.filePath(QStringLiteral("class/backlight/b/") + QLatin1String(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value);
    }
    // The folder was filled after start(), and a step of zero makes the manager look again without
    // asking for another level. The section is shown only while there is no backlight.
    rig.brightness.stepBrightness(0); // notices the device
    EXPECT_FALSE(rig.pane->brightnessSection()->isVisible());
}

} // namespace
} // namespace kyrozand
