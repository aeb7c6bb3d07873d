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
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString SingleInstance::lockPath() {
    // The runtime folder belongs to the login session; without one, the settings
    // folder is what the lock protects.
    QString folder;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        if (const auto runtime = AppPaths::privateTemporary())
            folder = *runtime;
    }
    if (folder.isEmpty())
        folder = AppPaths::configuration();
    return folder + QStringLiteral("/instance.lock");
}

bool SingleInstance::acquire() {
    if (lockFd_ >= 0)
        return true;
    const QString path = lockPath();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    AppPaths::makeDirectory(path.left(slash));
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        QTextStream(stderr) << "KyroZand: cannot make the instance lock " << path << ": "
                            << QString::fromLocal8Bit(std::strerror(errno)) << '\n';
        return true;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    lockFd_ = fd;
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
