#pragma once

// The timers' completion banners on this desktop. A banner due later is handed to a
// helper of ours, kyrozand-banner, started detached so it outlives the program: it
// holds a session-bus name derived from the banner's identifier, waits for the
// wall-clock instant and posts the banner to org.freedesktop.Notifications. A pending
// banner is withdrawn by that name, also by a later run of the program.
//
// The permission status stands for the desktop's answer: banners are allowed while a
// notification service runs or can be started on the session bus. There is no prompt.
// Without the helper or without a session bus ("no bundle") nothing is scheduled,
// withdrawn or refreshed. Main thread only; every bus call is asynchronous and bounded.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <memory>

#include "Features/Timers/TimerBanners.h"

class QSocketNotifier;

namespace kyrozand {

class TimerBannerService final : public QObject, public TimerBanners {
    Q_OBJECT
public:
    enum class Status { notDetermined, denied, authorized };

    // "<folder of the executable>/../libexec/kyrozand/kyrozand-banner".
    [[nodiscard]] static QString bundledHelper();
    // The running program's service, on the session bus with the bundled helper.
    [[nodiscard]] static TimerBannerService& shared();

    TimerBannerService(QDBusConnection bus, QString helper, QObject* parent = nullptr);
    ~TimerBannerService() override;

    // Whether banners can be handed on at all: the helper is there and so is the bus.
    [[nodiscard]] bool hasBundle() const;
    [[nodiscard]] Status status() const { return status_; }

    // Reads whether a notification service is there; `done` runs once the status is
    // stored (at once without a bundle, the status unchanged).
    void refreshNotificationStatus(std::function<void()> done = {});
    // Refreshes and answers whether banners are allowed (false without a bundle).
    void ensureNotificationAuthorization(std::function<void(bool)> answer);

    void schedule(Kind kind, TimerManager& manager) override;
    void withdraw(Kind kind, double endedUpTo) override;

    // The helpers this run started that have not ended yet.
    [[nodiscard]] int runningHelpers() const { return static_cast<int>(helpers_.size()); }

    [[nodiscard]] static QString identifier(Kind kind);

Q_SIGNALS:
    void statusChanged();

private:
    struct Helper;
    void runTask(Kind kind, TimerManager& manager);
    void startHelper(Kind kind, double due, const QString& title, const QString& body);
    void reaped(Helper* helper);

    QDBusConnection bus_;
    QString helper_;
    Status status_ = Status::notDetermined;
    std::list<std::unique_ptr<Helper>> helpers_;
};

} // namespace kyrozand
