/*
 * Walks the source tree with one recursive iterator that lists a folder before its contents, so
 * each target folder exists by the time something is put into it. Links and folders are made in
 * the loop itself, while regular files go through copyFile, block by block. A failure, a passed
 * bound or a cancellation leaves as a ModuleProblem, and what was already written stays on disk.
 */
#include "Plugins/BundleCopy.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Plugins/NativePluginBundle.h"
#include "zand/ModuleProblem.h"

namespace kyrozand::BundleCopy {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& action, const fs::path& path, int error) {
    throw zand::ModuleProblem("Could not " + action + " " + path.string() + ": " + std::strerror(error) +
                              ".");
}

void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
        throw zand::ModuleProblem(NativePluginBundle::cannotRead);
}

void copyFile(const fs::path& from, const fs::path& to, const std::atomic<bool>* cancelled) {
    // O_NOFOLLOW refuses a link put in the file's place since the walk looked at it, and
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        fail("read", from, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        fail("read", from, error);
    }
    const mode_t mode = st.st_mode & 0777;
    // O_EXCL refuses a target that already exists. The file stays at 0600 while it is filled; a
    // 0755 source gets its bits back only at the end.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        fail("write", to, error);
    }
    static constexpr std::size_t kBlock = 1 << 20;
    thread_local std::vector<char> buffer(kBlock);
    int error = 0;
    for (;;) {
        // Leaves the loop instead of throwing, so both descriptors are closed before
        // checkCancelled throws below.
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
            break;
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        // A write may take less than it was given: of 1000 bytes with 600 taken, the next round
        // writes the remaining 400.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += w;
        }
        if (error != 0)
            break;
    }
    // The mode goes on last, so a file without write permission can still be filled.
    if (error == 0 && ::fchmod(out, mode) != 0)
        error = errno;
    ::close(in);
    // Closing can report a write error that came late; an earlier error is kept over it.
    if (::close(out) != 0 && error == 0)
        error = errno;
    checkCancelled(cancelled);
    if (error != 0)
        fail("copy", from, error);
}

} // namespace

void copy(const fs::path& from, const fs::path& to, const std::atomic<bool>* cancelled) {
    std::error_code error;
    // An existing folder gives false without an error, hence EEXIST: a copy never merges into what
    // is there.
    if (!fs::create_directory(to, error) || error)
        fail("create", to, error ? error.value() : EEXIST);
    fs::recursive_directory_iterator it(from, fs::directory_options::none, error);
    if (error)
        fail("read", from, error.value());
    // The bundle was inspected, but it may have grown since: the same bounds hold here,
    // so a copy never walks an endless tree nor holds a descriptor per level of it.
    std::uint64_t entries = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            fail("read", from, error.value());
        checkCancelled(cancelled);
        // Depth starts at 0 for the root's own entries, so with a maximum of 3, a/b/c passes and
        // a/b/c/d is refused.
        if (++entries > NativePluginBundle::maximumEntries ||
            static_cast<std::size_t>(it.depth()) + 1 > NativePluginBundle::maximumDepth)
            throw zand::ModuleProblem(NativePluginBundle::tooLarge);
        const fs::path source = it->path();
        const fs::path target = to / source.lexically_relative(from);
        // Looks at the entry itself, so a link to a folder is copied as a link.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            fail("read", source, error.value());
        if (fs::is_symlink(status)) {
            fs::copy_symlink(source, target, error);
            if (error)
                fail("copy", source, error.value());
        } else if (fs::is_directory(status)) {
            if (!fs::create_directory(target, error) || error)
                fail("create", target, error ? error.value() : EEXIST);
        } else if (fs::is_regular_file(status)) {
            copyFile(source, target, cancelled);
        } else {
            fail("copy", source, EINVAL);
        }
    }
    // A failed increment turns the iterator into the end iterator and so ends the loop; without
    // this test a walk cut short would pass for a full copy.
    if (error)
        fail("read", from, error.value());
}

} // namespace kyrozand::BundleCopy
