#pragma once

#include <QObject>

class QSocketNotifier;

namespace kyrozand {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the Qt event loop, so a
// logout (which sends SIGTERM) runs the same stop sequence as the Quit command. The
// signal handler only writes a byte to a pipe; the quit happens on the main thread.
// Also ignores SIGPIPE, so a peer that goes away is an error on a write, not death.
//
// Only the first of these signals asks for the quit. Once a quit has begun, by a
// signal or any other way, further ones change nothing: a session manager repeats its
// request while the program saves, and the stop sequence must neither be cut short nor
// be ended by the signal's default action. The program therefore keeps its watch up to
// the process's end, teardown included (main() never destroys it).
//
// A quit still not done `kStopSeconds` after the first signal (a main thread stuck in
// a library's wait) ends the process by that signal all the same, as long as this
// object lives: its end takes the watchdog away.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kStopSeconds = 15;

    explicit TerminationSignals(QObject* parent = nullptr);
    // Ends the watch, for a process that goes on without it (a test): the alarm of a
    // signal already received is cancelled and the signals take their default action
    // again.
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
    // The quit has begun (a signal, or the event loop ended): further bytes are let be.
    bool quitting_ = false;
};

} // namespace kyrozand
