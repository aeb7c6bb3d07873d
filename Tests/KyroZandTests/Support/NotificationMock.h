#pragma once

// python3-dbusmock's notification daemon on the session bus, for tests that run in a
// session of their own and read what the program posted to the desktop.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <ctime>

#include "Shell/ShellTestSupport.h"

namespace kyrozand::test {

namespace notificationMock {

inline const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

inline double wallNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline bool hasOwner(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

inline QVariant unwrapped(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace notificationMock

struct Notify {
    double seenAt;
    QVariantList arguments;
    [[nodiscard]] QString title() const { return arguments.value(3).toString(); }
    [[nodiscard]] QString body() const { return arguments.value(4).toString(); }
};

// python3-dbusmock's notification daemon on the session bus, run with Debian's python3
// (the one dbusmock is installed for). Its Notify calls are read from its call log;
// polling it often gives each call's arrival to a few hundredths of a second.
class NotificationMock {
public:
    bool start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                        QStringLiteral("notification_daemon")});
        return kyrozand::testing::startsWithinEntry(process_) && kyrozand::testing::waitUntil([] {
                   return notificationMock::hasOwner(notificationMock::kNotifications);
               });
    }
    void stop() {
        process_.terminate();
        process_.waitForFinished(3000);
        EXPECT_TRUE(kyrozand::testing::waitUntil([] {
            return !notificationMock::hasOwner(notificationMock::kNotifications);
        })) << "the notification service kept its name";
    }
    [[nodiscard]] bool running() const { return process_.state() == QProcess::Running; }

    void clear() {
        seen_.clear();
        (void)QDBusConnection::sessionBus().call(mockCall(QStringLiteral("ClearCalls")), QDBus::Block, 3000);
    }

    // Every Notify so far, with the time each was first seen.
    const QList<Notify>& notifies() {
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(mockCall(QStringLiteral("GetCalls")), QDBus::Block, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return seen_;
        const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
        QList<QVariantList> found;
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 stamp = 0;
            QString method;
            QVariantList arguments;
            calls.beginStructure();
            calls >> stamp >> method >> arguments;
            calls.endStructure();
            if (method == QLatin1String("Notify")) {
                for (QVariant& argument : arguments)
                    argument = notificationMock::unwrapped(argument);
                found << arguments;
            }
        }
        calls.endArray();
        const double now = notificationMock::wallNow();
        for (qsizetype i = seen_.size(); i < found.size(); ++i)
            seen_ << Notify{now, found.at(i)};
        return seen_;
    }

    // Polls the log until `count` calls were seen or the time is up.
    qsizetype waitFor(qsizetype count, int timeoutMs) {
        (void)kyrozand::testing::waitUntil([&] { return notifies().size() >= count; }, timeoutMs);
        return seen_.size();
    }
    // ... or until the entry's deadline: for calls that must come, however late a busy
    // machine makes them.
    qsizetype waitFor(qsizetype count) {
        (void)kyrozand::testing::waitUntil([&] { return notifies().size() >= count; });
        return seen_.size();
    }

private:
    static QDBusMessage mockCall(const QString& method) {
        return QDBusMessage::createMethodCall(notificationMock::kNotifications,
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
    }

    QProcess process_;
    QList<Notify> seen_;
};

} // namespace kyrozand::test
