// The media keys through real X grabs (keys sent with XTest by xdotool), a real sound
// server with the null sink "Speakers" and a backlight folder, in a session of their
// own (elsewhere these skip).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <functional>

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDSettingsView.h"
#include "Features/Hud/MediaKeyInterceptor.h"
#include "Features/Hud/PulseAudioOutput.h"
#include "Features/Hud/VolumeFeedbackSound.h"
#include "Hud/HudTestSupport.h"
#include "Support/LoginItem.h"
#include "Support/PulseAudioClient.h"
#include "Support/SettingsStore.h"
#include "Support/SinkMonitorRecording.h"

namespace kyrozand {
namespace {

using testing::OtherXClient;
using testing::run;
using testing::spin;
using testing::waitUntil;

// The sink's first channel in raw units (65536 is 100 %).
int sinkRaw() {
    const QString text =
        run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), QStringLiteral("Speakers")});
    // Captures the digits between a colon and a slash, as in "front-left: 32768 /  50%". The first
    // match is the first channel.
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    const auto match = channel.match(text);
    // -1 equals no level a test waits for, so unreadable output ends in a timed-out wait instead
    // of a false match.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Anything without "yes" in it counts as not muted, an empty output included.
bool sinkMuted() {
    return run(QStringLiteral("pactl"), {QStringLiteral("get-sink-mute"), QStringLiteral("Speakers")})
        .contains(QStringLiteral("yes"));
}

// Returns once xdotool has sent the key, not once the key has been handled, so callers wait for
// the effect with waitUntil. The code starts at -1 so that a run which never sets it also fails.
void key(const QString& combination) {
    int code = -1;
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}, &code);
    ASSERT_EQ(code, 0) << combination.toStdString();
}

xcb_keycode_t keycodeOf(const char* name) {
    // Xvfb's keymap: fixed codes of the evdev layout.
    static const std::map<std::string, xcb_keycode_t> codes{
        {"XF86AudioMute", 121}, {"XF86AudioLowerVolume", 122},  {"XF86AudioRaiseVolume", 123},
        {"XF86AudioPlay", 172}, {"XF86MonBrightnessDown", 232}, {"XF86MonBrightnessUp", 233},
    };
    // at() throws for a name missing from the table, so a mistyped key ends the test instead of
    // grabbing keycode 0.
    return codes.at(name);
}

// A desktop settings manager holding the input feedback setting; a hang-up makes it
// read its file again.
class FeedbackSetting {
public:
    explicit FeedbackSetting(int value) {
        // The file is written before the process starts, so it finds a configuration to load.
        write(value);
        process_.start(QStringLiteral("xsettingsd"),
                       {QStringLiteral("-c"), dir_.filePath(QStringLiteral("conf"))});
        kyrozand::testing::startsWithinEntry(process_);
        EXPECT_TRUE(waitUntil([value] { return VolumeFeedbackSound::wanted() == (value == 1); }));
    }
    ~FeedbackSetting() {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    // Write first, signal second: the hang-up makes the process read whatever the file holds at
    // that moment. Nothing is waited for here, so the caller polls VolumeFeedbackSound::wanted().
    void set(int value) {
        write(value);
        ::kill(static_cast<pid_t>(process_.processId()), SIGHUP);
    }

private:
    // One line with the setting's name and its number. The QFile goes out of scope on return,
    // which flushes and closes it before set() sends its signal.
    void write(int value) {
        QFile file(dir_.filePath(QStringLiteral("conf")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray(VolumeFeedbackSound::settingName) + ' ' + QByteArray::number(value) + '\n');
    }
    QTemporaryDir dir_;
    QProcess process_;
};

// The members are declared in order of dependency, since each takes references to ones above it.
// C++ builds them top to bottom and destroys them in reverse, so moving one can leave a reference
// to something not yet built or already gone.
struct KeyRig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    testing::ManualScheduler scheduler;
    // Talks to a real sound server, so it runs on the system scheduler, whereas the peek, the
    // registry and the routing share the manual one.
    PulseAudioClient client{MainScheduler::system()};
    PulseAudioOutput outputs{client};
    SneakPeekCoordinator peek{scheduler, defaults};
    HUDVolumeManager hardware{outputs, peek};
    PluginVolumeRegistry registry{scheduler};
    VolumeTargetManager routing{hardware, registry, peek, defaults, scheduler};
    QTemporaryDir sysfs;
    HUDBrightnessManager brightness{sysfs.path(), std::nullopt};
    MediaKeyInterceptor keys{defaults, routing, hardware, brightness, peek};

    // Sink and backlight are put into a known state before anything starts: 50 % is 32768 raw,
    // unmuted, and the backlight stands at 500 of 1000. The keys start last, when there is an
    // output for them to act on.
    KeyRig() {
        const QString folder = sysfs.filePath(QStringLiteral("class/backlight/intel_backlight"));
        QDir().mkpath(folder);
        writeBacklight("type", "raw");
        writeBacklight("max_brightness", "1000");
        // No actual_brightness is written in this rig, so the brightness file is both what the
        // manager writes and the only level it can read back.
        writeBacklight("brightness", "500");
        run(QStringLiteral("pactl"),
            {QStringLiteral("set-sink-volume"), QStringLiteral("Speakers"), QStringLiteral("50%")});
        run(QStringLiteral("pactl"),
            {QStringLiteral("set-sink-mute"), QStringLiteral("Speakers"), QStringLiteral("0")});
        hardware.start();
        routing.start();
        brightness.start();
        // The server reports its sinks asynchronously; without this wait the first volume key
        // could arrive before "Speakers" is known.
        EXPECT_TRUE(waitUntil([&] { return hardware.canSetVolume() && hardware.outputUID() == "Speakers"; }));
        keys.start();
    }
    void writeBacklight(const char* name, const QByteArray& value) {
        QFile file(sysfs.filePath(QStringLiteral("class/backlight/intel_backlight/") + QLatin1String(name)));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(value + '\n');
    }
    QByteArray backlight() {
        QFile file(sysfs.filePath(QStringLiteral("class/backlight/intel_backlight/brightness")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    // Changes the stored setting, not the interceptor itself. The spin afterwards lets the change
    // be taken up, so callers can check isTapActive() straight away.
    void setReplacing(bool on) {
        defaults.setBoolean(SettingsStore::kReplaceSystemHUD, on);
        spin(0);
    }
};

class HudKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("KYROZAND_HUD_KEYS_SESSION") != QLatin1String("1"))
            GTEST_SKIP() << "needs the media keys' session of its own";
    }
};

TEST_F(HudKeys, VolumeMuteAndBrightnessKeysActThroughTheNotch) {
    KeyRig rig;
    EXPECT_TRUE(rig.keys.axStatus());
    EXPECT_FALSE(rig.keys.isTapActive()); // the setting is off by default
    rig.setReplacing(true);
    ASSERT_TRUE(rig.keys.isTapActive());
    // Three volume actions and two brightness actions; the latter are included because the rig has
    // a backlight.
    EXPECT_EQ(rig.keys.grabbedActions().size(), 5u);

    key(QStringLiteral("XF86AudioRaiseVolume"));
    // One step is 65536 / 16 = 4096, so 32768 becomes 36864.
    ASSERT_TRUE(waitUntil([] { return sinkRaw() == 36864; })) << sinkRaw(); // 50 % + 1/16
    EXPECT_TRUE(rig.peek.visible());
    EXPECT_EQ(rig.peek.type(), SneakPeekType::volume);

    key(QStringLiteral("shift+alt+XF86AudioRaiseVolume"));
    // Shift and Alt together make the fine step: 65536 / 64 = 1024, giving 37888.
    ASSERT_TRUE(waitUntil([] { return sinkRaw() == 36864 + 1024; })) << sinkRaw(); // + 1/64
    key(QStringLiteral("shift+XF86AudioLowerVolume"));
    ASSERT_TRUE(waitUntil([] { return sinkRaw() == 36864 + 1024 - 4096; })) << sinkRaw(); // Shift alone: 1/16
    key(QStringLiteral("alt+XF86AudioLowerVolume"));
    // Alt alone also takes the full step, from 33792 down to 29696.
    ASSERT_TRUE(waitUntil([] { return sinkRaw() == 36864 + 1024 - 8192; })) << sinkRaw();

    key(QStringLiteral("XF86AudioMute"));
    // Waits for the server and for the manager's own copy of the state, as the second follows the
    // first with a delay.
    ASSERT_TRUE(waitUntil([&] { return sinkMuted() && rig.hardware.isMuted(); }));
    EXPECT_EQ(rig.peek.type(), SneakPeekType::mute);
    key(QStringLiteral("XF86AudioMute"));
    ASSERT_TRUE(waitUntil([] { return !sinkMuted(); }));

    key(QStringLiteral("XF86MonBrightnessUp"));
    // 0.5 + 0.0625 is 562.5 of 1000, which is written as 563.
    ASSERT_TRUE(waitUntil([&] { return rig.backlight() == "563"; })) << rig.backlight().constData();
    EXPECT_EQ(rig.peek.type(), SneakPeekType::brightness);
    // The tolerance covers both 0.5625 and the 0.563 that the rounded file stands for.
    EXPECT_NEAR(rig.peek.value(), 0.5625, 0.001);
    // 0.563 - 0.0625 is 0.5005, or 500.5 of 1000, so the check below accepts 500 as well as 501.
    key(QStringLiteral("XF86MonBrightnessDown"));
    // From the level read back (563 of 1000), not from the peek's rounded one.
    ASSERT_TRUE(waitUntil([&] { return std::abs(rig.backlight().toInt() - 500) <= 1; }))
        << rig.backlight().constData();
}

TEST_F(HudKeys, KeysAreHeldOnlyWhileTheyAreHandled) {
    KeyRig rig;
    // X lets only one client hold a given key and modifier combination, so whether this second
    // client's grab succeeds tells whether the interceptor holds the key.
    OtherXClient other;
    const char* handled[] = {"XF86AudioRaiseVolume", "XF86AudioLowerVolume", "XF86AudioMute",
                             "XF86MonBrightnessUp", "XF86MonBrightnessDown"};
    // Setting off: every key is free for another client.
    for (const char* name : handled) {
        EXPECT_TRUE(other.grabKey(keycodeOf(name), 0)) << name;
        // Let go at once, or the interceptor's own grab further down would fail.
        other.ungrabKey(keycodeOf(name), 0);
    }
    rig.setReplacing(true);
    ASSERT_TRUE(rig.keys.isTapActive());
    // Tried with Shift on purpose: the interceptor must hold the keys with modifiers too, not only
    // the bare ones.
    for (const char* name : handled)
        EXPECT_FALSE(other.grabKey(keycodeOf(name), XCB_MOD_MASK_SHIFT)) << name;
    // Playback keys are never taken.
    EXPECT_TRUE(other.grabKey(keycodeOf("XF86AudioPlay"), 0));
    other.ungrabKey(keycodeOf("XF86AudioPlay"), 0);

    // Without a backlight, the brightness keys go back to the desktop.
    QDir(rig.sysfs.filePath(QStringLiteral("class/backlight/intel_backlight"))).removeRecursively();
    rig.brightness.refresh();
    rig.brightness.stepBrightness(0.1f); // notices the device has gone
    EXPECT_FALSE(rig.brightness.isAvailable());
    // The setting is still on, so the brightness keys are given up because the device is gone, not
    // because interception stopped.
    EXPECT_FALSE(rig.keys.grabbedActions().contains(MediaKeyInterceptor::Action::brightnessUp));
    EXPECT_TRUE(other.grabKey(keycodeOf("XF86MonBrightnessUp"), 0));
    other.ungrabKey(keycodeOf("XF86MonBrightnessUp"), 0);

    rig.setReplacing(false);
    EXPECT_FALSE(rig.keys.isTapActive());
    EXPECT_TRUE(other.grabKey(keycodeOf("XF86AudioRaiseVolume"), 0));
    other.ungrabKey(keycodeOf("XF86AudioRaiseVolume"), 0);
}

TEST_F(HudKeys, AKeyHeldElsewhereFailsTheGrabAndThePaneSaysSo) {
    KeyRig rig;
    OtherXClient other;
    // A single key held by someone else is enough to set up the failure; the other four stay free.
    ASSERT_TRUE(other.grabKey(keycodeOf("XF86AudioMute"), 0));
    // The autostart entry lives in the rig's temporary folder, so the test leaves the user's real
    // one alone.
    LoginItem login(rig.dir.filePath(QStringLiteral("autostart.desktop")), QStringLiteral("/bin/true"));
    SettingsStore settings(rig.defaults, login);
    HUDSettingsView pane(
        {rig.routing, rig.hardware, rig.registry, settings, rig.keys, rig.brightness, rig.defaults});
    // isVisible() is true for a child only while its window is shown, so the checks of the warning
    // need the pane on screen.
    pane.show();
    pane.replaceToggle()->click();
    EXPECT_TRUE(settings.replaceSystemHUD());
    EXPECT_TRUE(rig.keys.tapCreationFailed());
    EXPECT_FALSE(rig.keys.isTapActive()); // all or nothing
    EXPECT_TRUE(pane.grabWarning()->isVisible());
    EXPECT_EQ(pane.accessText()->text(), QStringLiteral("Media keys can be intercepted in this X11 session"));
    // Once the other client lets go, the next sync takes the keys.
    other.ungrabKey(keycodeOf("XF86AudioMute"), 0);
    // Switching the setting off and on brings that sync about.
    rig.setReplacing(false);
    rig.setReplacing(true);
    EXPECT_TRUE(rig.keys.isTapActive());
    EXPECT_FALSE(rig.keys.tapCreationFailed());
    EXPECT_FALSE(pane.grabWarning()->isVisible());
}

TEST_F(HudKeys, AVolumeStepSoundsOnlyWhenTheDesktopAsksForFeedback) {
    KeyRig rig;
    rig.keys.feedbackSound().useFile(
        QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/sounds/VolumeFeedback.wav"));
    rig.setReplacing(true);
    ASSERT_TRUE(rig.keys.isTapActive());
    // Recording begins before the key is sent, so the start of a sound is not missed. `done`
    // checks the sink, which proves that the key acted; a result of 0 then means a silent step and
    // not a lost key.
    const auto heard = [](const QString& combination, const std::function<bool()>& done) {
        testing::SinkMonitorRecording recording;
        key(combination);
        EXPECT_TRUE(waitUntil(done)) << combination.toStdString();
        // The first sound also waits for the connection to the server.
        return recording.stopAfterSoundOr(1500, 100);
    };

    ASSERT_FALSE(VolumeFeedbackSound::wanted()); // no settings manager yet
    EXPECT_EQ(heard(QStringLiteral("XF86AudioRaiseVolume"), [] { return sinkRaw() == 36864; }), 0);

    FeedbackSetting setting(0);
    // Now a settings manager runs but says 0, which must be as silent as having none. The step
    // returns the sink from 36864 to 32768.
    EXPECT_EQ(heard(QStringLiteral("XF86AudioLowerVolume"), [] { return sinkRaw() == 32768; }), 0);

    setting.set(1);
    ASSERT_TRUE(waitUntil([] { return VolumeFeedbackSound::wanted(); }));
    // Mute stays silent even with feedback wanted: only volume steps sound.
    EXPECT_EQ(heard(QStringLiteral("XF86AudioMute"), [] { return sinkMuted(); }), 0);
    // Unmuted again outside a recording, so the last step starts from an audible sink at 32768.
    key(QStringLiteral("XF86AudioMute"));
    ASSERT_TRUE(waitUntil([] { return !sinkMuted(); }));
    EXPECT_GT(heard(QStringLiteral("XF86AudioRaiseVolume"), [] { return sinkRaw() == 36864; }), 100);
}

} // namespace
} // namespace kyrozand
