#pragma once

#include <QObject>

class QSocketNotifier;

namespace kyrozand {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the Qt event loop, so a
// logout (which sends SIGTERM) runs the same stop sequence as the Quit command. The
// signal handler only writes a byte to a pipe; the quit happens on the main thread.
// Also ignores SIGPIPE, so a peer that goes away is an error on a write, not death.
// A quit still not done `kStopSeconds` after the first signal (a main thread stuck in
// a library's wait) ends the process by that signal all the same, as long as this
// object lives: its end takes the watchdog away.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kStopSeconds = 15;

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kyrozand
