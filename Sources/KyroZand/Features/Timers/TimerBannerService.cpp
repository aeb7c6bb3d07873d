#include "Features/Timers/TimerBannerService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Support/ChildProcess.h"
#include "Support/ProgramIdentity.h"

namespace kyrozand {
namespace {

constexpr int kBusTimeoutMs = 3000;
// The due instant crosses to the helper as decimal text with microseconds: two instants
// this close are the same end.
constexpr double kSameInstant = 0.001;
const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Orders the requests of one identifier across runs of the program: a clock that
// never goes back and keeps counting through a suspend, as long as the session lasts.
quint64 requestStamp() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000000000ULL + static_cast<quint64>(ts.tv_nsec);
}

// What the helper needs of the environment: the session bus and the locale.
std::vector<std::string> helperEnvironment() {
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    std::vector<std::string> kept;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME", "LANG", "LC_ALL"}) {
        const QString key = QString::fromLatin1(name);
        if (own.contains(key))
            kept.push_back(std::string(name) + "=" + own.value(key).toStdString());
    }
    return kept;
}

} // namespace

struct TimerBannerService::Helper {
    Kind kind;
    quint64 stamp;
    double due;
    ChildProcess::Fd pidfd;
    std::unique_ptr<QSocketNotifier> ended;
};

QString TimerBannerService::bundledHelper() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/kyrozand/kyrozand-banner"));
}

TimerBannerService& TimerBannerService::shared() {
    static auto* service = new TimerBannerService(QDBusConnection::sessionBus(), bundledHelper(), qApp);
    return *service;
}

TimerBannerService::TimerBannerService(QDBusConnection bus, QString helper, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), helper_(std::move(helper)) {}

TimerBannerService::~TimerBannerService() {
    // The helpers live on without us; only our watch of them ends.
    for (auto& helper : helpers_)
        helper->ended.reset();
}

QString TimerBannerService::identifier(Kind kind) {
    return kind == Kind::countdown ? TimerManager::notificationIdentifier
                                   : TimerManager::pomodoroNotificationIdentifier;
}

bool TimerBannerService::hasBundle() const {
    const QFileInfo file(helper_);
    return bus_.isConnected() && file.isFile() && file.isExecutable();
}

void TimerBannerService::refreshNotificationStatus(std::function<void()> done) {
    if (!hasBundle()) {
        if (done)
            done();
        return;
    }
    const auto store = [self = QPointer<TimerBannerService>(this), done](Status status) {
        if (!self)
            return;
        if (self->status_ != status) {
            self->status_ = status;
            Q_EMIT self->statusChanged();
        }
        if (done)
            done();
    };
    const QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
        << kService;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(hasOwner, kBusTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, store](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> owned = *call;
        if (owned.isValid() && owned.value()) {
            store(Status::authorized);
            return;
        }
        // Not running now, but the bus starts it on the first banner.
        const QDBusMessage list = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
        auto* next = new QDBusPendingCallWatcher(bus_.asyncCall(list, kBusTimeoutMs), this);
        connect(next, &QDBusPendingCallWatcher::finished, this, [store](QDBusPendingCallWatcher* listed) {
            listed->deleteLater();
            const QDBusPendingReply<QStringList> names = *listed;
            store(names.isValid() && names.value().contains(kService) ? Status::authorized : Status::denied);
        });
    });
}

void TimerBannerService::ensureNotificationAuthorization(std::function<void(bool)> answer) {
    if (!hasBundle()) {
        answer(false);
        return;
    }
    refreshNotificationStatus([self = QPointer<TimerBannerService>(this), answer] {
        answer(self && self->status_ == Status::authorized);
    });
}

void TimerBannerService::schedule(Kind kind, TimerManager& manager) {
    if (!hasBundle())
        return;
    // A task of its own, so what the caller does next (a pause, a cancel) is seen.
    QTimer::singleShot(0, this, [this, kind, manager = QPointer<TimerManager>(&manager)] {
        if (manager)
            runTask(kind, *manager);
    });
}

void TimerBannerService::runTask(Kind kind, TimerManager& manager) {
    refreshNotificationStatus([this, kind, manager = QPointer<TimerManager>(&manager)] {
        if (!manager || status_ != Status::authorized)
            return;
        QString title;
        QString body;
        std::optional<double> end;
        if (kind == Kind::countdown) {
            if (manager->countdownPhase() != TimerManager::CountdownPhase::running)
                return;
            end = manager->countdownEndDate();
            title = QStringLiteral("Timer Done");
            body = QStringLiteral("Your ") + TimersFormatting::spoken(manager->countdownTotal()) +
                   QStringLiteral(" timer finished.");
        } else {
            if (!manager->isPomodoroRunning())
                return;
            end = manager->pomodoroEndDate();
            switch (manager->pomodoroPhase()) {
            case TimerManager::PomodoroPhase::idle:
                return;
            case TimerManager::PomodoroPhase::focus:
                title = QStringLiteral("Focus session done");
                body = QStringLiteral("Time for a break.");
                break;
            case TimerManager::PomodoroPhase::shortBreak:
            case TimerManager::PomodoroPhase::longBreak:
                title = QStringLiteral("Break's over");
                body = QStringLiteral("Back to focus.");
                break;
            }
        }
        if (!end || *end - manager->wallNow() < 1.0)
            return;
        startHelper(kind, *end, title, body);
    });
}

void TimerBannerService::startHelper(Kind kind, double due, const QString& title, const QString& body) {
    ChildProcess::ignoreBrokenPipes();
    const quint64 stamp = requestStamp();
    ChildProcess::SpawnRequest request;
    request.executable = QFile::encodeName(helper_).toStdString();
    request.arguments = {request.executable,
                         identifier(kind).toStdString(),
                         QString::number(due, 'f', 6).toStdString(),
                         title.toStdString(),
                         body.toStdString(),
                         std::to_string(stamp),
                         ProgramIdentity::autostartIcon().toStdString()};
    request.environment = helperEnvironment();
    request.newSession = true;
    const pid_t pid = ChildProcess::spawn(request);
    if (pid < 0) {
        std::fprintf(stderr, "KyroZand: the banner helper could not be started\n");
        return;
    }
    const int pidfd = ChildProcess::openPidfd(pid);
    if (pidfd < 0)
        return;
    auto helper = std::make_unique<Helper>(Helper{kind, stamp, due, ChildProcess::Fd(pidfd), nullptr});
    helper->ended = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
    Helper* raw = helper.get();
    connect(helper->ended.get(), &QSocketNotifier::activated, this, [this, raw] { reaped(raw); });
    helpers_.push_back(std::move(helper));
}

void TimerBannerService::reaped(Helper* helper) {
    helper->ended->setEnabled(false);
    // Its own signal is still being delivered.
    helper->ended.release()->deleteLater();
    (void)ChildProcess::reap(helper->pidfd.get());
    helpers_.remove_if([helper](const std::unique_ptr<Helper>& held) { return held.get() == helper; });
}

void TimerBannerService::withdraw(Kind kind, double endedUpTo) {
    if (!hasBundle())
        return;
    const quint64 upTo = requestStamp();
    // A helper still starting holds no name yet: it is ended directly, unless its end
    // has come and it is posting (or about to post) a banner that belongs to that end.
    for (auto& helper : helpers_)
        if (helper->kind == kind && helper->due > endedUpTo + kSameInstant)
            ChildProcess::sendSignal(helper->pidfd.get(), SIGTERM);
    // One of an earlier run, or one already waiting, is told by its name. A helper
    // started after this call carries a newer stamp and stays; so does one whose end
    // has come by `endedUpTo`.
    QDBusMessage call =
        QDBusMessage::createMethodCall(identifier(kind), QStringLiteral("/"),
                                       QStringLiteral("kyrozand.timers.Banner"), QStringLiteral("Withdraw"));
    call << QVariant::fromValue(upTo) << QVariant::fromValue(endedUpTo);
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kBusTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

} // namespace kyrozand
