#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kyrozand {

// Keeps one KyroZand running per user session. Two copies over the same folders would
// each rewrite the whole module and settings files from their own memory, undoing
// each other's changes.
//
// The first instance holds an exclusive lock on "instance.lock" in each folder that
// holds its files, the data folder and the settings folder, and nowhere else: a start
// from su, sudo -u, cron or a terminal without the login session's variables sees
// the same profile, so it must meet the same lock. The kernel lets go of the locks
// when the process ends in any way, kill -9 included. The instance also owns the name
// "org.kyrozand.KyroZand" on the session bus, through which a later start asks it to
// open the panel under the pointer.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kyrozand.KyroZand")
public:
    static inline const QString serviceName = QStringLiteral("org.kyrozand.KyroZand");
    static inline const QString objectPath = QStringLiteral("/org/kyrozand/KyroZand");

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // "instance.lock" in the data folder, then in the settings folder: the order in which
    // they are taken.
    [[nodiscard]] static QStringList lockPaths();

    // Takes the locks. False only when another instance holds one of them (and then
    // none is kept); a lock that cannot be made at all (an unwritable folder) does not
    // keep the program from running.
    [[nodiscard]] bool acquire();

    // Offers "OpenHere" on the session bus. False when the bus or the name is not
    // available (the lock still keeps a second instance out).
    bool serve();

    // From a later start: asks the running instance to open its panel, waiting at
    // most `timeoutMs`. False when it could not be reached.
    [[nodiscard]] static bool askRunningInstanceToOpenHere(int timeoutMs = 3000);

public Q_SLOTS:
    // The bus method a later start calls.
    Q_SCRIPTABLE void OpenHere();

Q_SIGNALS:
    void openHereRequested();

private:
    std::vector<int> lockFds_;
    bool serving_ = false;
};

} // namespace kyrozand
