/*
 * Reads, tests and lists what lies below one root folder, whose descriptor is opened once and kept
 * for the object's life. Each relative path is split into parts and opened one part at a time from
 * that descriptor, with links refused at each step, so a path cannot lead out of the root through
 * a link or through "..". openFile builds on openFolder, and read on openFile; walk lists the tree
 * by the same openings. Opening, reading and walking report errors by throwing Failure, while
 * isExecutableFile and oddPart answer false or nothing instead.
 */
#include "Plugins/BundleFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO in place of a file must not hang the reader before the type
// check turns it away; regular files ignore the flag.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Keeps empty parts, so the callers can refuse them: "a/b" gives a and b, "a/" gives a and an
// empty part. Even an empty string gives one part, which is why back() and size() - 1 are valid on
// the result.
std::vector<std::string> split(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        parts.push_back(relative.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

} // namespace

BundleFiles::Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

BundleFiles::Descriptor& BundleFiles::Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, assigning a descriptor to itself would close it and then keep the closed
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Gives up ownership: the caller must close the returned number, and the destructor then finds -1
// and does nothing.
int BundleFiles::Descriptor::release() {
    return std::exchange(fd_, -1);
}

BundleFiles::BundleFiles(const std::filesystem::path& root) : root_(root) {
    rootFD_ = Descriptor(::open(root.c_str(), kFolderFlags));
    if (!rootFD_.valid())
        throw Failure{"Could not read " + root.string() + ": " + std::strerror(errno) + "."};
}

std::string BundleFiles::describe(const std::string& relative, int error) const {
    return "Could not read " + relative + ": " + std::strerror(error) + ".";
}

// Opens the first `count` parts below the root; with 0 it gives a duplicate of the root's
// descriptor. `relative` serves only for the error text. Empty, "." and ".." parts fail as ENOENT,
// which also turns away absolute paths, since "/x" splits into an empty part and x.
BundleFiles::Descriptor BundleFiles::openFolder(const std::vector<std::string>& parts, std::size_t count,
                                                const std::string& relative) const {
    // A duplicate, because the loop closes each folder it leaves and the root's own descriptor
    // must stay open.
    Descriptor folder(::dup(rootFD_.get()));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == "." || part == "..")
            throw Failure{describe(relative, ENOENT)};
        Descriptor next(::openat(folder.get(), part.c_str(), kFolderFlags));
        if (!next.valid())
            throw Failure{describe(relative, errno)};
        // Closes the parent, so however long the path is, the descent holds no more than two
        // descriptors of its own.
        folder = std::move(next);
    }
    return folder;
}

BundleFiles::Descriptor BundleFiles::openFile(const std::string& relative) const {
    const std::vector<std::string> parts = split(relative);
    Descriptor folder = openFolder(parts, parts.size() - 1, relative);
    const std::string& name = parts.back();
    if (name.empty() || name == "." || name == "..")
        throw Failure{describe(relative, ENOENT)};
    Descriptor file(::openat(folder.get(), name.c_str(), kFileFlags));
    if (!file.valid())
        throw Failure{describe(relative, errno)};
    // Asks the open descriptor rather than the path, so the answer is about the very file that
    // will be read.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        throw Failure{describe(relative, errno)};
    if (!S_ISREG(st.st_mode))
        throw Failure{"Could not read " + relative + ": not a regular file."};
    return file;
}

// Returns the whole file when it has at most `limit` bytes, and otherwise its first limit + 1
// bytes: a result longer than the limit tells the caller that the file is too big. With a limit of
// 100, a file of 10 bytes starts with a buffer of 11, and one of 500 returns 101 bytes.
std::string BundleFiles::read(const std::string& relative, std::size_t limit) const {
    const Descriptor file = openFile(relative);
    // Sized to the file, not to the limit: a small seal or Info.plist must not cost
    // megabytes of zero-filled pages. The byte past the size shows a file that grew
    // while it was read; the buffer then grows, never past the limit's one extra byte.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        throw Failure{describe(relative, errno)};
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    std::string bytes;
    bytes.resize(std::min(size, limit) + 1);
    std::size_t have = 0;
    for (;;) {
        // A full buffer doesn't yet mean the end of the file. It doubles until it holds limit + 1
        // bytes, and filling that ends the read.
        if (have == bytes.size()) {
            if (bytes.size() > limit)
                break;
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Failure{describe(relative, errno)};
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// True only for a regular file that the effective user may execute. A link is never followed, and
// a path that cannot be opened gives false rather than an exception.
bool BundleFiles::isExecutableFile(const std::string& relative) const {
    const std::vector<std::string> parts = split(relative);
    try {
        const Descriptor folder = openFolder(parts, parts.size() - 1, relative);
        struct stat st {};
        if (::fstatat(folder.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            return false;
        return ::faccessat(folder.get(), parts.back().c_str(), X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const Failure&) {
        return false;
    }
}

// Finds the first part of the path that is a link or neither file nor folder, and returns the path
// up to it: for "a/b/c" with b a link, the entry's path is "a/b". A missing part, a plain file or
// a path without such a part gives nothing.
std::optional<BundleFiles::Entry> BundleFiles::oddPart(const std::string& relative) const {
    const std::vector<std::string> parts = split(relative);
    Descriptor folder(::dup(rootFD_.get()));
    std::string path;
    for (std::size_t i = 0; i < parts.size() && folder.valid(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        path += (path.empty() ? "" : "/") + part;
        struct stat st {};
        if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        if (S_ISLNK(st.st_mode))
            return Entry{path, Entry::Kind::link, 0};
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return Entry{path, Entry::Kind::special, 0};
        if (!S_ISDIR(st.st_mode))
            return std::nullopt;
        folder = Descriptor(::openat(folder.get(), part.c_str(), kFolderFlags));
    }
    return std::nullopt;
}

// Passing a limit is no exception: the walk returns early with overLimit set and the entries found
// so far. Cancellation throws Cancelled, and a folder or entry that cannot be read throws Failure.
BundleFiles::Walk BundleFiles::walk(const Limits& limits, const std::atomic<bool>* cancelled) const {
    Walk walk;
    // Depth first, each folder's entries in the order the file system gives them, all
    // of one folder before any of its subfolders. Only the folder being listed is open:
    // a folder waiting its turn is kept by its path and opened again from the root, link
    // by link refused, so a deep tree costs openings, never descriptors.
    struct Pending {
        std::string prefix;
        std::size_t depth = 0; // parts in prefix
    };
    std::vector<Pending> pending{{std::string(), 0}};
    const auto closeDir = [](DIR* dir) { ::closedir(dir); };
    while (!pending.empty()) {
        const Pending folder = std::move(pending.back());
        pending.pop_back();
        Descriptor fd = folder.prefix.empty() ? Descriptor(::dup(rootFD_.get()))
                                              : openFolder(split(folder.prefix), folder.depth, folder.prefix);
        if (!fd.valid())
            throw Failure{describe(root_.string(), errno)};
        // The stream takes over the descriptor only when this succeeds, so `fd` gives it up after
        // the check; on failure `fd` still closes it.
        std::unique_ptr<DIR, decltype(closeDir)> dir(::fdopendir(fd.get()), closeDir);
        if (!dir)
            throw Failure{describe(folder.prefix.empty() ? root_.string() : folder.prefix, errno)};
        (void)fd.release();
        std::vector<Pending> below;
        for (;;) {
            if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
                throw Cancelled{};
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so it must be cleared first.
            errno = 0;
            const dirent* item = ::readdir(dir.get());
            if (item == nullptr) {
                if (errno != 0)
                    throw Failure{describe(folder.prefix, errno)};
                break;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder.prefix.empty() ? name : folder.prefix + "/" + name;
            struct stat st {};
            // Describes a link itself rather than its target, so a link to a folder is listed but
            // never entered.
            if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                throw Failure{describe(path, errno)};
            Entry entry{path, Entry::Kind::special, 0};
            if (S_ISLNK(st.st_mode)) {
                entry.kind = Entry::Kind::link;
            } else if (S_ISREG(st.st_mode)) {
                entry.kind = Entry::Kind::file;
                entry.size = static_cast<std::uint64_t>(st.st_size);
                walk.fileCount += 1;
                walk.totalBytes += entry.size;
            } else if (S_ISDIR(st.st_mode)) {
                entry.kind = Entry::Kind::folder;
            }
            // Added before the limits are tested, so the entry that crosses one is in the result:
            // with a limit of 100 entries, the 101st ends the walk. An entry lies one level below
            // its folder, hence depth + 1.
            walk.entries.push_back(entry);
            // Every entry counts, folders as much as files: empty folders cost the walk
            // as much time as files do.
            if (walk.entries.size() > limits.entries || walk.totalBytes > limits.bytes ||
                folder.depth + 1 > limits.depth) {
                walk.overLimit = true;
                return walk;
            }
            if (entry.kind == Entry::Kind::folder)
                below.push_back({path, folder.depth + 1});
        }
        // The first subfolder listed comes out first.
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()),
                       std::make_move_iterator(below.rend()));
    }
    return walk;
}

} // namespace kyrozand
