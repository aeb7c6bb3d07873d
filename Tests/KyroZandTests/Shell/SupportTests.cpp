#include "Shell/ShellTestSupport.h"
#include "Stall/StallKit.h"
#include "Support/DisplayIdentity.h"
#include "Support/Ewmh.h"
#include "Support/GlobalHotKey.h"
#include "Support/ReduceMotion.h"
#include "Support/WakeWatcher.h"
#include "Support/X11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

xcb_keycode_t keycodeOfN(xcb_connection_t* c) {
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(symbols.get(), XK_n), &std::free);
    return codes ? codes.get()[0] : 0;
}

constexpr uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr uint16_t numLock = XCB_MOD_MASK_2; // Xvfb's default keymap puts Num Lock on Mod2

void press(const QString& keys) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

} // namespace

class GlobalHotKeyTest : public OwnX11Session {};

TEST_F(GlobalHotKeyTest, RunsItsActionOncePerPressWithOrWithoutLocks) {
    int presses = 0;
    GlobalHotKey hotKey([&] { ++presses; });
    ASSERT_TRUE(hotKey.registered());

    press(QStringLiteral("ctrl+alt+n"));
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));

    // Caps Lock lit: the grab's lock variant must still catch it.
    press(QStringLiteral("Caps_Lock"));
    press(QStringLiteral("ctrl+alt+n"));
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));
    press(QStringLiteral("Caps_Lock"));

    // Other combinations are not ours.
    press(QStringLiteral("ctrl+n"));
    press(QStringLiteral("ctrl+alt+shift+n"));
    spin(150);
    EXPECT_EQ(presses, 2);

    hotKey.unregister();
    EXPECT_FALSE(hotKey.registered());
    press(QStringLiteral("ctrl+alt+n"));
    spin(150);
    EXPECT_EQ(presses, 2);
    hotKey.unregister();
    EXPECT_FALSE(hotKey.registered());
}

TEST_F(GlobalHotKeyTest, TakenCombinationLeavesItUnregisteredAndHoldsNothing) {
    OtherXClient other;
    const xcb_keycode_t n = keycodeOfN(other.connection());
    // The other client holds only the last variant we ask for, so we have grabbed the
    // others by the time we are refused; all of them must be given back.
    ASSERT_TRUE(other.grabKey(n, ctrlAlt | XCB_MOD_MASK_LOCK | numLock));
    {
        int presses = 0;
        GlobalHotKey hotKey([&] { ++presses; });
        EXPECT_FALSE(hotKey.registered());
        EXPECT_TRUE(other.grabKey(n, ctrlAlt));
        EXPECT_TRUE(other.grabKey(n, ctrlAlt | XCB_MOD_MASK_LOCK));
        other.ungrabKey(n, ctrlAlt);
        other.ungrabKey(n, ctrlAlt | XCB_MOD_MASK_LOCK);
        press(QStringLiteral("ctrl+alt+n"));
        spin(150);
        EXPECT_EQ(presses, 0);
    }
    other.ungrabKey(n, ctrlAlt | XCB_MOD_MASK_LOCK | numLock);
    GlobalHotKey later([] {});
    EXPECT_TRUE(later.registered());
}

TEST_F(GlobalHotKeyTest, DestroyingTheOwnerReleasesTheGrab) {
    OtherXClient other;
    const xcb_keycode_t n = keycodeOfN(other.connection());
    {
        GlobalHotKey hotKey([] {});
        ASSERT_TRUE(hotKey.registered());
        EXPECT_FALSE(other.grabKey(n, ctrlAlt));
    }
    // The server has taken in the ungrabs once it answers a request sent after them.
    std::free(xcb_get_input_focus_reply(x11::connection(), xcb_get_input_focus(x11::connection()), nullptr));
    EXPECT_TRUE(other.grabKey(n, ctrlAlt));
    other.ungrabKey(n, ctrlAlt);
}

namespace {

// A 128-byte EDID block: vendor "DEL", product 0xA0B1, numeric serial, and optionally
// a serial-text descriptor.
QByteArray makeEdid(quint32 numericSerial, const QByteArray& serialText, quint16 vendor = 0x10AC) {
    QByteArray edid(128, '\0');
    const char header[] = {0, '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0};
    edid.replace(0, 8, QByteArray(header, 8));
    edid[8] = char(vendor >> 8);
    edid[9] = char(vendor & 0xFF);
    edid[10] = char(0xB1);
    edid[11] = char(0xA0);
    for (int i = 0; i < 4; ++i)
        edid[12 + i] = char((numericSerial >> (8 * i)) & 0xFF);
    if (!serialText.isEmpty()) {
        const int at = 72; // second descriptor; the first is a timing
        edid[at + 3] = char(0xFF);
        QByteArray text = serialText.left(13);
        if (text.size() < 13)
            text += '\n';
        text = text.leftJustified(13, ' ');
        edid.replace(at + 5, 13, text);
    }
    return edid;
}

} // namespace

TEST(DisplayIdentity, ReadsManufacturerModelAndSerialFromEdid) {
    struct Case {
        const char* name;
        QByteArray edid;
        std::optional<EdidIdentity> expected;
    };
    const Case cases[] = {
        {"text serial wins", makeEdid(1234, "CN0ABC123"), EdidIdentity{"DEL", "A0B1", "CN0ABC123"}},
        {"numeric serial", makeEdid(1234, {}), EdidIdentity{"DEL", "A0B1", "1234"}},
        {"no serial", makeEdid(0, {}), EdidIdentity{"DEL", "A0B1", ""}},
        {"blank serial text falls back", makeEdid(77, "   "), EdidIdentity{"DEL", "A0B1", "77"}},
        {"short", makeEdid(1, {}).left(127), std::nullopt},
        {"bad header", QByteArray(128, '\xFF'), std::nullopt},
        {"vendor letter out of range", makeEdid(1, {}, 0x0000), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayIdentity::parseEdid(c.edid), c.expected) << c.name;
}

TEST(DisplayIdentity, AppearanceKeyIsAStableUpperCaseUuidThatSeparatesTwins) {
    const EdidIdentity serialised{"DEL", "A0B1", "CN0ABC123"};
    const QString key = DisplayIdentity::appearanceKeyFor(serialised, "DP-1");
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(key, key.toUpper());
    EXPECT_FALSE(QUuid::fromString(key).isNull());
    EXPECT_EQ(key, DisplayIdentity::appearanceKeyFor(serialised, "DP-1"));
    // A monitor with a serial keeps its key on another connector ...
    EXPECT_EQ(key, DisplayIdentity::appearanceKeyFor(serialised, "HDMI-1"));
    // ... two identical monitors without one stay apart by their connectors.
    const EdidIdentity anonymous{"DEL", "A0B1", ""};
    EXPECT_NE(DisplayIdentity::appearanceKeyFor(anonymous, "DP-1"),
              DisplayIdentity::appearanceKeyFor(anonymous, "DP-2"));
    EXPECT_NE(key, DisplayIdentity::appearanceKeyFor({"DEL", "A0B2", "CN0ABC123"}, "DP-1"));
}

class DisplayIdentityOnScreen : public OwnX11Session {};

TEST_F(DisplayIdentityOnScreen, ScreenWithoutEdidFallsBackAndOneWithEdidGetsItsUuid) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString panelKey = DisplayIdentity::panelKey(screen);
    EXPECT_EQ(panelKey, screen->name());
    EXPECT_EQ(DisplayIdentity::appearanceKey(screen), QStringLiteral("display-") + panelKey);

    // Give Xvfb's output an EDID, as a monitor would, from another client.
    OtherXClient other;
    xcb_connection_t* c = other.connection();
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, other.root()), nullptr);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(xcb_randr_get_screen_resources_current_outputs_length(resources), 1);
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    free(resources);
    const QByteArray edid = makeEdid(0, "CN0ABC123");
    const xcb_atom_t edidAtom = other.atom("EDID");
    xcb_randr_change_output_property(c, output, edidAtom, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                     uint32_t(edid.size()), edid.constData());
    xcb_flush(c);
    const QString withEdid = DisplayIdentity::appearanceKeyFor({"DEL", "A0B1", "CN0ABC123"}, screen->name());
    waitUntil([&] { return DisplayIdentity::appearanceKey(screen) == withEdid; });
    EXPECT_EQ(DisplayIdentity::appearanceKey(screen), withEdid);
    xcb_randr_delete_output_property(c, output, edidAtom);
    xcb_flush(c);
    waitUntil(
        [&] { return DisplayIdentity::appearanceKey(screen) == QStringLiteral("display-") + panelKey; });
    EXPECT_EQ(DisplayIdentity::appearanceKey(screen), QStringLiteral("display-") + panelKey);
}

TEST(Ewmh, PanelWindowIsStickyAndKeptOutOfTaskbarAndPager) {
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.resize(100, 30);
    window.winId();
    ewmh::makePanelWindow(window.windowHandle());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed(); }));
    const auto marked = [&] {
        const QList<QByteArray> now = ewmh::windowStates(window.windowHandle());
        return (now.contains("_NET_WM_STATE_STICKY") ||
                ewmh::desktop(window.windowHandle()) == std::optional<uint32_t>(0xFFFFFFFF)) &&
               now.contains("_NET_WM_STATE_SKIP_TASKBAR") && now.contains("_NET_WM_STATE_SKIP_PAGER");
    };
    waitUntil(marked);
    const QList<QByteArray> states = ewmh::windowStates(window.windowHandle());
    EXPECT_TRUE(states.contains("_NET_WM_STATE_STICKY") ||
                ewmh::desktop(window.windowHandle()) == std::optional<uint32_t>(0xFFFFFFFF))
        << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER"));
}

namespace {

// The bus answers a connection's calls in the order they were sent, and the answers are
// handed on in that order: once a ping sent now is answered, everything the connection
// sent before it (a read, a signal's match rule) has been taken in and answered.
bool busHasTakenIn(const QDBusConnection& connection) {
    QDBusPendingCallWatcher ping(connection.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
    QSignalSpy answered(&ping, &QDBusPendingCallWatcher::finished);
    return waitUntil([&] { return answered.count() == 1; }) && !ping.isError();
}

// A bus daemon of the test's own (on the session bus, which every entry running beside
// it shares, a stand-in one of them registers would answer the other), with the
// program's connection and a stand-in's; both are let go at the end.
class OwnBus {
public:
    OwnBus(const QString& programName, const QString& standInName)
        : bus_(folder_.path(), QStringLiteral("bus")), programName_(programName), standInName_(standInName),
          program(QDBusConnection::connectToBus(bus_.address(), programName)),
          standIn(QDBusConnection::connectToBus(bus_.address(), standInName)) {}
    ~OwnBus() {
        QDBusConnection::disconnectFromBus(standInName_);
        QDBusConnection::disconnectFromBus(programName_);
    }
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;
    [[nodiscard]] bool running() const { return bus_.running() && program.isConnected() && standIn.isConnected(); }

private:
    QTemporaryDir folder_;
    PrivateBus bus_;
    QString programName_;
    QString standInName_;

public:
    const QDBusConnection program;
    QDBusConnection standIn;
};

} // namespace

TEST(WakeWatcher, FollowsLogindPrepareForSleep) {
    // A stand-in for logind: a real bus, a real signal, only the sender is ours.
    OwnBus bus(QStringLiteral("wake-watcher"), QStringLiteral("fake-logind"));
    ASSERT_TRUE(bus.running());
    QDBusConnection& logind = bus.standIn;
    const QDBusConnection& program = bus.program;
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    auto watcher = std::make_unique<WakeWatcher>(program);
    QSignalSpy slept(watcher.get(), &WakeWatcher::willSleep);
    QSignalSpy woke(watcher.get(), &WakeWatcher::didWake);
    ASSERT_TRUE(busHasTakenIn(program));

    const auto emitPrepare = [&](bool starting) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << starting;
        logind.send(signal);
    };
    emitPrepare(true);
    EXPECT_TRUE(waitUntil([&] { return slept.count() == 1; }));
    EXPECT_EQ(woke.count(), 0);
    emitPrepare(false);
    EXPECT_TRUE(waitUntil([&] { return woke.count() == 1; }));
    EXPECT_EQ(slept.count(), 1);
}

namespace {

// The desktop portal's Settings, as far as the animation switch goes.
class FakePortalSettings final : public QDBusVirtualObject {
public:
    bool animations = false;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Read"))
            return false;
        // Older portals answer a variant inside a variant.
        const QVariant inner = QVariant::fromValue(QDBusVariant(animations));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        return true;
    }
};

} // namespace

TEST(ReduceMotion, FollowsTheDesktopsAnimationSwitch) {
    OwnBus bus(QStringLiteral("reduce-motion-follows"), QStringLiteral("fake-portal"));
    ASSERT_TRUE(bus.running());
    QDBusConnection& portal = bus.standIn;
    const QDBusConnection& program = bus.program;
    ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    FakePortalSettings settings;
    ASSERT_TRUE(portal.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings));

    {
        ReduceMotion reduceMotion(program);
        EXPECT_FALSE(reduceMotion.isOn()); // until the portal answers
        EXPECT_TRUE(waitUntil([&] { return reduceMotion.isOn(); }));

        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
                << QVariant::fromValue(QDBusVariant(true));
        portal.send(changed);
        EXPECT_TRUE(waitUntil([&] { return !reduceMotion.isOn(); }));
    }
    // The object is the test's: the connection outlives it.
    portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
}

TEST(ReduceMotion, StaysOffWithoutAPortal) {
    // Nobody registers the portal on this bus.
    OwnBus bus(QStringLiteral("reduce-motion-alone"), QStringLiteral("no-portal"));
    ASSERT_TRUE(bus.running());
    ReduceMotion reduceMotion(bus.program);
    // The portal's read, and its error, come before the ping's answer.
    ASSERT_TRUE(busHasTakenIn(bus.program));
    EXPECT_FALSE(reduceMotion.isOn());
}
