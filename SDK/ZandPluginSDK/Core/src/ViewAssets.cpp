#include "zand/ViewAssets.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zand/ModuleProblem.h"

namespace zand {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
    {"html", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

bool firstPartCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool partCharacter(char c) {
    return firstPartCharacter(c) || c == '.' || c == '-';
}

// A part is matched strictly, without the one trailing line terminator an anchored
// pattern would tolerate: a part becomes a file name, and a file name never carries
// a line feed.
bool validPart(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || !firstPartCharacter(part[0]))
        return false;
    for (char c : part.substr(1))
        if (!partCharacter(c))
            return false;
    return true;
}

std::vector<std::string> partsOf(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        parts.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

[[noreturn]] void fail(const char* sentence) {
    throw ModuleProblem(sentence);
}

[[noreturn]] void failFromSystem(int error, const char* what, const fs::path& at) {
    throw fs::filesystem_error(what, at, std::error_code(error, std::generic_category()));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    [[nodiscard]] int get() const { return fd_; }

private:
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

struct Located {
    fs::path file;
    Descriptor parent; // the folder that holds the file
    std::string name;  // the file's name inside it
};

// Every step is done on descriptors opened without following links, so what is
// checked is what is later read: a part swapped for a link after the check cannot
// lead outside the view folder. Each part of a valid path is a plain name (no "..",
// no "/"), so walking down from the root's descriptor can never leave the root.
Located locate(std::string_view path, const fs::path& root) {
    if (!PluginViewResources::validPath(path) || !root.is_absolute())
        fail("Invalid view asset path.");

    std::string given = root.string();
    while (given.size() > 1 && given.back() == '/')
        given.pop_back(); // a trailing slash would make lstat follow a link
    struct stat st {};
    if (::lstat(given.c_str(), &st) != 0)
        failFromSystem(errno, "View root unavailable", root);
    if (S_ISLNK(st.st_mode))
        fail("View root cannot be a symlink.");

    std::error_code ec;
    const fs::path resolvedRoot = fs::canonical(root.lexically_normal(), ec);
    if (ec)
        throw fs::filesystem_error("View root unavailable", root, ec);

    Descriptor current(::open(resolvedRoot.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.get() < 0)
        failFromSystem(errno, "View root unavailable", resolvedRoot);

    const auto parts = partsOf(path);
    fs::path named = resolvedRoot;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        named /= parts[i];
        Descriptor next(::openat(current.get(), parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            failFromSystem(errno, "View asset unavailable", named);
        if (::fstat(next.get(), &st) != 0)
            failFromSystem(errno, "View asset unavailable", named);
        if (S_ISLNK(st.st_mode))
            fail("View assets cannot contain symlinks.");
        current = std::move(next);
    }
    named /= parts.back();
    return Located{named, std::move(current), parts.back()};
}

void checkFile(const struct stat& st, std::string_view name) {
    if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uintmax_t>(st.st_size) > PluginViewResources::maximumAssetBytes ||
        !PluginViewResources::mime(extensionOf(name)))
        fail("Unsupported or oversized view asset.");
}

} // namespace

bool PluginViewResources::validPath(std::string_view path) {
    if (path.empty() || path.size() > maximumPathBytes)
        return false;
    for (const auto& part : partsOf(path))
        if (!validPart(part))
            return false;
    return true;
}

std::optional<std::string_view> PluginViewResources::mime(std::string_view extension) {
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [ext, type] : kTypes)
        if (lower == ext)
            return type;
    return std::nullopt;
}

fs::path PluginViewResources::file(std::string_view path, const fs::path& root) {
    Located at = locate(path, root);
    Descriptor fd(::openat(at.parent.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        failFromSystem(errno, "View asset unavailable", at.file);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failFromSystem(errno, "View asset unavailable", at.file);
    if (S_ISLNK(st.st_mode))
        fail("View assets cannot contain symlinks.");
    checkFile(st, at.name);
    return at.file;
}

PluginViewResources::Asset PluginViewResources::read(std::string_view path, const fs::path& root) {
    Located at = locate(path, root);
    // O_NONBLOCK: a FIFO put in place of the file must not hang the opening thread;
    // it is refused right after as not a regular file.
    Descriptor fd(::openat(at.parent.get(), at.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            fail("View assets cannot contain symlinks.");
        failFromSystem(errno, "View asset unavailable", at.file);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failFromSystem(errno, "View asset unavailable", at.file);
    checkFile(st, at.name);

    // The size was checked on the open file; a file that grows meanwhile is still
    // never read past the bound.
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() > maximumAssetBytes)
                fail("Unsupported or oversized view asset.");
            data.resize(std::min<std::size_t>(data.size() * 2, maximumAssetBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failFromSystem(errno, "View asset unavailable", at.file);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > maximumAssetBytes)
        fail("Unsupported or oversized view asset.");
    data.resize(filled);
    return Asset{at.file, std::move(data)};
}

} // namespace zand
