#include "Support/DisplayAvailability.h"

#include "Support/SingleInstance.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace kyrozand::DisplayAvailability {

namespace {

// Options that Qt reads with the argument after them; that argument is a value, never
// an option of its own ("-title -display" names a window "-display").
bool takesValue(const QByteArray& option) {
    static const QList<QByteArray> options = {"-platform",      "-platformpluginpath",
                                              "-platformtheme", "-qwindowgeometry",
                                              "-geometry",      "-qwindowtitle",
                                              "-title",         "-qwindowicon",
                                              "-icon",          "-display",
                                              "-name",          "-visual",
                                              "-style",         "-session",
                                              "-plugin"};
    return options.contains(option);
}

// What the X server said when it refused, as it stands in one line.
QString shownReason(const QByteArray& written) {
    QString text = QString::fromLocal8Bit(written).simplified();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    constexpr qsizetype kLongest = 200;
    if (text.size() > kLongest)
        text = text.left(kLongest - 1) + QChar(0x2026);
    return text;
}

// The connection of the last check that the server took, kept until the platform has
// connected. An X server that nobody told otherwise (-noreset) resets when its last
// client leaves, and refuses connections meanwhile: started as a server's first client
// (xinit, a kiosk, a display a script has just started), a check that let go at once
// left the platform's own connection to meet that reset, and the program said no display
// was there.
xcb_connection_t* heldConnection = nullptr;

void letGoOfHeldConnection() {
    if (heldConnection != nullptr)
        xcb_disconnect(std::exchange(heldConnection, nullptr));
}

// Connects to `display` with standard error led into a pipe for the moment, so that
// what the X library writes there when the server refuses is returned, not shown.
// Returns whether the server took the connection, which is then held (above).
bool connects(const QByteArray& display, QByteArray& refusal) {
    int pipe[2] = {-1, -1};
    int savedError = -1;
    // Non-blocking: a reason longer than the pipe holds is cut, never waited on.
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        savedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (savedError < 0 || ::dup2(pipe[1], STDERR_FILENO) < 0) {
            if (savedError >= 0)
                ::close(savedError);
            savedError = -1;
        }
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    letGoOfHeldConnection();
    if (connected)
        heldConnection = connection;
    else
        xcb_disconnect(connection);
    if (savedError >= 0) {
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
    }
    if (pipe[1] >= 0)
        ::close(pipe[1]);
    if (pipe[0] >= 0) {
        char buffer[1024];
        for (ssize_t n; refusal.size() < 4096 && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            refusal.append(buffer, n);
        ::close(pipe[0]);
    }
    return connected;
}

Target guarded;
QtMessageHandler previousHandler = nullptr;

// What Qt says while the platform starts, held back: after a platform that failed, its
// own lines about the plugin would stand beside the sentence that says it all.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::vector<HeldMessage>& heldMessages() {
    static std::vector<HeldMessage> messages;
    return messages;
}

void pass(const HeldMessage& message) {
    if (previousHandler == nullptr)
        return;
    const QMessageLogContext context(message.file, message.line, message.function, message.category);
    previousHandler(message.type, context, message.text);
}

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        // The context's texts are the program's own constants and outlive the wait.
        heldMessages().push_back(
            {type, context.file, context.line, context.function, context.category, message});
        return;
    }
    if (!message.contains(QLatin1String("Qt platform plugin"))) {
        for (const HeldMessage& held : std::exchange(heldMessages(), {}))
            pass(held);
        if (previousHandler != nullptr)
            previousHandler(type, context, message);
        return;
    }
    Problem problem;
    problem.kind = guarded.x11 ? Problem::Kind::notFound : Problem::Kind::platformFailed;
    problem.target = guarded;
    const QByteArray line =
        (sentence(problem, SingleInstance::runningCopy()) + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
    // Nothing of the program runs yet: no thread to finish, nothing to save.
    ::_exit(1);
}

} // namespace

Target target(int argc, char** argv) {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        QByteArray option(argv[i]);
        if (option.startsWith("--"))
            option.remove(0, 1);
        if (!takesValue(option) || i + 1 >= argc)
            continue;
        const QByteArray value(argv[++i]);
        if (option == "-platform")
            platform = value;
        else if (option == "-display")
            display = value;
    }
    Target result;
    // The first of a list of platforms to try, without its arguments ("xcb:x=y").
    const QByteArray first = platform.split(';').constFirst().split(':').constFirst().trimmed();
    result.platform = first.isEmpty() ? QStringLiteral("xcb") : QString::fromLocal8Bit(first);
    result.x11 = result.platform == QLatin1String("xcb");
    result.display = QString::fromLocal8Bit(display);
    return result;
}

std::optional<Problem> check(const Target& target) {
    if (!target.x11)
        return std::nullopt;
    Problem problem;
    problem.target = target;
    if (target.display.isEmpty())
        return problem;
    QByteArray refusal;
    if (connects(target.display.toLocal8Bit(), refusal))
        return std::nullopt;
    problem.reason = shownReason(refusal);
    if (!problem.reason.isEmpty())
        problem.kind = Problem::Kind::refused;
    return problem;
}

QString sentence(const Problem& problem, const std::optional<QString>& runningDisplay) {
    const QString display =
        problem.target.display.isEmpty() ? QStringLiteral("DISPLAY (it is not set)") : problem.target.display;
    if (!runningDisplay) {
        switch (problem.kind) {
        case Problem::Kind::notFound:
            return QStringLiteral("KyroZand needs an X11 display; none was found at %1.").arg(display);
        case Problem::Kind::refused:
            return QStringLiteral("KyroZand needs an X11 display; the one at %1 refused the connection: %2.")
                .arg(display, problem.reason);
        case Problem::Kind::platformFailed:
            return QStringLiteral("KyroZand needs an X11 display; the platform \u201C%1\u201D chosen instead "
                                  "could not start.")
                .arg(problem.target.platform);
        }
    }
    const QString runs =
        runningDisplay->isEmpty()
            ? QStringLiteral("KyroZand already runs for this profile")
            : QStringLiteral("KyroZand already runs for this profile, on display %1").arg(*runningDisplay);
    switch (problem.kind) {
    case Problem::Kind::notFound:
        return QStringLiteral("%1; this start found no X11 display at %2.").arg(runs, display);
    case Problem::Kind::refused:
        return QStringLiteral("%1; this start was refused by the X11 display at %2: %3.")
            .arg(runs, display, problem.reason);
    case Problem::Kind::platformFailed:
        break;
    }
    return QStringLiteral("%1; this start failed on the platform \u201C%2\u201D.")
        .arg(runs, problem.target.platform);
}

void guardPlatformStart(const Target& target) {
    guarded = target;
    previousHandler = qInstallMessageHandler(onStartMessage);
}

void endPlatformStartGuard() {
    // The platform's own connection stands now: the server keeps a client.
    letGoOfHeldConnection();
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : std::exchange(heldMessages(), {}))
        pass(held);
    previousHandler = nullptr;
}

} // namespace kyrozand::DisplayAvailability
