#include "Support/DisplayLoss.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kyrozand::DisplayLoss {

namespace {

QtMessageHandler previousHandler = nullptr;
std::function<void()> steps;
std::atomic<bool> ending{false};
// How long another thread that saw the loss first waits for the main thread's end
// before it lets Xlib end the process as it would have.
constexpr int kMainThreadDeadlineMs = 20000;

[[noreturn]] void saveAndEnd() {
    std::fputs("KyroZand: the display connection was lost; saving before quitting\n", stderr);
    std::fflush(stderr);
    if (steps)
        steps();
    std::fputs("KyroZand: saved; quitting without a display\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler != nullptr)
        previousHandler(type, context, message);
    if (!isLossMessage(type, message))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (QThread::currentThread() == app->thread()) {
        // A second word while the steps run (a step that let Qt look at the connection
        // again): Qt ends the process when this returns, with what is saved by then.
        if (ending.exchange(true))
            return;
        saveAndEnd();
    }
    // Xlib's handler on another thread: the stores belong to the main thread, which
    // saves and ends the process; this thread must not end it under that work.
    QMetaObject::invokeMethod(
        app,
        [] {
            if (!ending.exchange(true))
                saveAndEnd();
        },
        Qt::QueuedConnection);
    QSemaphore never;
    (void)never.tryAcquire(1, kMainThreadDeadlineMs);
}

} // namespace

bool isLossMessage(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void install(std::function<void()> quitSteps) {
    steps = std::move(quitSteps);
    QtMessageHandler previous = qInstallMessageHandler(onMessage);
    if (previous != onMessage)
        previousHandler = previous;
}

} // namespace kyrozand::DisplayLoss
