#include "Features/Notes/NotesFileBackup.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zand/FileStore.h"

namespace kyrozand::NotesFileBackup {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

QString failure(const char* what, const QString& path, int error) {
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

bool copyAll(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

} // namespace

std::optional<QString> copy(const QString& source, const QString& backup) {
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray backupPath = QFile::encodeName(backup);
    Descriptor in(::open(sourcePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return failure("read", source, errno);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return failure("read", source, errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Could not copy %1: not a regular file").arg(source);

    // Named as every store's temporary files are, so a copy cut short is removed at
    // the next start like theirs.
    std::string temporary = zand::files::temporaryTemplate(backupPath.toStdString());
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0)
        return failure("create a temporary file beside", backup, errno);
    const auto fail = [&](const char* what, const QString& path) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::optional<QString>(failure(what, path, error));
    };
    if (::fchmod(out.get(), 0600) != 0)
        return fail("set the mode of", backup);
    if (!copyAll(in.get(), out.get()))
        return fail("copy", source);
    if (::fsync(out.get()) != 0)
        return fail("sync", backup);
    if (::close(out.release()) != 0)
        return fail("close", backup);
    if (::rename(temporary.c_str(), backupPath.constData()) != 0)
        return fail("replace", backup);
    return std::nullopt;
}

} // namespace kyrozand::NotesFileBackup
