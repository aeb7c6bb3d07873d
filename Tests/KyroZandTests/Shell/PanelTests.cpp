#include "Shell/ShellTestSupport.h"

#include "DisplayShelfController.h"
#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Modules/ModuleTestSupport.h"
#include "Panel/ClosedNotchView.h"
#include "Panel/WingProviders.h"
#include "Panel/ZandPanelView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/DisplayIdentity.h"
#include "Support/Ewmh.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/WakeWatcher.h"
#include "Support/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace kyrozand;
using namespace kyrozand::testing;
using namespace std::chrono_literals;

namespace {

// The settings these tests change, put back to "never written" before each test.
const QStringList touchedKeys = {
    SettingsStore::kOpenOnHover,   SettingsStore::kHoverDelay, SettingsStore::kShowOnAllDisplays,
    SettingsStore::kDefaultTabRaw, SettingsStore::kOpenWidth,  SettingsStore::kOpenHeight,
};

void forgetSettings() {
    UserDefaults& defaults = UserDefaults::shared();
    for (const QString& key : touchedKeys)
        defaults.remove(key);
    for (QScreen* screen : QGuiApplication::screens())
        defaults.remove(DisplayShelfController::lastTabKey(ShelfController::appearanceID(screen)));
}

// The window's frame on the X server (not Qt's idea of it), in root coordinates.
QRect serverFrame(QWidget* window) {
    const QString info =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    const auto field = [&info](const char* name) {
        const qsizetype at = info.indexOf(QLatin1String(name));
        return at < 0 ? -1 : info.mid(at + qstrlen(name)).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

QString netWmState(QWidget* window) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_STATE")});
}

void press(const QString& keys) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Whether the window manager has handled everything asked of it before this call: it
// answers a request for a new window's frame extents only after the requests and focus
// events queued before it. Qt gives a panel the keyboard itself and reports it active at
// once, while the window manager's own answer to the activation may still move the
// focus for a moment; a key typed then reaches another window.
// `holdingQt` waits without letting Qt read anything meanwhile, so that Qt reads what
// the window manager did only afterwards, all at once.
bool windowManagerCaughtUp(bool holdingQt = false) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return false;
    }
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t value = XCB_ATOM_NONE;
        if (reply != nullptr)
            value = reply->atom;
        free(reply);
        return value;
    };
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto set = [&] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        const bool has = reply != nullptr && reply->value_len == 4;
        free(reply);
        return has;
    };
    bool answered = false;
    if (holdingQt) {
        const QDeadlineTimer deadline = entryDeadline();
        while (!(answered = set()) && !deadline.hasExpired())
            QThread::msleep(2);
    } else {
        answered = waitUntil(set);
    }
    xcb_destroy_window(c, probe);
    xcb_disconnect(c);
    return answered;
}

// Types `keys` into the panel once the window manager has settled where the keyboard is.
void pressIntoPanel(const QString& keys) {
    ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager never answered";
    press(keys);
}

// This session's window manager, stopped for as long as the object lives: it answers
// every request that waited, in order, when it goes on, as a window manager does that
// a busy machine has kept from running.
class PausedWindowManager {
public:
    PausedWindowManager() {
        const QByteArray display = qgetenv("DISPLAY");
        for (const QString& pid :
             run(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("openbox")})
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid.trimmed()));
            if (!environment.open(QIODevice::ReadOnly) ||
                !environment.readAll().split('\0').contains("DISPLAY=" + display))
                continue;
            pid_ = pid.trimmed().toInt();
            ::kill(pid_, SIGSTOP);
            return;
        }
    }
    ~PausedWindowManager() { goOn(); }
    PausedWindowManager(const PausedWindowManager&) = delete;
    PausedWindowManager& operator=(const PausedWindowManager&) = delete;

    [[nodiscard]] bool paused() const { return pid_ > 0; }
    void goOn() {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// A wheel event at a point of the panel, as the window system would deliver it.
void wheel(DisplayShelfController& panel, QPoint at, QPoint pixelDelta, QPoint angleDelta = {}) {
    QWindow* window = panel.panel()->windowHandle();
    QWheelEvent event(at, window->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

class CountingWheelView final : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// Lies under everything in its window and keeps the regions Qt asks it to paint: a
// see-through view, so every repaint above it reaches it too.
class PaintedRegions final : public QWidget {
public:
    using QWidget::QWidget;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted += event->region();
        QPainter(this).fillRect(event->rect(), QColor(20, 20, 20));
    }
};

} // namespace

class PanelTest : public OwnX11Session {
protected:
    void SetUp() override {
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        forgetSettings();
        parkPointer();
        controller_ = std::make_unique<ShelfController>(scheduler_);
        controller_->start();
        ASSERT_EQ(controller_->panels().size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return panel().panel()->windowHandle()->isExposed(); }));
        spin(50);
    }
    void TearDown() override {
        if (controller_)
            controller_->stop();
        controller_.reset();
        spin(20);
    }

    DisplayShelfController& panel() const { return *controller_->panels().front().second; }
    static void parkPointer() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QCursor::setPos(screen, screen->geometry().center().x(), screen->geometry().bottom() - 5);
        spin(30);
    }
    void pointerOntoPanel() {
        // On a loaded machine a fresh panel can still be moving into place when the
        // pointer is first warped: warp again (one pixel apart, so it is a motion) onto
        // wherever the panel is now until it sees the pointer.
        int step = 0;
        ASSERT_TRUE(waitUntil([&] {
            if (step++ % 25 == 0) {
                const QRect frame = panel().panel()->shownFrame();
                QCursor::setPos(panel().screen(), frame.center().x(), frame.top() + 5 + (step / 25) % 2);
            }
            return scheduler_.pending() > 0 || panel().isExpanded();
        })) << pointerReport();
    }
    // What the X server says of the pointer and the panel, for a hover that never came.
    std::string pointerReport() const {
        OtherXClient x;
        xcb_connection_t* c = x.connection();
        QString out = QStringLiteral("panel asked at ") + rectText(panel().panel()->shownFrame()) +
                      QStringLiteral(", on the server at ") + rectText(serverFrame(panel().panel())) +
                      QStringLiteral(", window ") + QString::number(panel().panel()->winId());
        if (xcb_query_pointer_reply_t* pointer =
                xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr)) {
            out += QStringLiteral("; pointer at %1,%2 over window %3")
                       .arg(pointer->root_x)
                       .arg(pointer->root_y)
                       .arg(pointer->child);
            std::free(pointer);
        }
        // Another client's hold on the pointer keeps crossing events from the panel.
        if (xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
                c,
                xcb_grab_pointer(c, 0, x.root(), XCB_EVENT_MASK_NO_EVENT, XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                nullptr)) {
            out += grab->status == XCB_GRAB_STATUS_SUCCESS
                       ? QStringLiteral("; the pointer is free")
                       : QStringLiteral("; the pointer is held by a client (%1)").arg(grab->status);
            std::free(grab);
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        }
        out += QStringLiteral("; ") + windowOnServer(x, static_cast<xcb_window_t>(panel().panel()->winId()));
        x.waitForServer();
        out += QStringLiteral("; exposed %1, expanded %2")
                   .arg(panel().panel()->windowHandle()->isExposed())
                   .arg(panel().isExpanded());
        return out.toStdString();
    }
    // The window as the X server has it: where, whether mapped, and the rectangles of its
    // bounding and input shapes (none: the whole window). Asked over a connection of its
    // own, so that it still answers once the entry's time is up.
    static QString windowOnServer(const OtherXClient& x, xcb_window_t window) {
        xcb_connection_t* c = x.connection();
        QString out = QStringLiteral("server: window %1").arg(window);
        if (auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
            if (auto* at = xcb_translate_coordinates_reply(
                    c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr)) {
                out += QStringLiteral(" at %1,%2").arg(at->dst_x).arg(at->dst_y);
                std::free(at);
            }
            out += QStringLiteral(" %1x%2").arg(geometry->width).arg(geometry->height);
            std::free(geometry);
        } else {
            out += QStringLiteral(" gone");
        }
        if (auto* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
            out += attributes->map_state == XCB_MAP_STATE_VIEWABLE ? QStringLiteral(", viewable")
                   : attributes->map_state == XCB_MAP_STATE_UNVIEWABLE
                       ? QStringLiteral(", mapped, not viewable")
                       : QStringLiteral(", unmapped");
            std::free(attributes);
        }
        for (const auto kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
            out += kind == XCB_SHAPE_SK_BOUNDING ? QStringLiteral(", bounding shape within ")
                                                 : QStringLiteral(", input shape within ");
            out += rectText(shapeBounds(x, window, kind));
        }
        return out;
    }
    // The bounding rectangle of one of the window's shapes on the X server.
    static QRect shapeBounds(const OtherXClient& x, xcb_window_t window, xcb_shape_sk_t kind) {
        xcb_connection_t* c = x.connection();
        QRect bounds;
        if (auto* shape =
                xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr)) {
            const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(shape);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
                bounds |= QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
            std::free(shape);
        }
        return bounds;
    }
    static QRect serverShapeBounds(QWidget* window) {
        return shapeBounds(OtherXClient(), static_cast<xcb_window_t>(window->winId()), XCB_SHAPE_SK_BOUNDING);
    }
    // What the X server and Qt say of the panel's keyboard and window, for an open or a
    // minimise that never came.
    std::string windowReport() const {
        OtherXClient x;
        xcb_connection_t* c = x.connection();
        const auto window = static_cast<xcb_window_t>(panel().panel()->winId());
        QString out = windowOnServer(x, window) + QStringLiteral(" (asked ") +
                      rectText(panel().panel()->shownFrame()) + QLatin1Char(')');
        if (xcb_get_input_focus_reply_t* focus =
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            out += QStringLiteral("; X input focus on %1").arg(focus->focus);
            std::free(focus);
        }
        out += QStringLiteral("; Qt: active %1, expanded %2, accepts focus %3, state %4")
                   .arg(panel().panel()->windowHandle()->isActive())
                   .arg(panel().isExpanded())
                   .arg(panel().panel()->acceptsFocus())
                   .arg(int(panel().panel()->windowHandle()->windowStates()));
        return out.toStdString();
    }
    static QString rectText(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    void pointerAway() {
        parkPointer();
        spin(30);
    }

    ManualScheduler scheduler_;
    std::unique_ptr<ShelfController> controller_;
};

TEST_F(PanelTest, ClosedPanelSitsAtTheTopCentreAboveOtherWindowsAndIdles) {
    DisplayShelfController& p = panel();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Xvfb's screen names no monitor: it goes by its connector, with a capital ("Screen").
    const QString name = DisplayIdentity::displayName(screen);
    EXPECT_EQ(name.front(), name.front().toUpper());
    EXPECT_EQ(name.compare(screen->name(), Qt::CaseInsensitive), 0);
    EXPECT_EQ(controller_->displays(),
              QList<DisplayChoice>({{screen->name(), name, QStringLiteral("display-") + screen->name()}}));
    EXPECT_EQ(p.panel()->windowTitle(), QStringLiteral("KyroZand \u2014 ") + name);
    // No housing on Linux screens: 196 + 2 × 40 wide (the wings have nothing to show, so
    // the least wing width holds), 28 high, centred on the top edge.
    EXPECT_EQ(serverFrame(p.panel()), QRect((1512 - 276) / 2, 0, 276, 28));
    // The window manager rewrites the states when it takes the window on; wait for that.
    QString states;
    EXPECT_TRUE(waitUntil([&] {
        states = netWmState(p.panel());
        return states.contains(QLatin1String("_NET_WM_STATE_ABOVE")) &&
               states.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
               states.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"));
    })) << states.toStdString();
    EXPECT_FALSE(p.isExpanded());
    EXPECT_EQ(p.tab(), QStringLiteral("Zand"));
    // Closed with the pointer away: nothing waits, nothing polls.
    EXPECT_EQ(scheduler_.pending(), 0);
    EXPECT_FALSE(controller_->releasePending()) << "nothing of an open panel to give back yet";

    p.expand(false);
    EXPECT_FALSE(controller_->releasePending());
    EXPECT_TRUE(
        waitUntil([&] { return !netWmState(p.panel()).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }));
    // The stage tab's open size: at least 900 wide, 16:9 stage plus chrome.
    EXPECT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == QRect((1512 - 900) / 2, 0, 900, 566); }))
        << serverFrame(p.panel()).width() << "x" << serverFrame(p.panel()).height();
    p.collapse();
    EXPECT_TRUE(
        waitUntil([&] { return netWmState(p.panel()).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }));
    EXPECT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == QRect((1512 - 276) / 2, 0, 276, 28); }));
    // Once collapsed, the open panel's memory goes back after a while; an open first
    // keeps it.
    EXPECT_TRUE(controller_->releasePending());
    p.expand(false);
    EXPECT_FALSE(controller_->releasePending());
}

TEST_F(PanelTest, HoverOpensAfterTheDelayAndNotWhenThePointerLeftFirst) {
    struct Case {
        double delay;
        std::chrono::milliseconds wait;
    };
    for (const Case& c : {Case{0, 50ms}, Case{-2, 50ms}, Case{0.1, 100ms}, Case{0.4, 400ms}}) {
        SettingsStore::shared().setHoverDelay(c.delay);
        pointerOntoPanel();
        scheduler_.advance(c.wait - 1ms);
        EXPECT_FALSE(panel().isExpanded()) << c.delay;
        scheduler_.advance(1ms);
        EXPECT_TRUE(panel().isExpanded()) << c.delay;
        panel().collapse();
        pointerAway();
    }

    // The pointer leaves before the delay ends: the open is abandoned.
    SettingsStore::shared().setHoverDelay(0.2);
    pointerOntoPanel();
    pointerAway();
    scheduler_.advance(1s);
    EXPECT_FALSE(panel().isExpanded());
    EXPECT_EQ(scheduler_.pending(), 0);

    // A hover-open switches to "Zand" only when the workspace has a selection on this
    // display.
    SettingsStore::shared().setHoverDelay(0);
    const QString display = panel().appearanceKey();
    ASSERT_FALSE(ModuleStageStore::shared().selections().contains(display));
    panel().setTab(QStringLiteral("Tray"));
    pointerOntoPanel();
    scheduler_.advance(50ms);
    ASSERT_TRUE(panel().isExpanded());
    EXPECT_EQ(panel().tab(), QStringLiteral("Tray"));
    panel().collapse();
    pointerAway();
    ModuleStageStore::shared().select(WorkspaceItem::home, display);
    pointerOntoPanel();
    scheduler_.advance(50ms);
    ASSERT_TRUE(panel().isExpanded());
    EXPECT_EQ(panel().tab(), QStringLiteral("Zand"));
    panel().collapse();
    pointerAway();

    // Hover-open switched off.
    SettingsStore::shared().setOpenOnHover(false);
    QCursor::setPos(panel().screen(), panel().panel()->geometry().center());
    spin(100);
    EXPECT_EQ(scheduler_.pending(), 0);
    scheduler_.advance(1s);
    EXPECT_FALSE(panel().isExpanded());
}

// With the pointer resting on the panel, a collapse the user asked for (Escape, a wheel
// up in the band) stays: hover opens the panel again only once the pointer has left it
// and come back.
TEST_F(PanelTest, AfterACollapseHoverOpensAgainOnlyOnceThePointerLeftAndCameBack) {
    SettingsStore::shared().setHoverDelay(0);
    DisplayShelfController& p = panel();
    const struct {
        const char* name;
        bool focus;
        // Away and back again before the program has read the leave, as on a busy
        // machine: by the time it hears of the leave, the pointer is back over the panel.
        bool backBeforeTheLeaveIsRead = false;
    } cases[] = {
        {"Escape", true}, {"wheel up", false}, {"Escape, back before the leave is read", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointerOntoPanel();
        scheduler_.advance(50ms);
        ASSERT_TRUE(p.isExpanded());
        if (c.focus) {
            p.expand(true);
            ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
        if (c.focus)
            pressIntoPanel(QStringLiteral("Escape"));
        else
            wheel(p, QPoint(20, 5), QPoint(0, 13));
        ASSERT_TRUE(waitUntil([&] { return !p.isExpanded(); }));
        ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
        // Whatever the window shrinking under the resting pointer reports meanwhile.
        spin(300);
        scheduler_.advance(1s);
        EXPECT_FALSE(p.isExpanded());
        EXPECT_EQ(scheduler_.pending(), 0) << "no hover-open waits";

        if (c.backBeforeTheLeaveIsRead) {
            QScreen* screen = p.screen();
            const QRect frame = p.panel()->shownFrame();
            QCursor::setPos(screen, screen->geometry().center().x(), screen->geometry().bottom() - 5);
            QCursor::setPos(screen, frame.center().x() + 9, frame.top() + 9);
            ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() > 0; })) << "the return went unseen";
        } else {
            pointerAway();
            pointerOntoPanel();
        }
        scheduler_.advance(50ms);
        EXPECT_TRUE(p.isExpanded()) << "left and came back";
        p.collapse();
        pointerAway();
    }
}

// Quitting closes the program's windows; a panel whose window was closed and that
// then collapses builds its closed view and is placed again, whole. Nothing is shown,
// moved or sized from inside the making of a panel or of its views: that waits for the
// next turn of the event loop.
TEST_F(PanelTest, APanelWhoseWindowWasClosedCollapsesAndIsPlacedAgain) {
    DisplayShelfController& p = panel();
    p.expand(false);
    ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
    p.panel()->close();
    ASSERT_FALSE(p.panel()->isVisible());
    p.collapse();
    ASSERT_TRUE(
        waitUntil([&] { return p.panel()->isVisible() && p.panel()->shownFrame() == p.targetFrame(); }));
    auto* view = qobject_cast<ZandPanelView*>(p.hostingView()->rootView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->closedContent(), nullptr);
    EXPECT_TRUE(
        waitUntil([&] { return view->closedContent()->notchView()->size() == p.targetFrame().size(); }));

    // A new panel is shown once it is whole.
    controller_->setEnabled(false);
    controller_->setEnabled(true);
    ASSERT_EQ(controller_->panels().size(), 1u);
    EXPECT_FALSE(panel().panel()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return panel().panel()->isVisible(); }));
}

namespace {

// What a window manager sends a window on a task bar's or pager's Close: the ICCCM's
// WM_DELETE_WINDOW, straight to the window, as the panel gets it whoever asked for the
// close. (A task bar's request through the window manager is tried on the installed
// program; Alt+F4 below goes through the window manager.)
void closeAsTheWindowManagerDoes(xcb_window_t window) {
    OtherXClient windowManager;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = windowManager.atom("WM_PROTOCOLS");
    message.data.data32[0] = windowManager.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(windowManager.connection(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    windowManager.waitForServer();
}

// A task bar's Minimize: the ICCCM's request to the window manager to iconify a window.
void minimiseAsATaskBarDoes(xcb_window_t window) {
    OtherXClient taskBar;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = taskBar.atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3; // IconicState
    xcb_send_event(taskBar.connection(), 0, taskBar.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    taskBar.waitForServer();
}

bool mappedOnServer(QWidget* window) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())})
        .contains(QLatin1String("Map State: IsViewable"));
}

} // namespace

// The window manager's close (Alt+F4 on the focused panel, a task bar's or pager's Close)
// never takes a panel off its display: an open panel collapses, as Escape collapses it,
// and a closed one stays as it is. Either way the same window stays mapped at the top
// centre, where hover opens it again.
TEST_F(PanelTest, TheWindowManagersCloseCollapsesAnOpenPanelAndNeverRemovesOne) {
    SettingsStore::shared().setHoverDelay(0);
    const struct {
        const char* name;
        bool openedBefore;
        bool open;
        bool byKey;
        bool windowMadeAnew = false;
    } cases[] = {
        {"a closed panel never opened, by a task bar", false, false, false},
        {"an open panel, by Alt+F4", true, true, true},
        {"an open panel, by a task bar", true, true, false},
        {"a closed panel opened before, by a task bar", true, false, false},
        // Qt makes the panel's X window anew when a view that draws through OpenGL joins
        // it, or after its own close: the new window is the panel's as much as the first.
        {"a closed panel whose window was made anew, by a task bar", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_->setEnabled(false);
        controller_->setEnabled(true); // a fresh panel
        ASSERT_EQ(controller_->panels().size(), 1u);
        DisplayShelfController& p = panel();
        ASSERT_TRUE(waitUntil([&] { return p.panel()->windowHandle()->isExposed(); }));
        if (c.openedBefore) {
            p.expand(true);
            ASSERT_TRUE(waitUntil([&] { return p.isKey() && serverFrame(p.panel()).height() > 100; }))
                << windowReport();
            if (!c.open) {
                p.collapse();
                ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == p.targetFrame(); }));
            }
        }
        if (c.windowMadeAnew) {
            const WId first = p.panel()->winId();
            p.panel()->close();
            p.collapse();
            ASSERT_TRUE(waitUntil([&] { return p.panel()->isVisible() && mappedOnServer(p.panel()); }));
            ASSERT_NE(p.panel()->winId(), first);
        }
        const WId window = p.panel()->winId();
        QSignalSpy asked(p.panel(), &ShelfPanel::closeRequested);
        if (c.byKey)
            pressIntoPanel(QStringLiteral("alt+F4"));
        else
            closeAsTheWindowManagerDoes(static_cast<xcb_window_t>(window));
        ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }))
            << "the close request never reached the panel";
        EXPECT_FALSE(p.isExpanded());
        EXPECT_TRUE(p.panel()->isVisible());
        EXPECT_EQ(p.panel()->winId(), window) << "the panel's window was made anew";
        EXPECT_TRUE(waitUntil([&] {
            return serverFrame(p.panel()) == p.targetFrame() && mappedOnServer(p.panel());
        })) << "the panel's window is not at its closed frame on the display";

        // Hover opens it as before.
        pointerOntoPanel();
        scheduler_.advance(50ms);
        EXPECT_TRUE(p.isExpanded());
        pointerAway();
        p.collapse();
    }

    // After a collapse by Alt+F4 the panel opened again is closed by every later request,
    // through the window manager as a task bar asks for it, as after Escape.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        DisplayShelfController& p = panel();
        p.expand(true);
        ASSERT_TRUE(waitUntil([&] { return p.isKey() && serverFrame(p.panel()).height() > 100; }))
            << windowReport();
        QSignalSpy asked(p.panel(), &ShelfPanel::closeRequested);
        if (round % 2 == 0)
            pressIntoPanel(QStringLiteral("alt+F4"));
        else
            pressIntoPanel(QStringLiteral("Escape"));
        ASSERT_TRUE(waitUntil([&] { return !p.isExpanded(); }));
        ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == p.targetFrame(); }));
        p.expand(true);
        ASSERT_TRUE(waitUntil([&] { return p.isKey() && serverFrame(p.panel()).height() > 100; }))
            << windowReport();
        const qsizetype before = asked.count();
        closeAsATaskBarDoes(static_cast<xcb_window_t>(p.panel()->winId()));
        EXPECT_TRUE(waitUntil([&] { return asked.count() > before && !p.isExpanded(); }))
            << "the close request after " << (round % 2 == 0 ? "Alt+F4" : "Escape")
            << " never reached the panel; " << windowReport();
        p.collapse();
        ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == p.targetFrame(); }));
    }

    // Minimised by a task bar, open or closed, it is back at once, closed. What counts is
    // the window manager's own record of the window (its WM_STATE), each change of which
    // the panel reports: Qt may read a minimise only after the panel has undone it, or
    // not at all.
    const struct {
        const char* name;
        bool open;
        bool again; // minimised again as soon as the panel has asked for the restore
    } minimiseCases[] = {
        {"minimised open", true, false},
        {"minimised closed", false, false},
        {"minimised again before the restore was read", false, true},
    };
    for (const auto& c : minimiseCases) {
        SCOPED_TRACE(c.name);
        DisplayShelfController& p = panel();
        if (c.open) {
            p.expand(false);
            ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()).height() > 100; }));
        }
        const auto window = static_cast<xcb_window_t>(p.panel()->winId());
        QSignalSpy changes(p.panel(), &ShelfPanel::windowManagerStateChanged);
        bool minimisedAgain = false;
        QObject receiver;
        if (c.again) {
            // Queued behind the panel's own answer to the first change, its restore: that
            // request reaches the server first, the second minimise after it, and the
            // window manager does both before Qt reads either. Qt, which reads the state
            // only when a report of it arrives, may then read "minimised" as it last
            // reported it, and report no change.
            QObject::connect(
                p.panel(), &ShelfPanel::windowManagerStateChanged, &receiver,
                [&] {
                    if (std::exchange(minimisedAgain, true))
                        return;
                    std::free(xcb_get_input_focus_reply(x11::connection(),
                                                        xcb_get_input_focus(x11::connection()), nullptr));
                    minimiseAsATaskBarDoes(window);
                    EXPECT_TRUE(windowManagerCaughtUp(true)) << "the window manager never answered";
                },
                Qt::QueuedConnection);
        }
        minimiseAsATaskBarDoes(window);
        ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager never answered";
        // Minimised and back: each minimise and each restore is a change.
        const qsizetype expected = c.again ? 4 : 2;
        EXPECT_TRUE(waitUntil([&] {
            return changes.count() >= expected && mappedOnServer(p.panel()) &&
                   !ewmh::iconic(p.panel()->windowHandle());
        })) << "changes of the window manager's state: "
            << changes.count() << "; " << windowReport();
        EXPECT_FALSE(p.panel()->isMinimized());
        EXPECT_FALSE(p.isExpanded());
        EXPECT_TRUE(waitUntil(
            [&] { return serverFrame(p.panel()) == p.targetFrame() && mappedOnServer(p.panel()); }));
    }
}

TEST_F(PanelTest, ScrollInTheTopBandOpensAndCollapsesAndNeverReachesTheContent) {
    DisplayShelfController& p = panel();
    auto* content = new CountingWheelView;
    p.hostingView()->setRootView(content);
    struct Case {
        const char* name;
        int y;
        int delta; // pixels, down negative
        bool openBefore;
        bool openAfter;
    };
    const Case cases[] = {
        {"down past the threshold opens", 5, -13, false, true},
        {"exactly -12 does nothing", 5, -12, false, false},
        {"exactly 12 does nothing", 5, 12, true, true},
        {"up past the threshold collapses", 5, 13, true, false},
        {"last row of the band still counts", 37, -40, false, true},
    };
    for (const Case& c : cases) {
        if (c.openBefore)
            p.expand(false);
        else
            p.collapse();
        wheel(p, QPoint(20, c.y), QPoint(0, c.delta));
        EXPECT_EQ(p.isExpanded(), c.openAfter) << c.name;
    }
    EXPECT_EQ(content->wheels, 0);

    // Below the band the wheel belongs to the content.
    p.expand(false);
    ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
    wheel(p, QPoint(20, 38), QPoint(0, 40));
    EXPECT_TRUE(p.isExpanded());
    EXPECT_EQ(content->wheels, 1);

    // A real wheel notch (15 degrees) in the band.
    p.collapse();
    ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
    QCursor::setPos(p.screen(), p.panel()->geometry().center());
    spin(50);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
    EXPECT_TRUE(waitUntil([&] { return p.isExpanded(); }));
}

TEST_F(PanelTest, EscapeCollapsesTheFocusedPanelOtherKeysPassAndFocusGoesBack) {
    // An ordinary window of another application has the focus.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.setGeometry(200, 300, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));

    DisplayShelfController& p = panel();
    p.expand(true);
    ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
    pressIntoPanel(QStringLiteral("a"));
    spin(100);
    EXPECT_TRUE(p.isExpanded());
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !p.isExpanded(); }));
    EXPECT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));

    // Opened without focus, the panel does not take the keyboard, even when clicked ...
    p.expand(false);
    ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()).height() > 100; }));
    QCursor::setPos(p.screen(), p.panel()->geometry().center());
    spin(50);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    // The window manager may pass the activation through the clicked panel on a busy
    // machine; where it comes to rest is the other window, never the panel.
    spin(150);
    EXPECT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(p.isKey());

    // ... unless what was clicked is a text input, which needs the keyboard.
    auto* field = new QLineEdit;
    p.hostingView()->setRootView(field);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return p.isKey(); }));
}

TEST_F(PanelTest, AHoverOpenedPanelCollapsesWhenThePointerJumpsFarBelowItEveryTime) {
    // Opening replaces the closed content under the pointer; the leave is still seen.
    SettingsStore::shared().setHoverDelay(0);
    for (int start = 0; start < 10; ++start) {
        controller_->setEnabled(true); // a fresh panel
        ASSERT_EQ(controller_->panels().size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return panel().panel()->windowHandle()->isExposed(); }));
        spin(30);
        pointerOntoPanel();
        scheduler_.advance(50ms);
        ASSERT_TRUE(panel().isExpanded()) << start;
        ASSERT_TRUE(waitUntil([&] { return serverFrame(panel().panel()).height() > 100; })) << start;
        parkPointer();
        ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() == 1; })) << start;
        scheduler_.advance(DisplayShelfController::collapseCheckInterval);
        EXPECT_FALSE(panel().isExpanded()) << "start " << start;
    }
}

// A busy program reads crossing events late, and a frame that changes under a pointer
// that does not move may send none: an enter that arrives when the pointer is
// elsewhere (a panel closing from under it) opens nothing.
TEST_F(PanelTest, AnEnterReadWhenThePointerIsElsewhereOpensNothing) {
    SettingsStore::shared().setHoverDelay(0);
    DisplayShelfController& p = panel();
    parkPointer();
    const QPointF inside(10, 10);
    QEnterEvent late(inside, inside, p.panel()->mapToGlobal(inside.toPoint()));
    QCoreApplication::sendEvent(p.panel()->windowHandle(), &late);
    scheduler_.advance(50ms);
    EXPECT_FALSE(p.isExpanded());
    // The pointer itself on the panel still opens it.
    pointerOntoPanel();
    scheduler_.advance(50ms);
    EXPECT_TRUE(p.isExpanded());
}

TEST_F(PanelTest, ACollapsedPanelNeverKeepsTheKeyboardEvenOnAnEmptyDesktop) {
    DisplayShelfController& p = panel();
    QWindow* window = p.panel()->windowHandle();
    press(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
    pressIntoPanel(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !p.isExpanded(); }));
    // No window had the keyboard before, so none has it now: not the closed panel.
    EXPECT_TRUE(waitUntil([&] { return !p.isKey(); }));
    EXPECT_NE(ewmh::activeWindow(window), static_cast<uint32_t>(window->winId()));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_FALSE(p.panel()->acceptsFocus());

    // A later hover-open still collapses by itself.
    SettingsStore::shared().setHoverDelay(0);
    pointerOntoPanel();
    scheduler_.advance(50ms);
    ASSERT_TRUE(p.isExpanded());
    parkPointer();
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() == 1; }));
    scheduler_.advance(DisplayShelfController::collapseCheckInterval);
    EXPECT_FALSE(p.isExpanded());
}

// On a busy machine the window manager answers late. An open asked for right after a
// close (the hot key pressed twice, a second start) must keep the keyboard it asked
// for: the loss of the keyboard Qt reports meanwhile is the close's.
TEST_F(PanelTest, AnOpenRightAfterACloseKeepsTheKeyboardWhenTheWindowManagerAnswersLate) {
    DisplayShelfController& p = panel();
    press(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
    {
        PausedWindowManager busy;
        ASSERT_TRUE(busy.paused());
        p.collapse();
        p.expand(true);
        // The close let the keyboard go at once, without the window manager; Qt tells
        // of it a while later.
        // Not asserted: with the window manager held, Qt may hear of the loss only once
        // the window manager goes on; the case is the open that follows.
        (void)waitUntil([&] { return !p.isKey(); }, 3000);
        spin(200);
    }
    EXPECT_TRUE(waitUntil([&] { return p.isKey(); }));
    EXPECT_TRUE(p.panel()->acceptsFocus());
    // The pointer is away: only the keyboard holds the panel open.
    scheduler_.advance(DisplayShelfController::collapseCheckInterval);
    EXPECT_TRUE(p.isExpanded());
    pressIntoPanel(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !p.isExpanded(); }));
}

// On a busy machine the program may read the X server's word on the focus late: the
// focus gone and, a moment later, back. Qt then reports the loss (it waits a little for
// the focus to come back, and the program was kept from running meanwhile) and the
// return right after it. The panel has the keyboard throughout, and stays open.
TEST_F(PanelTest, TheFocusGoneAndBackWhileTheProgramWasKeptFromRunningLeavesThePanelOpen) {
    DisplayShelfController& p = panel();
    p.expand(true);
    ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
    spin(100);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const auto focus = [other](xcb_window_t window) {
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    };
    // The window manager is held meanwhile: a focus that went to the root makes it
    // pick a window of its own choosing, at a moment of its own, which would be another
    // case than this one (the program's reading of a loss that was none).
    PausedWindowManager held;
    ASSERT_TRUE(held.paused());
    // The focus comes back as soon as the program has read of its loss. Qt waits 100 ms
    // for a return before it reports a loss: a fixed pause here, on a busy machine, ran
    // past that wait, and the program then rightly saw the focus gone at the X server.
    class FocusOutSeen final : public QAbstractNativeEventFilter {
    public:
        explicit FocusOutSeen(xcb_window_t window) : window_(window) {}
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            if (type != "xcb_generic_event_t")
                return false;
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) == XCB_FOCUS_OUT) {
                const auto* out = reinterpret_cast<const xcb_focus_out_event_t*>(event);
                if (out->event == window_ && out->detail != XCB_NOTIFY_DETAIL_POINTER)
                    seen = true;
            }
            return false;
        }
        bool seen = false;

    private:
        xcb_window_t window_;
    } focusOut(static_cast<xcb_window_t>(p.panel()->winId()));
    QCoreApplication::instance()->installNativeEventFilter(&focusOut);
    focus(XCB_INPUT_FOCUS_POINTER_ROOT);
    const bool lossRead = waitUntil([&] { return focusOut.seen; });
    focus(static_cast<xcb_window_t>(p.panel()->winId()));
    QCoreApplication::instance()->removeNativeEventFilter(&focusOut);
    xcb_disconnect(other);
    ASSERT_TRUE(lossRead) << "the program never read of the focus's loss";
    // Kept from running for longer than Qt waits for the focus to come back.
    QThread::msleep(600);
    spin(300);
    EXPECT_TRUE(waitUntil([&] { return p.isKey(); }));
    EXPECT_TRUE(p.panel()->acceptsFocus());
    scheduler_.advance(DisplayShelfController::collapseCheckInterval);
    EXPECT_TRUE(p.isExpanded()) << "the pointer is away: only the keyboard holds the panel open";
}

namespace {

// Calls `painted` at every paint of the widgets it is installed on.
class PaintWatch final : public QObject {
public:
    std::function<void()> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted();
        return false;
    }
};

} // namespace

// A close that starts while the window manager has not yet placed the opening window:
// once it catches up, the window passes through the open size it was asked for first.
// Only at rest does the closed content replace the picture of the open one; before, a
// frame would show the open outline with the closed content in it, almost all black.
// At rest the panel stands where its window is, and so does the window's shape on the X
// server: laid out for the open room the window passed through, the panel was drawn
// outside its window and the shape left it invisible and deaf to the pointer. The close
// comes after the open's animation began, or before the open's room was even given.
TEST_F(PanelTest, ACloseBeforeTheWindowManagerPlacedTheOpenPanelShowsNoEmptyFrame) {
    for (const bool animationBegun : {true, false}) {
        SCOPED_TRACE(animationBegun ? "the open's animation begun" : "the open's room not yet given");
        DisplayShelfController& p = panel();
        ShelfPanel* window = p.panel();
        auto* view = window->findChild<ZandPanelView*>();
        ASSERT_NE(view, nullptr);
        const QRect closed = p.targetFrame();
        ASSERT_TRUE(waitUntil([&] { return serverFrame(window) == closed && !window->isSettling(); }));
        // Every picture of the panel the program draws: the closed content only ever at
        // the closed size.
        QStringList emptyFrames;
        PaintWatch paints;
        paints.painted = [&] {
            ClosedPanelContent* content = view->closedContent();
            if (content != nullptr && content->isVisible() && view->size() != closed.size())
                emptyFrames << QStringLiteral("%1x%2").arg(view->width()).arg(view->height());
        };
        view->installEventFilter(&paints);
        {
            PausedWindowManager busy;
            ASSERT_TRUE(busy.paused());
            p.expand(false);
            if (animationBegun)
                ASSERT_TRUE(waitUntil([&] { return window->shownFrame().height() > closed.height() + 40; }));
            else
                ASSERT_TRUE(waitUntil([&] { return window->isSettling(); }));
            p.collapse();
            // Long enough for the panel to stop waiting for the window manager and draw.
            spin(600);
        }
        ASSERT_TRUE(waitUntil([&] { return serverFrame(window) == closed && !window->isSettling(); }));
        spin(100);
        view->removeEventFilter(&paints);
        EXPECT_TRUE(emptyFrames.isEmpty()) << emptyFrames.join(QStringLiteral(", ")).toStdString();
        ClosedPanelContent* content = view->closedContent();
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(content->isVisible()) << "the closed panel shows its content at rest";
        EXPECT_EQ(view->mapTo(window, QPoint(0, 0)), QPoint(0, 0));
        EXPECT_EQ(serverShapeBounds(window), QRect(QPoint(0, 0), closed.size()))
            << windowOnServer(OtherXClient(), static_cast<xcb_window_t>(window->winId())).toStdString();
    }
}

// An open, a close and an open again, each asked before the program read the window
// manager's answer to the one before (a busy machine). The answer to the open, read
// after the close was asked, says the window has the open frame while it is on its way
// to the closed one: the second open must still reach the X server, or the open panel
// stays cut to the closed size.
TEST_F(PanelTest, AnOpenAskedWhileTheWindowIsOnItsWayToACloseEndsOpen) {
    DisplayShelfController& p = panel();
    ShelfPanel* window = p.panel();
    const QRect closed = p.targetFrame();
    ASSERT_TRUE(waitUntil([&] { return serverFrame(window) == closed && !window->isSettling(); }));
    p.expand(false);
    const QRect open = p.targetFrame();
    ASSERT_NE(open, closed);
    // The window manager gives the window its open room; the program has not read that.
    xcb_flush(x11::connection());
    ASSERT_TRUE(windowManagerCaughtUp(true)) << "the window manager never answered";
    {
        PausedWindowManager busy;
        ASSERT_TRUE(busy.paused());
        p.collapse();
        ASSERT_TRUE(waitUntil([&] { return window->geometry() == open; }))
            << "the answer to the open was never read";
        p.expand(false);
    }
    ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager never answered";
    ASSERT_EQ(serverFrame(window), open) << "the closed frame between the opens was the last asked";
    EXPECT_TRUE(waitUntil([&] { return window->geometry() == open && !window->isSettling(); }));
    EXPECT_TRUE(p.isExpanded());
}

TEST_F(PanelTest, WithoutACompositorTheWindowTakesThePanelsShape) {
    DisplayShelfController& p = panel();
    QWindow* window = p.panel()->windowHandle();
    ASSERT_FALSE(ewmh::compositorRunning(window)) << "the test session runs no compositor";
    p.expand(false);
    ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()).height() > 100; }));
    ASSERT_TRUE(waitUntil([&] { return p.panel()->shownFrame() == p.targetFrame(); }));
    spin(50);
    // The window's shape, not a widget mask: a widget mask would clip what is painted.
    EXPECT_TRUE(p.panel()->mask().isEmpty());
    const QRegion shape = p.panel()->windowHandle()->mask();
    const QSize size = p.panel()->size();
    ASSERT_FALSE(shape.isEmpty());
    // The lower corners are rounded away; the top edge and the middle stay.
    EXPECT_FALSE(shape.contains(QPoint(0, size.height() - 1)));
    EXPECT_FALSE(shape.contains(QPoint(size.width() - 1, size.height() - 1)));
    EXPECT_TRUE(shape.contains(QPoint(0, 0)));
    EXPECT_TRUE(shape.contains(QPoint(size.width() / 2, size.height() / 2)));
    EXPECT_TRUE(shape.contains(QPoint(size.width() / 2, size.height() - 1)));
    if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       QString::fromLocal8Bit(folder) + QStringLiteral("/panel-shape.png")});

    // Qt makes the native window anew for some changes (a view drawing through OpenGL
    // joining the shown panel); the new one takes the shape too.
    const WId before = p.panel()->winId();
    p.panel()->windowHandle()->destroy();
    p.panel()->windowHandle()->setVisible(true);
    ASSERT_TRUE(
        waitUntil([&] { return p.panel()->windowHandle() && p.panel()->windowHandle()->isExposed(); }));
    ASSERT_NE(p.panel()->winId(), before);
    const QString server = run(QStringLiteral("xwininfo"), {QStringLiteral("-shape"), QStringLiteral("-id"),
                                                            QString::number(p.panel()->winId())});
    EXPECT_TRUE(server.contains(QLatin1String("Window shape extents"))) << server.toStdString();
}

TEST_F(PanelTest, AnAnimatedFrameMovesInsideOneWindowWhoseShapeFollowsIt) {
    // Resizing a see-through window makes its image anew for every frame: the window
    // takes the room of the whole animation once, and only the panel moves within it.
    DisplayShelfController& p = panel();
    ShelfPanel* window = p.panel();
    ASSERT_FALSE(ewmh::compositorRunning(window->windowHandle())) << "the test session runs no compositor";
    const QRect closed = window->shownFrame();
    ASSERT_EQ(window->geometry(), closed);
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "collapsing");
        const QRect from = window->shownFrame();
        QSet<QString> windowFrames;
        QList<QRect> shown;
        const auto key = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        if (opening)
            p.expand(false);
        else
            p.collapse();
        const QRect to = p.targetFrame();
        ASSERT_NE(to, from);
        // Watched until the animation has ended (the panel and its window at the end
        // frame) and a little beyond, however long a busy machine makes it take.
        const QDeadlineTimer deadline = kyrozand::testing::entryDeadline();
        QElapsedTimer sinceEnd;
        while (!deadline.hasExpired() && !(sinceEnd.isValid() && sinceEnd.elapsed() >= 150)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const QRect frame = window->shownFrame();
            windowFrames.insert(key(window->geometry()));
            if (shown.isEmpty() || shown.back() != frame)
                shown.append(frame);
            // The panel lies within its window, and the shape is the panel's, where it is,
            // once the window manager has placed the window (until then the old picture
            // stays whole, with its shape).
            ASSERT_TRUE(window->geometry().contains(frame));
            const QRect outline = window->windowHandle()->mask().boundingRect();
            if (!window->isSettling()) {
                ASSERT_EQ(outline, frame.translated(-window->geometry().topLeft()));
            }
            if (frame != to || window->geometry() != to)
                sinceEnd.invalidate();
            else if (!sinceEnd.isValid())
                sinceEnd.start();
        }
        EXPECT_EQ(shown.front(), from);
        EXPECT_EQ(shown.back(), to);
        EXPECT_GE(shown.size(), 3) << "the frame jumped instead of moving";
        // The window: the animation's room, then the panel's own frame at the end.
        const QRect room = from.united(to);
        EXPECT_TRUE(windowFrames.size() <= 2 && windowFrames.contains(key(room)) &&
                    windowFrames.contains(key(to)))
            << windowFrames.values().join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(window->geometry(), to);
        EXPECT_TRUE(waitUntil([&] { return serverFrame(window) == to; }));
    }

    // Turned back halfway: the new animation starts where the panel is seen and ends
    // with the window around the closed panel again, shaped like it.
    p.expand(false);
    ASSERT_TRUE(waitUntil([&] { return window->shownFrame().height() > 150; }));
    p.collapse();
    ASSERT_TRUE(waitUntil([&] { return window->shownFrame() == closed; }));
    EXPECT_EQ(window->geometry(), closed);
    // The shape follows once the window manager has placed the window.
    EXPECT_TRUE(waitUntil(
        [&] { return window->windowHandle()->mask().boundingRect() == QRect(QPoint(0, 0), closed.size()); }));
    EXPECT_TRUE(waitUntil([&] { return serverFrame(window) == closed; }));
}

// A frame's picture and its shape are two requests, and a busy machine may show the
// screen between them. A shrinking panel's picture seen inside the larger frame's shape
// is black wherever the panel no longer is: the open outline with nothing in it. So
// whenever the panel is painted, the window's shape holds nothing outside the panel.
TEST_F(PanelTest, NoPictureOfThePanelIsSentInsideTheShapeOfALargerFrame) {
    DisplayShelfController& p = panel();
    ShelfPanel* window = p.panel();
    auto* view = window->findChild<ZandPanelView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(ewmh::compositorRunning(window->windowHandle())) << "the test session runs no compositor";
    const QRect closed = window->shownFrame();
    QStringList wider;
    int paints = 0;
    PaintWatch watch;
    watch.painted = [&] {
        ++paints;
        // What of the shape lies inside the window as the X server last reported it.
        const QRegion shape = window->windowHandle()->mask().intersected(
            QRect(QPoint(0, 0), window->windowHandle()->geometry().size()));
        const QRect area(view->mapTo(window, QPoint(0, 0)), view->size());
        if (!shape.isEmpty() && !shape.subtracted(QRegion(area)).isEmpty())
            wider << QStringLiteral("panel %1x%2 in a shape of %3x%4")
                         .arg(area.width())
                         .arg(area.height())
                         .arg(shape.boundingRect().width())
                         .arg(shape.boundingRect().height());
    };
    view->installEventFilter(&watch);
    const auto atRest = [&](const QRect& frame) {
        return waitUntil([&] {
            return window->shownFrame() == frame && window->geometry() == frame && !window->isSettling() &&
                   serverFrame(window) == frame;
        });
    };
    // A whole collapse from the open panel, and one turned back by an open halfway and
    // then collapsed again.
    for (const bool turnedBack : {false, true}) {
        SCOPED_TRACE(turnedBack ? "turned back" : "whole");
        p.expand(false);
        ASSERT_TRUE(atRest(p.targetFrame()));
        const QRect open = window->shownFrame();
        paints = 0;
        p.collapse();
        if (turnedBack) {
            ASSERT_TRUE(waitUntil([&] { return window->shownFrame() != open; }));
            p.expand(false);
            ASSERT_TRUE(waitUntil([&] { return window->shownFrame().height() > closed.height() + 150; }));
            p.collapse();
        }
        ASSERT_TRUE(atRest(closed));
        EXPECT_GT(paints, 2) << "the collapse was drawn";
        EXPECT_TRUE(wider.isEmpty()) << wider.join(QStringLiteral("; ")).toStdString();
        wider.clear();
    }
    view->removeEventFilter(&watch);
}

TEST_F(PanelTest, ALargeChangeRepaintsTheWholePanelASmallOneOnlyItself) {
    // Frames are sent over the X connection: any frame that is not the whole window is
    // first copied into a buffer that keeps its largest size for the window's life.
    ShelfPanel window(QGuiApplication::primaryScreen());
    window.setGeometry(100, 200, 600, 300);
    auto* ground = new PaintedRegions(&window);
    ground->setGeometry(window.rect());
    auto* small = new QWidget(ground);
    small->setGeometry(10, 10, 40, 20);
    small->hide();
    auto* large = new QWidget(ground);
    large->setGeometry(20, 40, 300, 150);
    large->hide();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed() && !ground->painted.isEmpty(); }));
    spin(50);

    const QRegion whole(window.rect());
    const struct {
        const char* change;
        std::function<void()> make;
        QRegion painted;
    } cases[] = {
        {"a small view shown", [&] { small->show(); }, QRegion(10, 10, 40, 20)},
        {"a small view resized", [&] { small->resize(50, 20); }, QRegion(10, 10, 50, 20)},
        {"a small view moved", [&] { small->move(10, 15); }, QRegion(10, 10, 50, 25)},
        {"a small view hidden", [&] { small->hide(); }, QRegion(10, 15, 50, 20)},
        {"a large view shown", [&] { large->show(); }, whole},
        {"a large view resized", [&] { large->resize(320, 160); }, whole},
        {"a large view moved", [&] { large->move(30, 50); }, whole},
        {"a large view hidden", [&] { large->hide(); }, whole},
    };
    for (const auto& c : cases) {
        ground->painted = QRegion();
        c.make();
        ASSERT_TRUE(waitUntil([&] { return !ground->painted.isEmpty(); })) << c.change;
        spin(30);
        EXPECT_EQ(ground->painted, c.painted) << c.change;
    }
}

TEST_F(PanelTest, WakeRebuildsThePanelSet) {
    DisplayShelfController& p = panel();
    p.panel()->move(0, 300);
    ASSERT_TRUE(waitUntil([&] { return serverFrame(p.panel()).topLeft() == QPoint(0, 300); }));
    Q_EMIT WakeWatcher::shared().didWake();
    EXPECT_TRUE(waitUntil([&] { return serverFrame(p.panel()) == QRect((1512 - 276) / 2, 0, 276, 28); }));
}

TEST_F(PanelTest, CollapseCheckClosesOnceThePointerHasLeftUnlessSomethingHoldsItOpen) {
    DisplayShelfController& p = panel();
    pointerOntoPanel();
    p.expand(false);
    // The pointer rests on the open panel: the check never collapses it.
    pointerAway();
    QCursor::setPos(p.screen(), p.panel()->geometry().center());
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() == 0; })); // back inside: check cancelled
    scheduler_.advance(5s);
    EXPECT_TRUE(p.isExpanded());

    // Left: collapses at the first check.
    pointerAway();
    ASSERT_EQ(scheduler_.pending(), 1);
    scheduler_.advance(649ms);
    EXPECT_TRUE(p.isExpanded());
    scheduler_.advance(1ms);
    EXPECT_FALSE(p.isExpanded());
    EXPECT_EQ(scheduler_.pending(), 0);

    // Pinned: nothing waits; un-pinning with the pointer away starts the check at once.
    p.expand(false);
    p.setPinned(true);
    EXPECT_EQ(scheduler_.pending(), 0);
    scheduler_.advance(5s);
    EXPECT_TRUE(p.isExpanded());
    p.setPinned(false);
    EXPECT_EQ(scheduler_.pending(), 1);
    scheduler_.advance(650ms);
    EXPECT_FALSE(p.isExpanded());
    EXPECT_FALSE(p.isPinned());

    // A menu of the program is open: no collapse; its end restarts the check.
    p.expand(false);
    p.hoverChanged(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Something"));
    menu.popup(QPoint(700, 500));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    // The panels hear of a menu on the next turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return scheduler_.pending() == 0; }));
    scheduler_.advance(5s);
    EXPECT_TRUE(p.isExpanded());
    menu.hide();
    ASSERT_TRUE(waitUntil([&] { return !menu.isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return scheduler_.pending() == 1; }));
    scheduler_.advance(650ms);
    EXPECT_FALSE(p.isExpanded());

    // Focused: the check stops at the first look and waits for the focus to go.
    p.expand(true);
    ASSERT_TRUE(waitUntil([&] { return p.isKey(); }));
    p.hoverChanged(false);
    EXPECT_EQ(scheduler_.pending(), 0);
    scheduler_.advance(5s);
    EXPECT_TRUE(p.isExpanded());
}

TEST_F(PanelTest, HotKeyTogglesAndSwitchesPanelsBackOn) {
    ASSERT_TRUE(controller_->shortcutAvailable());
    press(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] { return panel().isExpanded(); }));
    EXPECT_TRUE(waitUntil([&] { return panel().isKey(); }));
    press(QStringLiteral("ctrl+alt+n"));
    EXPECT_TRUE(waitUntil([&] { return !panel().isExpanded(); }));

    // "Show Zands" off: no panel, but the displays are still listed.
    controller_->setEnabled(false);
    EXPECT_TRUE(controller_->panels().empty());
    EXPECT_EQ(controller_->displays().size(), 1);
    press(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] { return controller_->isEnabled() && !controller_->panels().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return panel().isExpanded(); }));
}

TEST_F(PanelTest, TakenHotKeyLeavesTheShortcutUnavailableAndEverythingElseWorking) {
    controller_->stop();
    OtherXClient other;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(other.connection()), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> n(xcb_key_symbols_get_keycode(symbols.get(), XK_n),
                                                           &std::free);
    ASSERT_TRUE(other.grabKey(n.get()[0], XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    controller_ = std::make_unique<ShelfController>(scheduler_);
    controller_->start();
    EXPECT_FALSE(controller_->shortcutAvailable());
    ASSERT_EQ(controller_->panels().size(), 1u);
    controller_->openAtPointer(std::nullopt, false);
    EXPECT_TRUE(panel().isExpanded());
}

TEST_F(PanelTest, TabIsRememberedPerDisplayAndSizesTheOpenPanel) {
    DisplayShelfController& p = panel();
    const QString key = DisplayShelfController::lastTabKey(p.appearanceKey());
    EXPECT_EQ(key, QStringLiteral("display.lastTab.display-") + p.panelKey());

    // Closed: the tab is stored only.
    const QRect closed = p.targetFrame();
    p.setTab(QStringLiteral("Tray"));
    EXPECT_EQ(UserDefaults::shared().text(key), QStringLiteral("Tray"));
    EXPECT_EQ(p.targetFrame(), closed);

    // Open: a non-stage tab takes the appearance's size, a stage tab the stage's.
    p.expand(false);
    EXPECT_EQ(p.targetFrame().size(), QSize(760, 400));
    p.setTab(QStringLiteral("Zand"));
    EXPECT_EQ(p.targetFrame().size(), QSize(900, 566));
}

TEST_F(PanelTest, NewPanelsStartOnTheStoredTabInItsCurrentName) {
    struct Case {
        std::optional<QString> stored;
        std::optional<QString> defaultTab;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Google"), std::nullopt, QStringLiteral("Zand")},
        {QStringLiteral("Modules"), std::nullopt, QStringLiteral("Zand")},
        {QStringLiteral("Tools"), std::nullopt, QStringLiteral("Automations")},
        {QStringLiteral("Tray"), QStringLiteral("Automations"), QStringLiteral("Tray")},
        {std::nullopt, QStringLiteral("Tray"), QStringLiteral("Tray")},
        {std::nullopt, QStringLiteral("Tools"), QStringLiteral("Automations")},
        {std::nullopt, std::nullopt, QStringLiteral("Zand")},
    };
    const QString key = DisplayShelfController::lastTabKey(panel().appearanceKey());
    for (const Case& c : cases) {
        controller_->setEnabled(false);
        forgetSettings();
        if (c.stored)
            UserDefaults::shared().setText(key, *c.stored);
        if (c.defaultTab)
            SettingsStore::shared().setDefaultTabRaw(*c.defaultTab);
        controller_->setEnabled(true);
        ASSERT_EQ(controller_->panels().size(), 1u);
        EXPECT_EQ(panel().tab(), c.expected) << (c.stored ? c.stored->toStdString() : "-");
        // The starting tab is not written back.
        EXPECT_EQ(UserDefaults::shared().text(key), c.stored);
        if (c.stored == QStringLiteral("Google")) {
            EXPECT_EQ(ModuleStageStore::shared().selections().value(panel().appearanceKey()),
                      WorkspaceItem::google);
        }
    }

    // Without a stored tab, a display with a module to show starts on the workspace,
    // whatever the default tab; a module hidden on it does not count.
    ModuleStore& modules = ModuleStore::shared();
    modules.install(kyrozand::test::package("zq.kyro.paneltab"));
    for (const bool hidden : {true, false}) {
        modules.setVisible("zq.kyro.paneltab", panel().appearanceKey().toStdString(), !hidden);
        modules.settle(); // the program's store writes on a thread of its own
        controller_->setEnabled(false);
        forgetSettings();
        SettingsStore::shared().setDefaultTabRaw(QStringLiteral("Tray"));
        controller_->setEnabled(true);
        EXPECT_EQ(panel().tab(), hidden ? QStringLiteral("Tray") : QStringLiteral("Zand")) << hidden;
    }
    modules.remove("zq.kyro.paneltab");
    modules.settle();
}

TEST_F(PanelTest, SettingsChangesRepositionOnTheNextTurn) {
    DisplayShelfController& p = panel();
    p.setTab(QStringLiteral("Tray"));
    p.expand(false);
    ASSERT_EQ(p.targetFrame().size(), QSize(760, 400));
    SettingsStore::shared().setOpenWidth(1000);
    SettingsStore::shared().setOpenHeight(500);
    // Not yet: the store announces a change before it writes it.
    EXPECT_EQ(p.targetFrame().size(), QSize(760, 400));
    spin(20);
    EXPECT_EQ(p.targetFrame().size(), QSize(1000, 500));
    EXPECT_TRUE(waitUntil([&] { return serverFrame(p.panel()).size() == QSize(1000, 500); }));
}

TEST_F(PanelTest, StoppingRemovesPanelsAndReleasesTheHotKey) {
    QPointer<ShelfPanel> window = panel().panel();
    controller_->stop();
    EXPECT_TRUE(controller_->panels().empty());
    EXPECT_EQ(controller_->displays().size(), 1); // left as it was
    EXPECT_TRUE(window.isNull());
    OtherXClient other;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(other.connection()), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> n(xcb_key_symbols_get_keycode(symbols.get(), XK_n),
                                                           &std::free);
    EXPECT_TRUE(other.grabKey(n.get()[0], XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

TEST_F(PanelTest, RestingOnAClosedPanelDragControlDoesNotOpenIt) {
    WingProviders& wings = WingProviders::shared();
    const auto saved = std::make_tuple(wings.peekVisible, wings.hudRight);
    wings.peekVisible = [] { return true; };
    wings.hudRight = [](QWidget* parent) -> QWidget* {
        auto* bar = new QWidget(parent);
        bar->setMinimumSize(20, 20);
        bar->setProperty("kyrozandDragControl", true);
        return bar;
    };
    Q_EMIT wings.changed();
    QWidget* bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* child : panel().panel()->findChildren<QWidget*>())
            if (child->property("kyrozandDragControl").toBool() && child->isVisible() && child->width() > 0)
                bar = child;
        return bar != nullptr;
    }));
    // The closed panel grows to the wider wings first.
    scheduler_.advance(1s);
    spin(50);
    SettingsStore::shared().setHoverDelay(0.1);
    QCursor::setPos(panel().screen(), bar->mapToGlobal(bar->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() > 0; }));
    scheduler_.advance(1s);
    EXPECT_FALSE(panel().isExpanded());
    // Off the bar, still over the panel: it opens as usual.
    const QRect frame = panel().panel()->shownFrame();
    QCursor::setPos(panel().screen(), frame.left() + 12, frame.top() + 5);
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() > 0; }));
    scheduler_.advance(100ms);
    EXPECT_TRUE(panel().isExpanded());
    panel().collapse();
    std::tie(wings.peekVisible, wings.hudRight) = saved;
    Q_EMIT wings.changed();
}
