#include "Support/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Support/AppPaths.h"

namespace kyrozand::AtomicFile {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace

ReadResult read(const QString& path, qint64 limit) {
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    Descriptor fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        result.status = error == ENOENT ? ReadResult::Status::Missing : ReadResult::Status::Failed;
        result.error = errnoText(error);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errnoText(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("it is not a regular file");
        return result;
    }
    if (st.st_size > limit) {
        result.status = ReadResult::Status::TooLarge;
        result.error = QStringLiteral("it is larger than %1 bytes").arg(limit);
        return result;
    }
    // Read up to one byte past the limit, in case the file grew after the check.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(limit) + 1);
    qint64 total = 0;
    while (total < limit + 1) {
        const ssize_t n = ::read(fd.get(), bytes.data() + total, static_cast<size_t>(limit + 1 - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errnoText(errno);
            return result;
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit) {
        result.status = ReadResult::Status::TooLarge;
        result.error = QStringLiteral("it is larger than %1 bytes").arg(limit);
        return result;
    }
    bytes.truncate(static_cast<qsizetype>(total));
    result.status = ReadResult::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

std::optional<QString> write(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!AppPaths::makeDirectory(folder, 0700))
        return QStringLiteral("The folder %1 could not be created: %2").arg(folder, errnoText(errno));

    QByteArray templ =
        QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    Descriptor fd(::mkostemp(templ.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return QStringLiteral("A temporary file beside %1 could not be created: %2")
            .arg(path, errnoText(errno));
    auto fail = [&](const QString& what) {
        const int error = errno;
        ::unlink(templ.constData());
        return std::optional<QString>(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(error)));
    };
    if (::fchmod(fd.get(), mode) != 0)
        return fail(QStringLiteral("Could not set the mode of"));
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd.get(), bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Could not write"));
        }
        written += n;
    }
    if (::fsync(fd.get()) != 0)
        return fail(QStringLiteral("Could not sync"));
    if (::close(fd.release()) != 0)
        return fail(QStringLiteral("Could not close"));
    if (::rename(templ.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("Could not replace"));
    // The rename itself lasts only once the folder's entry is on disk.
    Descriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return std::nullopt;
}

} // namespace kyrozand::AtomicFile
