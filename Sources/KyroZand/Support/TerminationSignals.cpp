#include "Support/TerminationSignals.h"

#include "Support/QuitRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace kyrozand {
namespace {

int signalPipe[2] = {-1, -1};
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// The signal that asked the program to end, for the watchdog to end it with; 0 until
// the first. Lock-free, so the handler may take it whichever thread it interrupts.
std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The quit runs on the main thread; a main thread that never comes back to its event
// loop (stuck in a wait inside a library) would leave the program running for good. So
// the first signal also sets an alarm, and a quit not done by then ends the process by
// the signal it was sent, from the kernel's side, needing no thread of ours.
void onAlarm(int) {
    static const char line[] = "KyroZand: the quit did not finish in time; ending now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    const int ending = endingSignal.load();
    const int signal = ending != 0 ? ending : SIGTERM;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
}

void onSignal(int signal) {
    // Only the first asks for the quit; the ones after it find the quit under way.
    int none = 0;
    if (!endingSignal.compare_exchange_strong(none, signal))
        return;
    const int saved = errno;
    ::alarm(TerminationSignals::kStopSeconds);
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    ::signal(SIGPIPE, SIG_IGN);
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) {
            // A quit already under way (Quit was chosen, or the stop sequence waits in
            // a loop of its own) is neither asked for again nor hurried.
            if (std::exchange(quitting_, true))
                continue;
            // Said on the way out, so a program gone from the desktop (a closed terminal,
            // a logout, a kill) leaves a line saying why in the log it writes to.
            std::fprintf(stderr, "KyroZand: quitting on %s\n", signalName(byte));
            std::fflush(stderr);
            Q_EMIT received(byte);
            // Nobody is there to answer a question: what is unsaved is kept aside.
            QuitRequest::withoutAsking();
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    struct sigaction alarm {};
    alarm.sa_handler = onAlarm;
    sigemptyset(&alarm.sa_mask);
    ::sigaction(SIGALRM, &alarm, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int signal : handledSignals)
        ::signal(signal, SIG_DFL);
    // The watchdog guards the quit while this object lives. Left armed, it would end
    // the process some seconds later whatever it was doing by then (a process that goes
    // on after the quit, as a test's does), and a later signal would find no watchdog
    // to arm.
    ::alarm(0);
    ::signal(SIGALRM, SIG_DFL);
    // What a signal left in the pipe is not read by a later watch.
    for (unsigned char stale = 0; signalPipe[0] >= 0 && ::read(signalPipe[0], &stale, 1) == 1;) {
    }
    endingSignal.store(0);
}

} // namespace kyrozand
