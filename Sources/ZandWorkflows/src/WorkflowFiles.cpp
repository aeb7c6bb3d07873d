#include "zand/workflows/WorkflowFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The whole file, or none when it does not exist. The size is checked before
// anything is read, and a file that grows while it is read is still cut off at the
// limit, so a huge file never reaches memory.
std::optional<std::string> readBounded(const fs::path& path, std::uintmax_t limit, const char* tooLarge) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno("The file could not be opened", path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno("The file could not be read", path);
    if (!S_ISREG(st.st_mode))
        throw fs::filesystem_error("The file is not a regular file", path,
                                   std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uintmax_t>(st.st_size) > limit)
        throw ModuleProblem(tooLarge);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > limit)
                throw ModuleProblem(tooLarge);
            bytes.resize(std::min<std::uintmax_t>(bytes.size() + 65536, limit + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("The file could not be read", path);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (bytes.size() > limit)
        throw ModuleProblem(tooLarge);
    return bytes;
}

// Creates the folder and its missing parents, each new one private to the user; an
// existing folder is used as it is.
void createPrivateDirectories(const fs::path& directory) {
    fs::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        if (errno == EEXIST) {
            struct stat st {};
            if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            errno = ENOTDIR;
        }
        throwErrno("The folder could not be created", partial);
    }
}

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("The file could not be written", path);
        }
        done += static_cast<std::size_t>(n);
    }
}

bool documentFitsStorage(const WorkflowDocument& d) {
    return d.schemaVersion == 1 &&
           text::hasAtMostCharacters(d.title, WorkflowDocument::maximumTitleCharacters) &&
           d.nodes.size() <= WorkflowDocument::maximumNodes &&
           d.edges.size() <= WorkflowDocument::maximumEdges;
}

bool idsAreUnique(const std::vector<WorkflowDocument>& documents) {
    std::set<Uuid> ids;
    for (const auto& d : documents)
        if (!ids.insert(d.id).second)
            return false;
    return true;
}

template <class T> std::vector<T> lastEntries(const std::vector<T>& list, std::size_t count) {
    const std::size_t skip = list.size() > count ? list.size() - count : 0;
    return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(skip), list.end());
}

} // namespace

std::vector<WorkflowDocument> WorkflowFiles::load() const {
    auto bytes = readBounded(directory_ / libraryName, maximumFileBytes, "Workflow storage is too large.");
    if (!bytes)
        return {};
    auto documents = json::decodeDocument<std::vector<WorkflowDocument>>(*bytes);
    if (documents.size() > maximumWorkflows || !idsAreUnique(documents))
        throw ModuleProblem("Invalid workflow library.");
    for (const auto& d : documents)
        if (!documentFitsStorage(d))
            throw ModuleProblem("Invalid stored workflow.");
    return documents;
}

void WorkflowFiles::save(const std::vector<WorkflowDocument>& documents) const {
    if (documents.size() > maximumWorkflows || !idsAreUnique(documents))
        throw ModuleProblem("The workflow library is full.");
    // The rules that reading enforces per workflow apply here too, so one oversized
    // draft can never make the whole library unreadable at the next start.
    for (const auto& d : documents)
        if (!documentFitsStorage(d))
            throw ModuleProblem(
                "This workflow cannot be stored. Keep its title within 80 characters, its steps "
                "within 64 and its connections within 96.");
    const std::string bytes = json::encodeDocument(documents);
    if (bytes.size() > maximumFileBytes)
        throw ModuleProblem("Workflow storage is too large.");
    write(bytes, libraryName);
}

std::vector<WorkflowTimeline> WorkflowFiles::history() const {
    auto bytes = readBounded(directory_ / historyName, maximumFileBytes, "History is too large.");
    if (!bytes)
        return {};
    auto runs = lastEntries(json::decodeDocument<std::vector<WorkflowTimeline>>(*bytes), maximumRuns);
    for (auto& run : runs) {
        if (run.phase != workflow_phase::running)
            continue;
        const Date now = clock_();
        run.phase = workflow_phase::interrupted;
        run.endedAt = now;
        run.detail = restartSentence;
        for (auto& step : run.steps)
            if (workflow_phase::isLive(step.phase)) {
                step.phase = workflow_phase::interrupted;
                step.detail = restartSentence;
                step.endedAt = now;
            }
    }
    return runs;
}

void WorkflowFiles::saveHistory(const std::vector<WorkflowTimeline>& all) const {
    const std::size_t first = all.size() > maximumRuns ? all.size() - maximumRuns : 0;
    const std::size_t n = all.size() - first;
    // Each run is encoded once; the array is those texts joined, exactly as the
    // writer would lay it out.
    std::vector<std::string> encoded(n);
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        encoded[i] = json::encodeDocument(all[first + i]);
        total += encoded[i].size();
    }
    auto arraySize = [](std::uintmax_t entries, std::size_t count) {
        return entries + 2 + (count > 0 ? count - 1 : 0);
    };
    // A history is only worth writing when it can be read back: a hundred long runs
    // can pass the reading limit, which would put the automations into recovery at
    // the next start. So the oldest runs give up their step details first; only when
    // that cannot be enough do whole oldest runs go. The newest runs stay complete.
    std::size_t dropped = 0;
    if (arraySize(total, n) > maximumFileBytes) {
        std::vector<std::string> bare(n);
        std::uintmax_t bareTotal = 0;
        for (std::size_t i = 0; i < n; ++i) {
            WorkflowTimeline trimmed = all[first + i];
            for (auto& step : trimmed.steps)
                step.detail.reset();
            bare[i] = json::encodeDocument(trimmed);
            bareTotal += bare[i].size();
        }
        while (dropped < n && arraySize(bareTotal, n - dropped) > maximumFileBytes) {
            bareTotal -= bare[dropped].size();
            total -= encoded[dropped].size();
            ++dropped;
        }
        for (std::size_t i = dropped; i < n && arraySize(total, n - dropped) > maximumFileBytes; ++i) {
            total -= encoded[i].size() - bare[i].size();
            encoded[i] = std::move(bare[i]);
        }
    }
    std::string bytes = "[";
    for (std::size_t i = dropped; i < n; ++i) {
        if (i > dropped)
            bytes += ',';
        bytes += encoded[i];
    }
    bytes += ']';
    write(bytes, historyName);
}

void WorkflowFiles::write(const std::string& bytes, const char* name) const {
    createPrivateDirectories(directory_);
    const fs::path target = directory_ / name;
    std::string pattern = (directory_ / ("." + std::string(name) + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("The file could not be written", target);
    const fs::path temporary = pattern;
    try {
        writeAll(fd.get(), bytes, temporary);
        if (::fdatasync(fd.get()) != 0)
            throwErrno("The file could not be written", temporary);
        if (::close(fd.release()) != 0)
            throwErrno("The file could not be written", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throwErrno("The file could not be replaced", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace zand
