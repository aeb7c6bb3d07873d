#pragma once

// The stall kit: stand-ins for the programs KyroZand talks to that stop answering.
//
//   StallPeer::socket(path)        a Unix socket that accepts and never writes
//   StallPeer::bus(address, names) bus names that never reply to a method call
//   StallPeer::halfBus(path)       a bus socket that authenticates and never answers
//   StallPeer::gate(path, address) a bus socket passing connections on to a real bus, but
//                                  the second, which it never answers
//   StallPeer::gateAfterLogin(path, address, n)
//                                  a bus socket passing connections on to a real bus, the
//                                  nth (the second by default) only until the bus has
//                                  answered its login, and then never again
//   StallPeer::slowBus(path, address, ms)
//                                  a bus socket passing connections on to a real bus, each
//                                  of the bus's answers `ms` late
//   StallPeer::watcher(address, n) a system tray's watcher that answers (the peer once
//                                  it answers again), or only its first n calls
//   PrivateBus                     a bus daemon of the test's own, for either bus, which
//                                  the test may stop (SIGSTOP)
//   OwnSoundServer                 a real sound server the test can stop (SIGSTOP)
//   panelWindowOf(pid)             the program's panel window, once it shows
//
// Every wait is for a line the peer prints or an answer from the program, with the
// entry's own time limit as the deadline.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

// As long as a peer or the program may take on a machine whose every core is busy.
inline constexpr int kStallDeadlineMs = 60000;

inline QString stallPeerProgram() {
    return QStringLiteral(KYROZAND_STALL_KIT "/stall-peer");
}

// A peer of the kit in a process of its own; it ends with the object.
class StallPeer {
public:
    static std::unique_ptr<StallPeer> socket(const QString& path) {
        return std::unique_ptr<StallPeer>(new StallPeer({QStringLiteral("socket"), path}));
    }
    static std::unique_ptr<StallPeer> bus(const QString& address, const QStringList& names) {
        return std::unique_ptr<StallPeer>(new StallPeer(QStringList{QStringLiteral("bus"), address} + names));
    }
    static std::unique_ptr<StallPeer> halfBus(const QString& path) {
        return std::unique_ptr<StallPeer>(new StallPeer({QStringLiteral("halfbus"), path}));
    }
    static std::unique_ptr<StallPeer> gate(const QString& path, const QString& address) {
        return std::unique_ptr<StallPeer>(new StallPeer({QStringLiteral("gate"), path, address}));
    }
    static std::unique_ptr<StallPeer> gateAfterLogin(const QString& path, const QString& address, int n = 2) {
        return std::unique_ptr<StallPeer>(
            new StallPeer({QStringLiteral("gate-after-login"), path, address, QString::number(n)}));
    }
    static std::unique_ptr<StallPeer> slowBus(const QString& path, const QString& address, int ms) {
        return std::unique_ptr<StallPeer>(
            new StallPeer({QStringLiteral("slowbus"), path, address, QString::number(ms)}));
    }
    static std::unique_ptr<StallPeer> watcher(const QString& address, std::optional<int> answers = {}) {
        QStringList arguments{QStringLiteral("watcher"), address};
        if (answers)
            arguments << QString::number(*answers);
        return std::unique_ptr<StallPeer>(new StallPeer(arguments));
    }
    ~StallPeer() {
        resume();
        process_.kill();
        process_.waitForFinished(5000);
    }
    StallPeer(const StallPeer&) = delete;
    StallPeer& operator=(const StallPeer&) = delete;

    [[nodiscard]] bool ready() { return waitForLine(QStringLiteral("ready")); }
    // Waits for a line that holds `text`.
    [[nodiscard]] bool waitForLine(const QString& text, int timeoutMs = kStallDeadlineMs) {
        return waitUntil([&] { return count(text) > 0; }, timeoutMs);
    }
    [[nodiscard]] const QStringList& lines() {
        read();
        return lines_;
    }
    // The lines that hold `text`.
    [[nodiscard]] int count(const QString& text) {
        read();
        return int(lines_.filter(text).size());
    }
    void resume() {
        if (process_.processId() > 0)
            ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    }

private:
    explicit StallPeer(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(stallPeerProgram(), arguments);
    }
    void read() {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
            lines_ << QString::fromUtf8(buffer_.left(end));
            buffer_.remove(0, end + 1);
        }
    }
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

// A bus daemon of the test's own (of the session type, so any name may be owned on it);
// it stands for the system bus as well as for a session bus.
class PrivateBus {
public:
    explicit PrivateBus(const QString& folder, const QString& name) {
        const QString socket = QDir(folder).filePath(name);
        address_ = QStringLiteral("unix:path=") + socket;
        // No service folders: nothing of the machine is started on it, only what the
        // test puts there.
        QFile config(socket + QStringLiteral(".conf"));
        if (config.open(QIODevice::WriteOnly))
            config.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                               "busconfig.dtd\">\n<busconfig><type>session</type><listen>%1</listen>"
                               "<auth>EXTERNAL</auth><policy context=\"default\"><allow "
                               "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>\n")
                    .arg(address_)
                    .toUtf8());
        config.close();
        process_.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens.
        waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                  kStallDeadlineMs);
    }
    ~PrivateBus() {
        resume();
        process_.terminate();
        process_.waitForFinished(5000);
    }
    [[nodiscard]] const QString& address() const { return address_; }
    [[nodiscard]] bool running() const { return process_.state() == QProcess::Running; }
    // A stopped daemon still takes connections (the kernel queues them) and answers none.
    void stop() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
    void resume() {
        if (process_.processId() > 0)
            ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    }

private:
    QProcess process_;
    QString address_;
};

// A real sound server (PulseAudio with one null sink) of the test's own, which the test
// may stop and let go on.
class OwnSoundServer {
public:
    explicit OwnSoundServer(const QString& folder)
        : socket_(QDir(folder).filePath(QStringLiteral("native"))) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"),
                           QDir(folder).filePath(QStringLiteral("state")));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
             QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
             QStringLiteral("--load=module-null-sink sink_name=Speakers")});
    }
    ~OwnSoundServer() {
        resume();
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    [[nodiscard]] QString server() const { return QStringLiteral("unix:") + socket_; }
    // Whether it answers a client (pactl) now.
    [[nodiscard]] bool answers() const {
        QProcess info;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server());
        info.setProcessEnvironment(environment);
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    }
    [[nodiscard]] bool started() {
        // Known as running once the process has told it has started, which only its own
        // wait or a turn of the event loop takes in: a server that answered the first
        // question, before either, was taken for one that had not started.
        return process_.waitForStarted(kStallDeadlineMs) &&
               waitUntil([&] { return process_.state() == QProcess::NotRunning || answers(); },
                         kStallDeadlineMs) &&
               process_.state() == QProcess::Running;
    }
    void stop() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
    void resume() {
        if (process_.processId() > 0)
            ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    }

private:
    QString socket_;
    QProcess process_;
};

// The window of the program's panel (titled "KyroZand — <display>"), 0 until it shows.
// The window exists, named, before its first placement, at the toolkit's default size
// (taller than the open panel's test): only a shown one is placed and closed.
inline xcb_window_t panelWindowOf(qint64 pid) {
    const QString found = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--all"),
                               QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                               QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")});
    return found.split(QLatin1Char('\n')).front().trimmed().toUInt();
}

// The height of a window, -1 when it cannot be read.
inline int windowHeight(xcb_window_t window) {
    const QString shell =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    const auto at = shell.indexOf(QStringLiteral("HEIGHT="));
    return at < 0 ? -1 : QStringView(shell).mid(at + 7).split(QLatin1Char('\n')).front().toInt();
}

} // namespace kyrozand::testing
