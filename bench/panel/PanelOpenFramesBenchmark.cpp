// The frames the panel's window presents while it opens and closes, in the program
// built in this process as the program tests build it, on a copy of a profile (a home
// folder of `bench_full_profile`, or an empty one without --profile). The panel is
// opened and closed by the hot key's own path (open at the pointer with the keyboard,
// collapse), and every frame the window flushes is timed: the end of each event's
// handling (an update request, an expose, an animation's timer that repaints at once)
// during which a view of the panel painted is one frame on the screen.
//
//   bench_panel_open_frames [--profile FOLDER] [--opens N] [--tab TAB] [--late-window-manager MS]
//
// TAB is the tab the panel opens on ("Zand", "Tray", "Automations"); without it, the
// one the program chooses (the workspace where modules are installed). With
// --late-window-manager, the session's openbox is stopped at each open's request and
// goes on MS later, as a window manager a busy machine keeps from running.
//
// Paired in the same run with three references: the same animation (geometry, duration,
// easing) of an empty window of the same frames, opaque and see-through (cleared at
// each frame, as the panel's window is), recorded the same way, and an idle
// event loop's longest gap (a 1 ms timer for 1.5 s), which is what the machine's load
// and the closed program cost. Run it in scripts/test-session (Xvfb, openbox).
//
// Figures per open and per close: the time from the request to the first frame, the
// longest gap between frames until the frame that shows the panel at its final frame
// (where it is seen: its window keeps the room of the whole animation), and the number
// of gaps over 25 ms in that span, and the main thread's time in drawing and flushing
// those frames (less noisy than the gaps on a loaded machine). The first open builds
// views for the first time and is shown apart; the others are medians (and the worst)
// over the rest.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/types.h>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "KyroZandApp.h"
#include "Modules/ModuleStore.h"
#include "ShelfController.h"
#include "ShelfPanel.h"

using namespace kyrozand;
namespace fs = std::filesystem;

namespace {

constexpr double gapLimitMs = 25;

QElapsedTimer& frameClock() {
    static QElapsedTimer timer;
    return timer;
}

double nowMs() {
    return static_cast<double>(frameClock().nsecsElapsed()) / 1e6;
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

template <class Done> bool spinUntil(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// --frames: every frame's time and size, and how long it took to draw.
bool printFrames = false;

struct Frame {
    double at;
    QRect geometry;
    double drawMs;
};

// Times the frames of one top-level widget: the window's views are painted and flushed
// to the screen within the handling of one event (an update request or expose, or a
// timer whose handler repaints at once, as the panel's animation does), so the end of
// the outermost event in whose handling a view of the window painted is when a frame
// goes to the screen. Events that painted nothing flushed nothing and are not frames.
// `shown` tells where the window's content is seen at each frame.
//
// Each event is timed around its whole delivery (TimedApplication's notify), event
// filters included: the panel's window watches its native window's resizes to learn
// that the window manager has done what was asked, and a recorder that took those
// events out of the delivery kept it waiting out its hold at every open.
class FrameRecorder final : public QObject {
public:
    FrameRecorder(QWidget* window, std::function<QRect()> shown) : window_(window), shown_(std::move(shown)) {
        qApp->installEventFilter(this);
        active() = this;
    }
    ~FrameRecorder() override {
        active() = nullptr;
        qApp->removeEventFilter(this);
    }

    static FrameRecorder*& active() {
        static FrameRecorder* recorder = nullptr;
        return recorder;
    }

    // Whether `event` is delivered from the event loop itself, not from within the
    // handling of another.
    [[nodiscard]] bool outermost() const { return depth_ == 0; }

    // Delivers such an event and records a frame if a view of the window painted in it.
    template <class Deliver> bool time(Deliver deliver) {
        ++depth_;
        painted_ = false;
        const double began = nowMs();
        const bool result = deliver();
        --depth_;
        const double drawn = nowMs() - began;
        if (printFrames && painted_)
            std::printf("  frame drawn in %.1f ms\n", drawn);
        if (painted_)
            frames.push_back({nowMs(), shown_(), drawn});
        return result;
    }

    std::vector<Frame> frames;
    int straysPainted = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget != nullptr && widget->window() == window_) {
                if (depth_ > 0)
                    painted_ = true;
                else
                    ++straysPainted;
            }
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<QRect()> shown_;
    int depth_ = 0;
    bool painted_ = false;
};

class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        FrameRecorder* recorder = FrameRecorder::active();
        if (recorder != nullptr && recorder->outermost())
            return recorder->time([&] { return QApplication::notify(receiver, event); });
        return QApplication::notify(receiver, event);
    }
};

struct Figures {
    double toFirstFrame = -1;
    double longestGap = 0;
    int gapsOver = 0;
    int frames = 0;
    // The main thread's time in drawing and flushing the frames.
    double drawMs = 0;
    // The main thread's processor time over the whole 0.6 s after the request: the
    // animation's work, drawing, laying out and building views included.
    double cpuMs = 0;
};

// The span ends with the first frame that shows the final frame.
Figures measure(const std::vector<Frame>& frames, double requestedAt, const QRect& final) {
    Figures f;
    if (printFrames) {
        std::printf("frames after %.1f:", requestedAt);
        for (const Frame& frame : frames)
            std::printf(" %.1f(%dx%d)", frame.at - requestedAt, frame.geometry.width(), frame.geometry.height());
        std::printf("\n");
    }
    double last = -1;
    for (const Frame& frame : frames) {
        if (frame.at < requestedAt)
            continue;
        ++f.frames;
        f.drawMs += frame.drawMs;
        if (last < 0) {
            f.toFirstFrame = frame.at - requestedAt;
        } else {
            const double gap = frame.at - last;
            f.longestGap = std::max(f.longestGap, gap);
            f.gapsOver += gap > gapLimitMs ? 1 : 0;
        }
        last = frame.at;
        if (frame.geometry == final)
            break;
    }
    return f;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* name, const std::vector<Figures>& runs) {
    std::vector<double> first, gap, over, frames, drawn, cpu;
    for (const Figures& f : runs) {
        drawn.push_back(f.drawMs);
        cpu.push_back(f.cpuMs);
        first.push_back(f.toFirstFrame);
        gap.push_back(f.longestGap);
        over.push_back(f.gapsOver);
        frames.push_back(f.frames);
    }
    std::printf("%-28s %4zu  %8.1f %8.1f  %8.1f %8.1f  %6.1f %5.0f  %6.1f  %7.1f  %7.1f\n", name, runs.size(),
                median(first), *std::max_element(first.begin(), first.end()), median(gap),
                *std::max_element(gap.begin(), gap.end()), median(over),
                *std::max_element(over.begin(), over.end()), median(frames), median(drawn), median(cpu));
}

double idleStall() {
    double longest = 0;
    QEventLoop loop;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    gap.start();
    ticker.start();
    loop.exec();
    return longest;
}

// This session's window manager (openbox whose DISPLAY is ours), or 0.
pid_t sessionWindowManager() {
    const std::string display = std::string("DISPLAY=") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string comm;
        if (FILE* f = std::fopen((entry.path() / "comm").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, f) != nullptr)
                comm = line;
            std::fclose(f);
        }
        if (comm != "openbox\n")
            continue;
        std::string environment;
        if (FILE* f = std::fopen((entry.path() / "environ").c_str(), "r")) {
            char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                environment.append(chunk, n);
            std::fclose(f);
        }
        for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            if (environment.compare(at, display.size() + 1, display + '\0') == 0)
                return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            if (environment.find('\0', at) == std::string::npos)
                break;
        }
    }
    return 0;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_panel_open_frames: %s\n", what.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    std::string profile;
    int opens = 20;
    QString tab;
    int lateMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc)
            profile = argv[++i];
        else if (arg == "--opens" && i + 1 < argc)
            opens = std::max(2, std::atoi(argv[++i]));
        else if (arg == "--frames")
            printFrames = true;
        else if (arg == "--tab" && i + 1 < argc)
            tab = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--late-window-manager" && i + 1 < argc)
            lateMs = std::max(0, std::atoi(argv[++i]));
        else
            fail("usage: bench_panel_open_frames [--profile FOLDER] [--opens N] [--tab TAB] "
                 "[--late-window-manager MS]");
    }
    // A copy, so the program's sweeps and saves leave the profile as it was made.
    char pattern[] = "/tmp/kyrozand-open-frames.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        fail("cannot make a home folder");
    const fs::path home = pattern;
    if (!profile.empty())
        fs::copy(profile, home, fs::copy_options::recursive);
    fs::create_directories(home / "config");
    fs::create_directories(home / "data");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("HOME", home.c_str(), 1);

    TimedApplication application(argc, argv);
    frameClock().start();
    int status = 0;
    {
        KyroZandApp app;
        app.launch();
        ShelfController& shelf = app.delegate().shelf();
        if (!spinUntil([&] { return !shelf.panels().empty() && shelf.panels().front().second->panel()->isVisible(); },
                       15000))
            fail("no panel came up");
        spinUntil([] { return !ModuleStore::shared().loading(); }, 15000);
        DisplayShelfController& display = *shelf.panels().front().second;
        ShelfPanel* panel = display.panel();
        if (!tab.isEmpty())
            display.setTab(tab);
        // What the start left queued (modules, plugins, the first wing content).
        spin(2000);
        const QRect closedFrame = panel->shownFrame();

        std::printf("load: %s", [] {
            static char line[128] = "?\n";
            if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                if (std::fgets(line, sizeof line, f) == nullptr)
                    line[0] = 0;
                std::fclose(f);
            }
            return line;
        }());
        std::printf("profile: %s, tab %s\n", profile.empty() ? "empty" : profile.c_str(),
                    qPrintable(display.tab()));

        const pid_t windowManager = lateMs > 0 ? sessionWindowManager() : 0;
        if (lateMs > 0 && windowManager == 0)
            fail("--late-window-manager: no openbox of this session to pause");
        if (lateMs > 0)
            std::printf("the window manager answers each open %d ms late\n", lateMs);
        std::vector<Figures> openRuns, closeRuns;
        QRect openFrame;
        int strays = 0;
        {
            FrameRecorder recorder(panel, [panel] { return panel->shownFrame(); });
            for (int i = 0; i < opens; ++i) {
                recorder.frames.clear();
                const double openAt = nowMs();
                double cpu = threadCpuMs();
                // A window manager kept from running (a busy machine) answers the
                // open's requests only `lateMs` after them.
                if (windowManager > 0) {
                    ::kill(windowManager, SIGSTOP);
                    QTimer::singleShot(lateMs, [windowManager] { ::kill(windowManager, SIGCONT); });
                }
                // What the hot key does on a closed panel, and then on an open one.
                shelf.openAtPointer(std::nullopt, true);
                spin(600);
                cpu = threadCpuMs() - cpu;
                openFrame = panel->shownFrame();
                openRuns.push_back(measure(recorder.frames, openAt, openFrame));
                openRuns.back().cpuMs = cpu;
                if (!display.isExpanded())
                    fail("the panel did not open");

                recorder.frames.clear();
                const double closeAt = nowMs();
                cpu = threadCpuMs();
                shelf.collapse();
                spin(600);
                cpu = threadCpuMs() - cpu;
                closeRuns.push_back(measure(recorder.frames, closeAt, panel->shownFrame()));
                closeRuns.back().cpuMs = cpu;
                if (display.isExpanded())
                    fail("the panel did not close");
                spin(200);
            }
            strays = recorder.straysPainted;
            if (windowManager > 0) {
                spin(lateMs);
                ::kill(windowManager, SIGCONT);
            }

        }

        // The same animation of an empty window of the same frames: an opaque one, and
        // a see-through one like the panel's, whose every frame is first cleared.
        const auto animateEmpty = [&](bool seeThrough, std::vector<Figures>& opened,
                                      std::vector<Figures>& closed) {
            QWidget plain;
            plain.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            if (seeThrough) {
                plain.setAttribute(Qt::WA_TranslucentBackground);
                plain.setAutoFillBackground(false);
            }
            plain.setGeometry(closedFrame);
            plain.show();
            spinUntil([&] { return plain.windowHandle() != nullptr && plain.windowHandle()->isExposed(); },
                      5000);
            spin(300);
            FrameRecorder recorder(&plain, [&plain] { return plain.geometry(); });
            for (int i = 0; i < opens; ++i) {
                for (const auto& [target, runs] : {std::pair{openFrame, &opened}, std::pair{closedFrame, &closed}}) {
                    recorder.frames.clear();
                    const double at = nowMs();
                    const double cpu = threadCpuMs();
                    QPropertyAnimation animation(&plain, "geometry");
                    animation.setDuration(static_cast<int>(DisplayShelfController::frameAnimation.count()));
                    animation.setEasingCurve(QEasingCurve::InOutQuad);
                    animation.setEndValue(target);
                    animation.start();
                    spin(600);
                    const double spent = threadCpuMs() - cpu;
                    runs->push_back(measure(recorder.frames, at, target));
                    runs->back().cpuMs = spent;
                }
                spin(200);
            }
        };
        std::vector<Figures> plainOpen, plainClose, clearOpen, clearClose;
        animateEmpty(false, plainOpen, plainClose);
        animateEmpty(true, clearOpen, clearClose);
        const double stall = idleStall();

        std::printf("%-28s %4s  %17s  %17s  %12s  %6s  %7s  %7s\n", "", "runs", "to first frame ms", "longest gap ms",
                    "gaps > 25 ms", "frames", "drawn ms", "CPU ms");
        std::printf("%-28s %4s  %8s %8s  %8s %8s  %6s %5s  %6s  %7s  %7s\n", "", "", "median", "max", "median", "max",
                    "median", "max", "median", "median", "median");
        report("open, first", {openRuns.front()});
        report("open, later", {openRuns.begin() + 1, openRuns.end()});
        report("close", closeRuns);
        report("empty window, open", plainOpen);
        report("empty window, close", plainClose);
        report("see-through window, open", clearOpen);
        report("see-through window, close", clearClose);
        std::printf("idle event loop, longest gap: %.1f ms\n", stall);
        if (strays > 0)
            std::printf("paints outside a timed frame: %d\n", strays);
        // An open without a single frame is a recorder that saw nothing, not a figure.
        if (std::any_of(openRuns.begin(), openRuns.end(), [](const Figures& f) { return f.frames == 0; })) {
            std::fprintf(stderr, "bench_panel_open_frames: an open showed no frame\n");
            status = 1;
        }
        app.terminate();
    }
    fs::remove_all(home);
    return status;
}
