#pragma once

#include <QByteArray>
#include <QHash>

#include <functional>
#include <optional>

#include "Support/BusWire.h"

namespace kyrozand {

// A bus connection that a thread of ours logged in, handed to Qt.
//
// Qt logs in to a bus on its one bus thread, where every bus call of the process is
// answered: a daemon that answers slowly, or stops in the middle of the login, held Qt's
// bus thread that long, and with it every window that made a bus call meanwhile. So the
// login is ours (BusWire::logIn, on a thread of ours, waiting as long as the daemon keeps
// answering), and Qt connects to a socket of ours instead: its login there is answered at
// once, from ours (the daemon's own name for the connection included), and from then on
// a thread of ours passes every message on, both ways, unchanged.
//
// A peer that goes silent later may still hold a caller of Qt's that waits for its
// answer (Qt's own parts make calls that wait: the accessibility bridge's, on the main
// thread). With an answer deadline, a call of Qt's that its peer has not answered for
// that long is answered here with the bus's error for no reply, and so is every later
// call to that peer at once, until it answers one: the caller is let go, and the
// connection goes on, so a peer that answers again is used again. An answer that comes
// after the one made here is dropped.
//
// Qt also looks a service's owner up the first time one of its signals is followed, on
// its bus thread, the caller waiting (the main thread, for a subscription of its own):
// with a bus that answers slowly, each held every bus call of the process. The relay
// can know the owners of a few names (learnt with the login) and follow their changes
// as the bus tells them; Qt's look-ups of those names are answered here at once.
//
// The socket is an abstract one with a name no one can guess ahead; only a connection
// from this process is taken, and only one. The thread keeps nothing of the process's
// (no Qt object, nothing static): it may outlive the application object, and it ends
// with either end of its connection.
class BusRelay {
public:
    // Called on the relay's thread.
    struct Events {
        std::function<void()> silent;       // a call was answered here for the first time in a while
        std::function<void()> answersAgain; // the bus spoke again after that
        std::function<void()> ended;        // the bus closed the connection
    };

    struct Options {
        int answerDeadlineMs = 0; // 0: no call of Qt's is answered here
        // The names whose owners are answered here, with their owners now ("" for none);
        // the login must follow their changes (BusWire::ownerChangeRule).
        QHash<QByteArray, QByteArray> owners;
        Events events;
    };

    // Takes `login` and starts passing messages on; returns the address Qt connects to.
    // Nullopt when no thread could start (the login's socket is then closed).
    static std::optional<QByteArray> start(BusWire::Login login, Options options);
};

} // namespace kyrozand
