#include "Support/SingleInstance.h"

#include "Support/AppPaths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kyrozand {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (serving_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(serviceName);
    }
    for (const int fd : lockFds_)
        ::close(fd);
}

QStringList SingleInstance::lockPaths() {
    const QString data = AppPaths::applicationSupport();
    const QString settings = AppPaths::configuration();
    QStringList paths{data + QStringLiteral("/instance.lock")};
    if (settings != data)
        paths.append(settings + QStringLiteral("/instance.lock"));
    return paths;
}

bool SingleInstance::acquire() {
    if (!lockFds_.empty())
        return true;
    // Always taken in the same order, so two starts at once cannot each hold one and
    // both give up.
    std::vector<int> taken;
    for (const QString& path : lockPaths()) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        AppPaths::makeDirectory(path.left(slash));
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            QTextStream(stderr) << "KyroZand: cannot make the instance lock " << path << ": "
                                << QString::fromLocal8Bit(std::strerror(errno)) << '\n';
            continue;
        }
        int result = 0;
        do
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            taken.push_back(fd);
            continue;
        }
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held) {
            for (const int other : taken)
                ::close(other);
            return false;
        }
    }
    lockFds_ = std::move(taken);
    return true;
}

bool SingleInstance::serve() {
    if (serving_)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    serving_ = true;
    return true;
}

bool SingleInstance::askRunningInstanceToOpenHere(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("OpenHere"));
    // The running instance takes the lock before it owns its name, so right after its
    // start the name may not be there yet.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const int left = timeoutMs - static_cast<int>(elapsed.elapsed());
        if (left <= 0)
            return false;
        const QDBusMessage reply = bus.call(call, QDBus::Block, left);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        const QString error = reply.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return false;
        QThread::msleep(100);
    }
}

void SingleInstance::OpenHere() {
    Q_EMIT openHereRequested();
}

} // namespace kyrozand
