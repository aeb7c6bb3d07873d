#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>

#include <functional>

class QDBusPendingCallWatcher;
class QTimer;

namespace kyrozand {

// Whether the desktop's system tray (where the KyroZand icon goes) answers, asked without
// ever waiting for it.
//
// Qt's tray icon, when it is made, asks the tray's watcher on the session bus
// (org.kde.StatusNotifierWatcher) synchronously whether a tray is there, and remembers
// the answer for the rest of the run: a watcher that owns its name and never replies held
// the main thread 25 s, and every window with it. So the same two questions Qt asks (the
// watcher's interface, then whether a tray host is registered) are asked here first,
// asynchronously, each with a short deadline. Once both are answered (an error from the
// bus, such as a watcher that is not there, is an answer too), the tray icon may be made:
// Qt's own questions are then answered at once. A watcher that does not answer in time
// is said once in the log and asked again every few seconds, so the icon appears when it
// does; the gear's menu stands in meanwhile, and Settings says so.
class SystemTray : public QObject {
    Q_OBJECT
public:
    enum class State {
        notAsked,
        asking,   // the first question is out
        waiting,  // the watcher did not answer in time; asked again every few seconds
        answered, // Qt's questions are answered at once now
    };

    // The session bus's.
    static SystemTray& shared();
    explicit SystemTray(QDBusConnection bus, QObject* parent = nullptr);

    // Starts asking (once; later calls do nothing).
    void ask();
    [[nodiscard]] State state() const { return state_; }
    // Whether the KyroZand icon shows in a system tray: the watcher answered and a tray
    // host is registered with it, or (without one) the desktop has a tray of the older
    // kind, which Qt looks up on the X server. Never true before the answer.
    [[nodiscard]] bool hasTray() const;

    static constexpr int answerDeadlineMs = 3000;
    static constexpr int retryMs = 5000;

Q_SIGNALS:
    void stateChanged();

private:
    void askInterface();
    void askHost();
    // Sends `message`; `answered` gets the reply (or the bus's error) when it comes within
    // the deadline, else the watcher counts as silent.
    void send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
    void heard(bool hostRegistered);
    void silent();
    void setState(State state);

    QDBusConnection bus_;
    State state_ = State::notAsked;
    bool hostRegistered_ = false;
    bool said_ = false;
    QTimer* deadline_ = nullptr;
    QTimer* retry_ = nullptr;
    QPointer<QDBusPendingCallWatcher> call_;
};

} // namespace kyrozand
