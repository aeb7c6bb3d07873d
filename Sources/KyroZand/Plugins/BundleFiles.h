#pragma once

// Reading inside a plugin bundle without ever following a link: every folder on the
// way is opened with O_NOFOLLOW, a file must be a regular file, and nothing waits on a
// FIFO. The walk lists the bundle's entries by type without reading any file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kyrozand {

class BundleFiles {
public:
    // A descriptor closed when it goes.
    class Descriptor {
    public:
        explicit Descriptor(int fd = -1) : fd_(fd) {}
        ~Descriptor();
        Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
        Descriptor& operator=(Descriptor&& other) noexcept;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        [[nodiscard]] int get() const { return fd_; }
        [[nodiscard]] bool valid() const { return fd_ >= 0; }
        int release();

    private:
        int fd_;
    };

    struct Entry {
        enum class Kind { file, folder, link, special };
        std::string path; // relative to the bundle, parts joined by "/", no leading "/"
        Kind kind = Kind::file;
        std::uint64_t size = 0; // regular files only
    };

    // What a walk may meet before it stops: entries of every kind together, bytes in
    // regular files, and parts in an entry's path.
    struct Limits {
        std::uint64_t entries = 0;
        std::uint64_t bytes = 0;
        std::size_t depth = 0;
    };

    struct Walk {
        std::vector<Entry> entries; // in walk order, stopped at the first limit passed
        std::uint64_t fileCount = 0;
        std::uint64_t totalBytes = 0;
        bool overLimit = false; // the walk stopped as a limit was passed
    };

    // A failure with the words to show: "Could not read <path>: <reason>."
    struct Failure {
        std::string message;
    };

    // Opens the bundle folder itself; throws `Failure`.
    explicit BundleFiles(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // Opens `relative` (parts joined by "/") for reading, every part without following
    // a link; the last part must be a regular file. Throws `Failure`.
    [[nodiscard]] Descriptor openFile(const std::string& relative) const;
    // At most `limit` bytes of the file; one more tells the caller it is larger.
    [[nodiscard]] std::string read(const std::string& relative, std::size_t limit) const;
    // Whether `relative` is a regular file the current user may execute.
    [[nodiscard]] bool isExecutableFile(const std::string& relative) const;
    // The first part of `relative` that is a link, or a FIFO, socket or device, so that
    // a file which cannot be read for that reason is refused for what it is: the part's
    // path (relative, parts joined by "/") and its kind. None when every part is a
    // folder or a regular file, or is missing.
    [[nodiscard]] std::optional<Entry> oddPart(const std::string& relative) const;

    // Every entry below the root, depth first. It stops at the first entry past one of
    // the limits (that entry included), with at most three descriptors open whatever the
    // bundle's shape. Throws `Failure` when a folder cannot be read, and `Cancelled`
    // once `cancelled` is set.
    struct Cancelled {};
    [[nodiscard]] Walk walk(const Limits& limits, const std::atomic<bool>* cancelled) const;

    [[nodiscard]] std::string describe(const std::string& relative, int error) const;

private:
    [[nodiscard]] Descriptor openFolder(const std::vector<std::string>& parts, std::size_t count,
                                        const std::string& relative) const;

    std::filesystem::path root_;
    Descriptor rootFD_;
};

} // namespace kyrozand
