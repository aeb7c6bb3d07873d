#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class QDBusPendingCallWatcher;
class QIcon;
class QMenu;
class QSystemTrayIcon;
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
// asynchronously, each with a short deadline. A watcher that does not answer in time is
// said once in the log and asked again every few seconds, so the icon appears when it
// does; the gear's menu stands in meanwhile, and Settings says so.
//
// Once both are answered (an error from the bus, such as a watcher that is not there, is
// an answer too), Qt asks its own questions, which it remembers for the run, on a thread
// of ours; then the icon may be made. Making it, Qt asks the watcher the same two
// questions again over a connection of the icon's own, synchronously: a watcher that
// stops in that moment would hold the main thread 25 s for each. So the icon is made
// with a guard that ends that connection (a new connection of the process to the session
// bus) when making it takes longer than a short time: Qt's questions then end at once,
// the icon is given up on (Settings says so, and the gear's menu stands in), and it is
// made again when another watcher takes the watcher's name.
class SystemTray : public QObject {
    Q_OBJECT
public:
    enum class State {
        notAsked,
        asking,   // the first question is out, or Qt's own are being asked off the main thread
        waiting,  // the watcher did not answer in time; asked again every few seconds
        answered, // Qt's questions are answered at once now
        givenUp,  // the watcher stopped answering while the icon was made, or Qt's own questions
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

    // Makes the KyroZand icon with `menu` once the watcher has answered (nullptr before
    // then, and when the watcher stopped answering while it was made).
    QSystemTrayIcon* makeIcon(const QIcon& icon, QMenu* menu, QObject* parent);

    static constexpr int answerDeadlineMs = 3000;
    static constexpr int retryMs = 5000;
    // How long making the icon may take before the watcher counts as silent, unless Qt's
    // own questions took a quarter of it or longer (then four times as long as they did).
    static constexpr int iconDeadlineMs = 750;
    // How long Qt waits for an answer to each of its own questions (libdbus's default).
    static constexpr int qtCallTimeoutMs = 25000;

Q_SIGNALS:
    void stateChanged();

private:
    void askInterface();
    void askHost();
    // Sends `message`; `answered` gets the reply (or the bus's error) when it comes within
    // the deadline, else the watcher counts as silent.
    void send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
    void heard(bool hostRegistered);
    void warmed();
    [[nodiscard]] int iconDeadline() const;
    void silent();
    // Gives the icon up; with `askAnother`, until another watcher takes the name.
    void giveUp(bool askAnother);
    void setState(State state);

    QDBusConnection bus_;
    State state_ = State::notAsked;
    bool hostRegistered_ = false;
    bool said_ = false;
    bool watching_ = false; // for another watcher, after the icon was given up on
    bool warming_ = false;  // Qt's own questions are being asked off the main thread
    QElapsedTimer warmingFor_;
    qint64 warmedInMs_ = 0;
    QTimer* deadline_ = nullptr;
    QTimer* retry_ = nullptr;
    QPointer<QDBusPendingCallWatcher> call_;
};

} // namespace kyrozand
