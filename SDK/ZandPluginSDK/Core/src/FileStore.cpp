/*
 * Reads files whole up to a byte limit and replaces them in one step. A read checks type and size
 * on the descriptor it opened, not on the name again, and can pass that descriptor on as an
 * OpenFile for later reads by offset. The writeAtomically overloads end in the one that takes a
 * ContentWriter: it fills a temporary file beside the target and renames it over the target, so a
 * reader of the name sees the old contents or the new. That rename would replace a symbolic link
 * itself, so keeping a link needs writeTarget first.
 */
#include "zand/FileStore.h"
#include "zand/WriteTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zand::files {

namespace fs = std::filesystem;

namespace {

// Owns one file descriptor, so that every early return closes it; a negative number stands for
// none.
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
    // Hands the descriptor to a new owner; the -1 left behind keeps the destructor from closing it
    // a second time.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Must run before another call can overwrite errno, which is why `fail` in writeAtomically takes
// it ahead of its unlink.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// What one read() of a file asks for.
constexpr std::size_t kReadPieceBytes = std::size_t(1) << 20;

std::string tooLargeReason(std::uintmax_t limit) {
    return "larger than " + std::to_string(limit) + " bytes";
}

// An existing folder is used as it is; only the ones made here are private.
bool makeFolders(const fs::path& folder) {
    if (folder.empty())
        return true;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    // Parents are made only when mkdir reports one missing. For a/b/c with only a present, c
    // fails, the recursion makes b, then c is tried again.
    if (errno == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        if (!makeFolders(folder.parent_path()))
            return false;
        if (::mkdir(folder.c_str(), 0700) == 0)
            return true;
    }
    // A folder that another process made in the meantime also arrives here as EEXIST and counts as
    // success.
    if (errno != EEXIST)
        return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // A stat that succeeded on something other than a folder gives no cause, so one is set for the
    // caller's lastError.
    errno = ENOTDIR;
    return false;
}

// One write may take only part of the bytes, so the rest is offered again; on false the cause is
// still in errno.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

OpenFile::~OpenFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// pread takes its own offset and leaves the descriptor's position alone, so reads through a shared
// OpenFile do not disturb each other. A count below `length` without an error means the file
// ended; with an error, the bytes read before it still count.
OpenFile::ReadAt OpenFile::readAt(std::uint64_t offset, char* out, std::size_t length) const {
    ReadAt result;
    while (result.count < length) {
        const ssize_t n = ::pread(fd_, out + result.count, length - result.count,
                                  static_cast<off_t>(offset + result.count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = lastError();
            break;
        }
        if (n == 0)
            break;
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

ReadResult readBounded(const fs::path& file, std::uintmax_t limit, KeepOpen keep) {
    ReadResult result;
    // O_NONBLOCK: a FIFO put in place of the file must not hang the reader before the
    // type check below turns it away. Regular files ignore the flag.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        result.error = lastError();
        // Only ENOENT means missing, so a file that exists but cannot be opened is not mistaken
        // for an absent one.
        result.status = errno == ENOENT ? ReadResult::Status::missing : ReadResult::Status::failed;
        result.reason = result.error.message();
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = lastError();
        result.reason = result.error.message();
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        result.reason = "not a regular file";
        return result;
    }
    // Refused before a buffer is allocated; the check after the loop catches a file that grows
    // past the limit during the read.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        result.status = ReadResult::Status::tooLarge;
        result.reason = tooLargeReason(limit);
        return result;
    }
    // One byte more than the size seen, so a file that grew is noticed; growth is
    // followed only up to one byte past the limit.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        // A full buffer means the file outgrew its measured size. With a limit of 100 and a size
        // of 60 the buffer has 61 bytes; once full it grows to min(101, 122) = 101, and 101 bytes
        // read prove the file too large. A file of exactly 100 bytes leaves the spare byte unused
        // and loads.
        if (have == bytes.size()) {
            if (have > limit)
                break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(limit + 1, bytes.size() * 2)));
        }
        // A piece at a time, so that a reading thread gives up its processor between
        // pieces: a kernel that does not preempt inside a system call ran one read of a
        // 60 MB file for about 80 ms at once, and the scheduler then held back the
        // threads of the reader's group (the main thread) about as long for each other
        // task waiting on that processor.
        const ssize_t n =
            ::read(fd.get(), bytes.data() + have, std::min(bytes.size() - have, kReadPieceBytes));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = lastError();
            result.reason = result.error.message();
            return result;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) {
        result.status = ReadResult::Status::tooLarge;
        result.reason = tooLargeReason(limit);
        return result;
    }
    bytes.resize(have);
    result.status = ReadResult::Status::loaded;
    result.bytes = std::move(bytes);
    // The OpenFile becomes the owner. The position left at the end of the file does not matter,
    // since readAt names its offsets.
    if (keep == KeepOpen::yes)
        result.file = std::make_shared<const OpenFile>(fd.release());
    return result;
}

WriteTarget writeTarget(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {file, {}};
    const std::string shown = file.string();
    // Link by link to the final target, which may not exist yet; its folder must.
    fs::path at = file;
    std::error_code error;
    // Followed by hand because the final target may be missing, which fs::canonical would not
    // accept. The cap of 40 hops ends a circle of links.
    for (int hops = 0; hops < 40 && ::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            break;
        // A relative link counts from the folder that holds it: /h/a pointing to d/b leads to
        // /h/d/b.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    fs::path resolved;
    // If `at` is still a link after the last hop, `resolved` stays empty and the write is refused.
    // Only the folder is made canonical; the file name is put back as it is.
    if (!error && !(::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) && at.has_filename())
        resolved = fs::canonical(at.parent_path(), error) / at.filename();
    if (error || resolved.empty())
        return {{}, "cannot follow the link " + shown};
    struct stat folder {};
    // Being able to write to the folder is not enough: its owner must be the effective user.
    if (::stat(resolved.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid())
        return {{}, "the link " + shown + " points into a folder that is not yours"};
    struct stat existing {};
    // A target that does not exist passes, since the write will create it.
    if (::lstat(resolved.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return {{}, "the link " + shown + " does not point at a file"};
    return {resolved, {}};
}

std::string WriteFailure::describe() const {
    const char* what = "Could not write";
    switch (step) {
    case Step::createFolder:
        what = "Could not create the folder";
        break;
    case Step::createTemporary:
        what = "Could not create a temporary file beside";
        break;
    case Step::setMode:
        what = "Could not set the mode of";
        break;
    case Step::write:
        break;
    case Step::sync:
        what = "Could not sync";
        break;
    case Step::close:
        what = "Could not close";
        break;
    case Step::replace:
        what = "Could not replace";
        break;
    // The content source gave its own sentence, and there is no system error to add to it.
    case Step::source:
        return reason;
    }
    return std::string(what) + " " + path.string() + ": " + error.message();
}

// The file goes into the target's own folder because rename cannot cross file systems.
std::string temporaryTemplate(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return (folder / ("." + target.filename().string() + std::string(temporaryMark) + "XXXXXX")).string();
}

bool isTemporaryOf(std::string_view entry, std::string_view targetName) {
    // "." + name + mark + the six characters mkstemp put in place of the X's.
    constexpr std::size_t randomPart = 6;
    // The exact length fixes where each part lies: for a target a.json an entry has 1 + 6 + the
    // mark's length + 6 characters.
    if (entry.size() != 1 + targetName.size() + temporaryMark.size() + randomPart || !entry.starts_with('.'))
        return false;
    entry.remove_prefix(1);
    if (!entry.starts_with(targetName))
        return false;
    entry.remove_prefix(targetName.size());
    if (!entry.starts_with(temporaryMark))
        return false;
    entry.remove_prefix(temporaryMark.size());
    return std::all_of(entry.begin(), entry.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

std::optional<WriteFailure> writeAtomically(const fs::path& target, std::string_view bytes, unsigned mode,
                                            Durability durability) {
    return writeAtomically(target, std::vector<std::string_view>{bytes}, mode, durability);
}

std::optional<WriteFailure> writeAtomically(const fs::path& target,
                                            const std::vector<std::string_view>& pieces, unsigned mode,
                                            Durability durability) {
    return writeAtomically(target, piecesWriter(pieces), mode, durability);
}

// The writer holds only a reference, so `pieces` must outlive it. A refused piece just ends the
// loop without a reason, because writeAtomically has already noted the write error itself.
ContentWriter piecesWriter(const std::vector<std::string_view>& pieces) {
    return [&pieces](const std::function<bool(std::string_view)>& put) -> std::optional<std::string> {
        for (const std::string_view piece : pieces)
            if (!put(piece))
                break;
        return std::nullopt;
    };
}

std::optional<WriteFailure> writeAtomically(const fs::path& target, const ContentWriter& contents,
                                            unsigned mode, Durability durability,
                                            std::shared_ptr<const OpenFile>* written) {
    using Step = WriteFailure::Step;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!makeFolders(folder))
        return WriteFailure{Step::createFolder, folder, lastError(), {}};

    std::string temporary = temporaryTemplate(target);
    // mkostemp fills in the X's in place, so `temporary` holds the real name from here on.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return WriteFailure{Step::createTemporary, target, lastError(), {}};
    auto fail = [&](Step step) {
        const std::error_code error = lastError();
        ::unlink(temporary.c_str());
        return std::optional<WriteFailure>(WriteFailure{step, target, error, {}});
    };
    // mkostemp creates the file for its owner only; fchmod sets the wanted mode exactly, untouched
    // by the umask, before any content is written.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        return fail(Step::setMode);
    std::optional<std::error_code> writeError;
    const std::optional<std::string> sourceFailure = contents([&](std::string_view piece) {
        // After one failed write every later piece is refused, so a source that ignores the false
        // cannot add bytes behind a gap or replace the first error.
        if (writeError)
            return false;
        if (writeAll(fd.get(), piece))
            return true;
        writeError = lastError();
        return false;
    });
    // Checked ahead of the source's reason, which may be no more than its reaction to a refused
    // piece.
    if (writeError) {
        ::unlink(temporary.c_str());
        return WriteFailure{Step::write, target, *writeError, {}};
    }
    if (sourceFailure) {
        ::unlink(temporary.c_str());
        return WriteFailure{Step::source, target, {}, *sourceFailure};
    }
    // Must come before the rename, or a crash could leave the name on a file whose contents never
    // reached the disk.
    if (durability == Durability::synced && ::fsync(fd.get()) != 0)
        return fail(Step::sync);
    // The descriptor kept for reading is taken before the name is given to the file,
    // so it is this file whatever happens to the name afterwards.
    Descriptor kept(written != nullptr ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (written != nullptr && kept.get() < 0)
        return fail(Step::write);
    // Closing can still report a delayed write error, so it is checked while the old file is in
    // place.
    if (::close(fd.release()) != 0)
        return fail(Step::close);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(Step::replace);
    if (durability == Durability::synced) {
        // The rename itself lasts only once the folder's entry is on disk.
        Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A failure here is not reported: the new contents already stand under the name.
        if (dir.get() >= 0)
            ::fsync(dir.get());
    }
    // Set only on success; after a failure the caller's pointer is unchanged.
    if (written != nullptr)
        *written = std::make_shared<const OpenFile>(kept.release());
    return std::nullopt;
}

} // namespace zand::files
