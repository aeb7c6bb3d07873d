/*
 * Makes thread creation fail for real by letting the kernel's pids controller refuse new tasks
 * while the object lives. If no group can be made or a write is refused, capped() stays false and
 * the caller has to check it.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace kyrozand::testing {

// This process in a pids cgroup of its own, capped at the tasks it has: the user's
// thread limit reached. Lifted and left on the way out.
class OwnThreadCap {
public:
    OwnThreadCap() {
        for (const QString& root :
             {QStringLiteral("/sys/fs/cgroup/pids"), QStringLiteral("/sys/fs/cgroup")}) {
            if (!QFileInfo::exists(root + QStringLiteral("/cgroup.procs")))
                continue;
            const QString group = root + QStringLiteral("/kyrozand-own-cap-%1").arg(::getpid());
            if (!QDir().mkdir(group))
                continue;
            // Recorded before the writes, so the destructor also cleans up after a half-finished
            // setup.
            root_ = root;
            group_ = group;
            // Joining comes first because pids.current counts the group's own tasks: with 5
            // threads moved in, the limit becomes 5 and a sixth is refused.
            capped_ =
                write(group_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid())) &&
                write(group_ + QStringLiteral("/pids.max"), read(group_ + QStringLiteral("/pids.current")));
            return;
        }
    }
    ~OwnThreadCap() {
        if (group_.isEmpty())
            return;
        (void)write(group_ + QStringLiteral("/pids.max"), "max");
        (void)write(root_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
        // A cgroup can be removed only once no process is left in it, hence after the move to the
        // root.
        QDir().rmdir(group_);
    }
    [[nodiscard]] bool capped() const { return capped_; }

private:
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    static bool write(const QString& path, const QByteArray& value) {
        QFile file(path);
        // QFile buffers, so a refusal by the kernel may only show at the flush.
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }
    QString root_;
    QString group_;
    bool capped_ = false;
};

} // namespace kyrozand::testing
