#include "RouterFiles.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zand::routerfiles {

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now so that a failing close can be reported.
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ReadResult readLimited(const std::filesystem::path& file, std::size_t limit) {
    ReadResult result;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return result;
        result.status = ReadResult::Status::failed;
        result.reason = errnoText(errno);
        return result;
    }
    result.status = ReadResult::Status::failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.reason = errnoText(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.reason = "not a regular file";
        return result;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        result.reason = "larger than " + std::to_string(limit) + " bytes";
        return result;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() > limit) {
                result.reason = "larger than " + std::to_string(limit) + " bytes";
                return result;
            }
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.reason = errnoText(errno);
            return result;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) {
        result.reason = "larger than " + std::to_string(limit) + " bytes";
        return result;
    }
    bytes.resize(have);
    result.status = ReadResult::Status::loaded;
    result.bytes = std::move(bytes);
    return result;
}

std::optional<std::string> writeAtomically(const std::filesystem::path& folder, const std::string& name,
                                           const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return ec.message();
    const std::filesystem::path target = folder / name;
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText(errno);
    auto fail = [&](int error) -> std::optional<std::string> {
        ::unlink(temporary.c_str());
        return errnoText(error);
    };
    if (!writeAll(fd.get(), bytes))
        return fail(errno);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    // The rename itself lasts only once the folder's entry is on disk.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return std::nullopt;
}

std::optional<std::string> setAside(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path source = folder / name;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(errnoText(errno));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string candidate = name + ".unreadable";
        if (attempt > 1)
            candidate += "-" + std::to_string(attempt);
        const std::filesystem::path target = folder / candidate;
        // Never replaces an existing name, so a copy kept earlier is not lost.
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return errnoText(errno);
        // A file system without the no-replace rename: check the name, then rename.
        if (::lstat(target.c_str(), &st) == 0)
            continue;
        if (::rename(source.c_str(), target.c_str()) != 0)
            return errnoText(errno);
        return std::nullopt;
    }
    return std::string("no free name to keep the file under");
}

} // namespace zand::routerfiles
