#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QTimer;

namespace kyrozand {

// The accessibility bus (AT-SPI), through which screen readers reach the program, used
// so that a bus that takes the connection and never answers, or stops in the middle of
// a conversation, holds no window.
//
// Qt's accessibility bridge logs in to that bus on Qt's bus thread while the main thread
// waits (as soon as the first widget exists, wherever the X server names the bus), and
// then asks the bus's registry three questions synchronously on the main thread: a bus
// daemon stopped before the program started held every window from the start, and one
// that logged in and never answered held the main thread 25 s for each question. So the
// bridge is made at once, before any window, with the bus held back from it (its
// connection's name is taken by one that goes nowhere, and its news that it may start is
// not passed on); a thread of ours finds the bus, logs in and asks the registry the
// bridge's first question (BusWire), waiting as long as the bus keeps to it; and only
// then is the bridge handed the bus, through a relay of ours (BusRelay) whose login
// answers at once. A call of the bridge that the bus leaves unanswered is answered by
// the relay with an error after a short time, and every call after it at once, until
// the bus speaks again: the window goes on, and screen readers are reached again when
// the bus does. Settings tells while the bus does not answer.
//
// Qt keeps the bridge's connection to itself: it is reached by the class and method
// names of Qt's own bridge, found among the objects Qt makes when the bridge is made.
// A Qt whose bridge has other names is left to make its connection as it always did.
class AccessibilityBus : public QObject {
    Q_OBJECT
public:
    enum class State {
        unavailable, // no bridge of Qt's to hand a bus to, or none that this program knows
        looking,     // no accessibility bus found yet (a desktop may have none)
        waiting,     // a bus was found and has not answered for a while
        connected,   // screen readers reach the program
        silent,      // it stopped answering: the bridge's calls end at once meanwhile
        closed,      // it closed the connection: screen readers reach the program after a restart
    };

    static AccessibilityBus& shared();

    // Makes Qt's bridge now, with the bus held back from it. To be called once, after the
    // application object is made and before any widget.
    static void prepare();
    // Starts looking for the bus (after prepare).
    void start();

    [[nodiscard]] State state() const { return state_; }

    // How long the bus may say nothing before Settings says so; how long a call of the
    // bridge waits for a bus that says nothing; how long after a failed connection the
    // bus is looked for again.
    static constexpr int answerDeadlineMs = 3000;
    static constexpr int callDeadlineMs = 500;
    static constexpr int retryMs = 5000;

Q_SIGNALS:
    void stateChanged();

private:
    explicit AccessibilityBus(QObject* parent);

    void lookForAddress();
    void connectTo(const QByteArray& address);
    void handOver(const QByteArray& relayAddress);
    void failed(State state);
    void setState(State state);

    QPointer<QObject> bridgeConnection_; // Qt's own object, which holds the bridge's connection
    QByteArray userAddress_;             // AT_SPI_BUS_ADDRESS as the program was started with it
    State state_ = State::unavailable;
    bool busy_ = false;       // a thread of ours is connecting
    bool handedOver_ = false; // the bridge has its bus: it cannot be handed another
    QTimer* retry_ = nullptr;
};

} // namespace kyrozand
