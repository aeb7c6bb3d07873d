/*
 * Checks the captions that plugins show for a short time, from pure rules up to a real window. The
 * rules for lifetime, frame and screen are tested as plain functions. The presenter is driven by a
 * scheduler moved by hand, so its timing is checked to the millisecond without waiting; captions
 * pass through receive(), and the one shown has an owner and a time to end. The view is tested
 * alone for its text, and the last test puts a caption on the display and asks X11 tools how it
 * was placed and where a click goes. That test runs only when an environment variable is set.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "../Shell/ShellTestSupport.h"
#include "Plugins/CaptionPanel.h"
#include "Plugins/TransientCaptionPresenter.h"
#include "Plugins/TransientCaptionRules.h"
#include "Plugins/TransientCaptionView.h"
#include "Support/Ewmh.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using Phase = zand::PluginTransientCaption::Phase;
using caption_rules::Area;
using testing::ManualScheduler;
using testing::run;
using testing::spin;
using testing::waitUntil;

// Builds a caption whose speaker, detail and symbol stay the same, so the tests differ only in
// phase, text and wanted display.
zand::PluginTransientCaption caption(Phase phase, std::string text = "Turning on the lights",
                                     std::optional<std::uint32_t> display = std::nullopt) {
    return zand::PluginTransientCaption(phase, "Assistant", std::move(text), "Living room", "mic.fill",
                                        display);
}

TEST(CaptionRules, LifetimeFramesAndScreens) {
    EXPECT_EQ(caption_rules::lifetime(Phase::active), 4s);
    EXPECT_EQ(caption_rules::lifetime(Phase::result), 5s);

    struct FrameCase {
        Area available, frame;
    };
    // The frame is 142 high, 8 below the top and centred, and up to 500 wide with at least 12 free
    // on each side. At 400 the width is 400 - 24 = 376; at 1920 x is (1920 - 500) / 2 = 710, and a
    // screen starting at 1512 moves it to 2222. 524 is the narrowest area that still fits the full
    // 500.
    for (const auto& c :
         {FrameCase{{0, 0, 400, 300}, {12, 8, 376, 142}}, FrameCase{{0, 0, 1920, 1080}, {710, 8, 500, 142}},
          FrameCase{{1512, 30, 1920, 1050}, {2222, 38, 500, 142}},
          FrameCase{{0, 0, 524, 300}, {12, 8, 500, 142}}})
        EXPECT_EQ(caption_rules::frame(c.available), c.frame) << c.available.width;

    using S = caption_rules::Screen;
    // Each entry holds the display id, whether the pointer is on it, and whether it is the primary
    // one. The result is an index into this list and not an id: display 7 gives 2.
    const std::vector<S> screens{{1, false, true}, {42, true, false}, {7, false, false}};
    EXPECT_EQ(caption_rules::chooseScreen(screens, 7u), 2u);
    EXPECT_EQ(caption_rules::chooseScreen(screens, 99u), 1u); // no match: under the pointer
    EXPECT_EQ(caption_rules::chooseScreen(screens, std::nullopt), 1u);
    EXPECT_EQ(caption_rules::chooseScreen({{1, false, false}, {2, false, true}}, 5u), 1u); // the primary
    // With no match, no pointer and no primary screen, the first entry is taken; only an empty
    // list gives no answer.
    EXPECT_EQ(caption_rules::chooseScreen({{std::nullopt, false, false}}, 5u), 0u);
    EXPECT_EQ(caption_rules::chooseScreen({}, 1u), std::nullopt);
}

class CaptionPresenterTest : public ::testing::Test {
protected:
    // Declared before the presenter, which uses it as scheduler and as clock, so it is built first
    // and destroyed last.
    ManualScheduler scheduler;
    TransientCaptionPresenter presenter{scheduler, [this] { return scheduler.now(); },
                                        [](const QScreen*) { return std::optional<std::uint32_t>(); }};

    // The panel is null before the first caption and after stop(); a hidden caption may leave it
    // in place, so both conditions are needed.
    bool showing() const { return presenter.panel() != nullptr && presenter.panel()->isVisible(); }
};

TEST_F(CaptionPresenterTest, HidesOnTimeAndRestartsItsTimeOnEachCaption) {
    presenter.receive(caption(Phase::active), "a.x");
    ASSERT_TRUE(showing());
    // An active caption lasts 4 s: it still shows at 3999 ms and is gone one millisecond later.
    scheduler.advance(3999ms);
    EXPECT_TRUE(showing());
    scheduler.advance(1ms);
    EXPECT_FALSE(showing());
    EXPECT_FALSE(presenter.owner());

    presenter.receive(caption(Phase::active), "a.x");
    scheduler.advance(3s);
    // Arrives 3 s into the first caption and starts a full 5 s of its own, so the panel goes at 8
    // s and not at the 4 s set before.
    presenter.receive(caption(Phase::result), "a.x");
    EXPECT_EQ(presenter.panel()->view()->findChild<QWidget*>(QStringLiteral("spinner")), nullptr);
    scheduler.advance(4999ms);
    EXPECT_TRUE(showing());
    scheduler.advance(1ms);
    EXPECT_FALSE(showing());
}

TEST_F(CaptionPresenterTest, NewestCaptionWinsAndOnlyItsOwnerTakesItDown) {
    presenter.receive(caption(Phase::active, "A speaks"), "a.x");
    scheduler.advance(2s);
    presenter.receive(caption(Phase::result, "B speaks"), "b.y");
    EXPECT_EQ(presenter.owner(), std::optional<std::string>("b.y"));
    // By now b.y owns the caption, so neither a dismissal nor hide() from a.x may touch it.
    presenter.receive(caption(Phase::dismiss), "a.x");
    presenter.hide("a.x");
    scheduler.advance(2s); // A's timer would have run out here
    ASSERT_TRUE(showing());
    EXPECT_EQ(presenter.panel()->view()->caption().text, "B speaks");
    presenter.receive(caption(Phase::dismiss), "b.y");
    EXPECT_FALSE(showing());
    // Taking the caption down must also cancel its timer, or that timer could later end a newer
    // caption.
    EXPECT_EQ(scheduler.pending(), 0);
    presenter.receive(caption(Phase::dismiss), "b.y"); // nothing shows: nothing happens

    CaptionPanel* first = presenter.panel();
    presenter.stop();
    EXPECT_EQ(presenter.panel(), nullptr);
    presenter.receive(caption(Phase::result), "a.x");
    ASSERT_TRUE(showing());
    EXPECT_NE(presenter.panel(), nullptr);
    (void)first;
}

TEST_F(CaptionPresenterTest, SleepCountsTowardsTheTime) {
    std::chrono::milliseconds slept{0};
    // This presenter has a clock apart from the scheduler's time, so the two can drift as they do
    // when a machine sleeps.
    TransientCaptionPresenter sleeping{scheduler, [&] { return scheduler.now() + slept; },
                                       [](const QScreen*) { return std::optional<std::uint32_t>(); }};
    sleeping.receive(caption(Phase::result), "a.x");
    slept = 3s; // the machine slept 3 s; the scheduler's wait did not count them
    // The wait ends after 5 s of scheduler time while the clock has moved 8 s, well past the
    // deadline.
    scheduler.advance(5s);
    EXPECT_FALSE(sleeping.owner());
    // A wait that ends before the boot clock's deadline is taken up again.
    slept = 0ms;
    sleeping.receive(caption(Phase::result), "a.x");
    // The caption came at 5 s and is due at 10 s. When the wait ends, the scheduler stands at 10 s
    // but the clock at 9 s, so the caption stays and the missing second is waited for.
    slept = -1s;
    scheduler.advance(5s);
    EXPECT_TRUE(sleeping.owner());
    scheduler.advance(1s);
    EXPECT_FALSE(sleeping.owner());
}

TEST(CaptionView, ShowsListeningForEmptyTextAndAtMostThreeLines) {
    TransientCaptionView empty(caption(Phase::active, ""));
    // The size is set before the text is read, because wrapping and shortening depend on the
    // width.
    empty.resize(500, 142);
    EXPECT_EQ(empty.shownText(), QStringLiteral("Listening\u2026"));
    EXPECT_NE(empty.findChild<QWidget*>(QStringLiteral("spinner")), nullptr);

    std::string long_;
    while (long_.size() + 6 <= 1200)
        long_ += "words ";
    TransientCaptionView full(caption(Phase::result, long_));
    full.resize(500, 142);
    // The 1200 characters need more than three lines at this width, so the text is cut and ends in
    // an ellipsis.
    EXPECT_EQ(full.shownTextLines(), 3);
    EXPECT_TRUE(full.shownText().endsWith(QChar(0x2026)));
    // Plain text keeps markup in a plugin's caption from being interpreted.
    EXPECT_EQ(full.findChild<QLabel*>(QStringLiteral("text"))->textFormat(), Qt::PlainText);
}

// The real window on the test display: placement, states, focus and pointer.
TEST(CaptionPanelWindow, FloatsWithoutFocusAndLetsClicksThrough) {
    if (qgetenv("KYROZAND_CAPTION_WINDOW_SESSION").isEmpty())
        GTEST_SKIP() << "moves the pointer and clicks (ctest -R plugin-views.caption-window)";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const auto frame =
        caption_rules::frame({available.x(), available.y(), available.width(), available.height()});

    // A window below the caption that has the focus and takes clicks.
    QPushButton below(QStringLiteral("Below"));
    // Covers 20 to 100 below the top of the caption, so the click at 60 below hits the middle of
    // the button.
    below.setGeometry(frame.x, frame.y + 20, frame.width, 80);
    int clicks = 0;
    QObject::connect(&below, &QPushButton::clicked, [&] { ++clicks; });
    below.show();
    ASSERT_TRUE(waitUntil([&] { return below.windowHandle()->isExposed(); }));
    below.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &below; }));
    spin(100);

    TransientCaptionPresenter presenter;
    presenter.receive(caption(Phase::active), "a.x");
    CaptionPanel* panel = presenter.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->windowHandle()->isExposed(); }));
    // Asks the X server through xwininfo, so the checks see the window as it was really placed and
    // not what Qt believes.
    const auto windowInfo = [&] {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(panel->winId())});
    };
    // The window manager has placed it.
    waitUntil([&] {
        // The result of this wait is ignored on purpose: the checks after it test each value by
        // itself and print the whole output on failure.
        const QString now = windowInfo();
        return now.contains(QStringLiteral("Width: %1").arg(frame.width)) &&
               now.contains(QStringLiteral("Height: 142")) &&
               now.contains(QStringLiteral("Absolute upper-left X:  %1").arg(frame.x)) &&
               now.contains(QStringLiteral("Absolute upper-left Y:  %1").arg(frame.y));
    });
    const QString info = windowInfo();
    EXPECT_TRUE(info.contains(QStringLiteral("Width: %1").arg(frame.width))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Height: 142"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left X:  %1").arg(frame.x)))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left Y:  %1").arg(frame.y)))
        << info.toStdString();

    const QString props =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->winId())});
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << props.toStdString();
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_ABOVE")) ||
                props.contains(QStringLiteral("_NET_WM_STATE_STAYS_ON_TOP")))
        << props.toStdString();
    // Window managers show "on all desktops" in one of two ways: the sticky state or the desktop
    // number 0xFFFFFFFF.
    EXPECT_TRUE(ewmh::windowStates(panel->windowHandle()).contains("_NET_WM_STATE_STICKY") ||
                ewmh::desktop(panel->windowHandle()) == std::optional<uint32_t>(0xFFFFFFFF));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));

    // The window manager and Qt are asked separately, as each keeps its own idea of the active
    // window.
    EXPECT_EQ(ewmh::activeWindow(below.windowHandle()), static_cast<uint32_t>(below.winId()));
    EXPECT_EQ(QApplication::activeWindow(), &below);

    // A real click on the caption lands on the button beneath it.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(frame.x + frame.width / 2),
         QString::number(frame.y + 60), QStringLiteral("click"), QStringLiteral("1")});
    // The click goes through the X server and not straight to a widget, so it reaches the button
    // only if the caption really lets input through.
    EXPECT_TRUE(waitUntil([&] { return clicks == 1; }));
    EXPECT_EQ(QApplication::activeWindow(), &below);
}

} // namespace
} // namespace kyrozand
