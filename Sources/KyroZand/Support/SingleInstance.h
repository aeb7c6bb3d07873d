#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace kyrozand {

// Keeps one KyroZand running per user session. Two copies over the same folders would
// each rewrite the whole module and settings files from their own memory, undoing
// each other's changes.
//
// The first instance holds an exclusive lock on "instance.lock" in each folder that
// holds its files, the data folder and the settings folder, and nowhere else: a start
// from su, sudo -u, cron, ssh or a terminal without the login session's variables sees
// the same profile, so it must meet the same lock. The kernel lets go of the locks
// when the process ends in any way, kill -9 included.
//
// Beside each lock the instance listens on a socket of its own, "instance.socket",
// through which a later start asks it to open the panel under the pointer. Being in
// the profile's folders, it is found by every start that meets the lock, whatever
// session bus or runtime folder that start has. Only the same user is answered.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static inline const QString socketName = QStringLiteral("instance.socket");
    // The request a later start sends, and the running instance's answer.
    static inline const QByteArray openHereRequest = QByteArrayLiteral("open-here\n");
    static inline const QByteArray openedAnswer = QByteArrayLiteral("opened\n");
    // Any process of this account can connect, and one that connects again and again
    // and says nothing must not use up the program's descriptors: at most this many
    // callers are heard at once, the oldest making room for a newer one, and each has
    // this long after it was taken in to send its whole request. A later start sends
    // its request as soon as it is connected, and connects again when it was let go
    // unheard.
    static constexpr int mostCallers = 16;
    static constexpr std::chrono::milliseconds requestTime{1000};

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // "instance.lock" in the data folder, then in the settings folder: the order in which
    // they are taken.
    [[nodiscard]] static QStringList lockPaths();

    // Takes the locks. False only when another instance holds one of them (and then
    // none is kept); a lock that cannot be made at all (an unwritable folder) does not
    // keep the program from running.
    [[nodiscard]] bool acquire();

    // Listens beside each lock it holds. A socket left there by a copy that was killed
    // is replaced: holding the lock, nothing else can be serving it. Returns the
    // reasons of the folders where it could not listen (empty when it listens in all).
    QStringList serve();

    // From a later start, after acquire() failed: asks the instance holding the lock
    // this start met to open its panel, waiting at most `timeoutMs` for its answer
    // (an instance still starting is given that time to begin listening). Empty when
    // the instance answered; otherwise why it could not be asked.
    [[nodiscard]] QString askRunningInstanceToOpenHere(int timeoutMs = 10000) const;

    // How many callers are being heard now: never more than `mostCallers`.
    [[nodiscard]] int heardCallers() const { return static_cast<int>(callers_.size()); }

    // The lock that a failed acquire() met.
    [[nodiscard]] QString heldLock() const { return heldLock_; }

    // Writes the display this instance runs on into the locks it holds, for a later
    // start that has none to tell where the running one is.
    void recordDisplay(const QString& display) const;

    // Without taking anything: whether a copy holds this profile's lock, and then the
    // display it recorded (empty when it recorded none). Nothing when no copy runs.
    [[nodiscard]] static std::optional<QString> runningCopy();

Q_SIGNALS:
    void openHereRequested();

private:
    void acceptWaiting(int listening, QSocketNotifier& notifier);
    void take(int connection);
    // Reads what the caller has sent and answers a whole request. True when the caller
    // is done with (answered or let go).
    bool hear(QObject* caller);
    void letGo(QObject* caller);

    std::vector<int> lockFds_;
    QStringList heldPaths_; // of lockFds_, in the same order
    QString heldLock_;
    // Open folders the sockets lie in, and the sockets listening there.
    std::vector<int> socketFolders_;
    std::vector<int> listening_;
    // The callers being heard, oldest first.
    std::vector<QObject*> callers_;
};

} // namespace kyrozand
