#pragma once

#include "Support/MainScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "EntryDeadline.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <vector>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace kyrozand::testing {

// A program built with the sanitizers starts and runs several times slower. A deadline
// is only the longest a state may take to come, so it stretches for such a build; what
// the tests assert stays as strict.
inline constexpr int kDeadlineScale =
#if defined(__SANITIZE_ADDRESS__)
    3;
#else
    1;
#endif

inline int deadline(int ms) {
    return ms * kDeadlineScale;
}

// The moment every wait of this entry gives up (Tests/Common/EntryDeadline.h).
inline QDeadlineTimer entryDeadline() {
    return QDeadlineTimer(zand::testing::entryTimeLeft());
}

// Runs the event loop until the condition holds or the entry's deadline comes; returns
// the condition's last value. A test waits for the program's own state this way and
// asserts the result with a sentence saying what never came.
inline bool waitUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline = entryDeadline();
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The same for at most `timeoutMs`: only where a test does something again when the
// state did not come (a key press the window manager took before the window had the
// keyboard), or where the time is itself the point.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(testing::deadline(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return waitUntil(condition, static_cast<int>(limit.count()));
}

// Lets queued work and X round trips settle for a while.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// What is left of the entry's time until its deadline, in the milliseconds QProcess's
// waits take (at least 1: a wait of 0 would not even read what has arrived, and -1
// would wait for ever).
inline int entryMsLeft() {
    return static_cast<int>(std::max<long long>(1, zand::testing::entryTimeLeft().count()));
}

// Whether a process of the test started, or ended, before the entry's deadline. A
// process started on a busy machine takes as long as the machine makes it: a fixed
// limit of its own fails a test whose program was only slow.
inline bool startsWithinEntry(QProcess& process) {
    return process.waitForStarted(entryMsLeft());
}
inline bool finishesWithinEntry(QProcess& process) {
    // One that ended already has nothing left to wait for (QProcess's wait says false).
    if (process.state() == QProcess::NotRunning)
        return process.error() != QProcess::FailedToStart;
    return process.waitForFinished(entryMsLeft());
}

// Runs a helper program of the test session (xdotool, xprop) and returns its output.
inline QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    finishesWithinEntry(process);
    if (exitCode != nullptr)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

#ifdef KYROZAND_ACCESSIBLE_PLACE
// The places the script prints, a line each (see accessiblePlace and accessibleRest); none,
// and a failure, when nothing showed within the entry's time.
inline QList<QRect> accessiblePlaces(qint64 pid, const QString& role, const QString& name,
                                     const std::optional<QString>& text = std::nullopt) {
    const qint64 seconds = std::max<qint64>(1, zand::testing::entryTimeLeft().count() / 1000);
    int status = 1;
    QStringList arguments{QStringLiteral(KYROZAND_ACCESSIBLE_PLACE), QString::number(pid), role, name,
                          QString::number(seconds)};
    if (text)
        arguments << *text;
    const QString out = run(QStringLiteral("/usr/bin/python3"), arguments, &status);
    EXPECT_EQ(status, 0) << "no " << role.toStdString() << " \"" << name.toStdString() << "\""
                         << (text ? " holding \"" + text->toStdString() + "\"" : std::string()) << " showed";
    QList<QRect> places;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList box = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        places.append({box.value(0).toInt(), box.value(1).toInt(), box.value(2).toInt(), box.value(3).toInt()});
    }
    return places;
}

// Where the running program `pid` shows a control, found by its role and accessible name
// as a screen reader finds it (the session's accessibility bus), in screen pixels; an
// empty rectangle, and a failure, when none showed within the entry's time. With `text`,
// the control must hold it too, as a screen reader reads the control's text.
inline QRect accessiblePlace(qint64 pid, const QString& role, const QString& name,
                             const std::optional<QString>& text = std::nullopt) {
    return accessiblePlaces(pid, role, name, text).value(0);
}

// Where the running program `pid` shows windows whose content is laid out over the
// whole of them, as a screen reader reads the two: a panel at rest, its animation over.
// While one runs, the content takes only part of the window's room (and the picture on
// the screen may still be the one from before the window manager gave the new room).
inline QList<QRect> accessibleRest(qint64 pid) {
    return accessiblePlaces(pid, QStringLiteral("at rest"), QString());
}
#endif

// A second client of the X server, standing for another application.
class OtherXClient {
public:
    OtherXClient() : connection_(xcb_connect(nullptr, &screen_)) {}
    ~OtherXClient() { xcb_disconnect(connection_); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    // Returns once the server has carried out every request sent before: a request sent
    // just before the connection closes was at times never carried out (a close sent as a
    // task bar sends it never reached the window manager nor the window).
    void waitForServer() const {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    [[nodiscard]] xcb_window_t root(int screen = 0) const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        return it.data->root;
    }
    [[nodiscard]] xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // True when the grab was granted (X answers BadAccess when someone holds it).
    bool grabKey(xcb_keycode_t key, uint16_t modifiers, int screen = 0) const {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root(screen), modifiers, key,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
            &std::free);
        return !error;
    }
    // Waits for the server to have done it: a grab that another connection asks for
    // next must not overtake the release.
    void ungrabKey(xcb_keycode_t key, uint16_t modifiers, int screen = 0) const {
        free(xcb_request_check(connection_,
                               xcb_ungrab_key_checked(connection_, key, root(screen), modifiers)));
    }

private:
    int screen_ = 0;
    xcb_connection_t* connection_;
};

// A task bar's or pager's Close: another client asks the window manager to close
// `window` (_NET_CLOSE_WINDOW), which passes the request on to the window's program.
inline void closeAsATaskBarDoes(xcb_window_t window) {
    OtherXClient taskBar;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = taskBar.atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // source: a pager
    xcb_send_event(taskBar.connection(), 0, taskBar.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    taskBar.waitForServer();
}

// Time for the panels, moved by hand. Work runs in the order of its due time, and
// work scheduled while advancing runs too when it falls due within the advance.
class ManualScheduler : public MainScheduler {
public:
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds delay,
                                         std::function<void()> work) override {
        auto alive = std::make_shared<bool>(true);
        entries_.push_back({now_ + delay, std::move(work), alive, next_++});
        return std::make_unique<Handle>(alive);
    }

    void advance(std::chrono::milliseconds by) {
        const auto target = now_ + by;
        for (;;) {
            std::erase_if(entries_, [](const Entry& e) { return !*e.alive; });
            auto due = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == entries_.end() || due->due > target)
                break;
            now_ = due->due;
            Entry entry = std::move(*due);
            entries_.erase(due);
            if (*entry.alive)
                entry.work();
        }
        now_ = target;
    }

    // The time the scheduler has reached (while work runs, that work's due time).
    [[nodiscard]] std::chrono::milliseconds now() const { return now_; }

    [[nodiscard]] int pending() const {
        return static_cast<int>(
            std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return *e.alive; }));
    }

private:
    struct Handle final : ScheduledWork {
        explicit Handle(std::shared_ptr<bool> alive) : alive(std::move(alive)) {}
        ~Handle() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> work;
        std::shared_ptr<bool> alive;
        long order;
    };
    std::vector<Entry> entries_;
    std::chrono::milliseconds now_{0};
    long next_ = 0;
};

// Points the user folders of this process at a private place, once, before anything
// reads the user defaults, so tests never touch a real user's settings.
inline void useTemporaryUserFolders() {
    static QTemporaryDir home;
    static const bool done = [] {
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8());
        return true;
    }();
    (void)done;
}

// The environment of the program started as a user starts it, its settings and data
// kept in `home`.
inline QProcessEnvironment programEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return environment;
}

// The program of this build, or the one KYROZAND_TEST_PROGRAM names: scripts/test runs
// the entries that start the program against its sanitizer build's program too.
inline QString programPath() {
    const QString other = qEnvironmentVariable("KYROZAND_TEST_PROGRAM");
    return other.isEmpty() ? QStringLiteral(KYROZAND_BUILD_DIR "/bin/KyroZand") : other;
}

// Starts the program of this build with its settings and data in `home`.
inline void startProgram(QProcess& program, const QTemporaryDir& home) {
    program.setProcessEnvironment(programEnvironment(home));
    program.start(programPath(), {});
}

// Tests that grab keys, move the pointer or need a given set of screens run in an X
// session of their own (the ctest entries "shell.*"), never beside other tests that
// share a display; anywhere else they are skipped.
class OwnX11Session : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELL_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R shell)";
        useTemporaryUserFolders();
    }
};

} // namespace kyrozand::testing
