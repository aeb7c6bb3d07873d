#pragma once

// How every store reads and replaces its files: the size is checked before anything
// is read, and a file is only ever replaced by a complete, synced copy, so a crash
// mid-write leaves the previous file in place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zand::files {

// A file kept open for reading. It goes on reading the bytes it was opened on after its
// name has gone to another file (as an atomic replace does), so a store can read back
// what it last read or wrote instead of keeping it in memory. Reads may come from
// several threads at once.
class OpenFile {
public:
    explicit OpenFile(int descriptor) noexcept : fd_(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    struct ReadAt {
        std::size_t count = 0; // fewer than asked for when the file ends first
        std::error_code error;
    };
    // Up to `length` bytes from `offset` into `out`.
    [[nodiscard]] ReadAt readAt(std::uint64_t offset, char* out, std::size_t length) const;

private:
    int fd_;
};

struct ReadResult {
    enum class Status { missing, tooLarge, failed, loaded };
    Status status = Status::failed;
    std::string bytes;     // when loaded
    std::error_code error; // when missing or failed
    std::string reason;    // when tooLarge or failed, for a log line
    // When loaded and asked for: the file the bytes came from, still open.
    std::shared_ptr<const OpenFile> file;
};

enum class KeepOpen { no, yes };

// Reads a regular file of at most `limit` bytes. A file that grows past the limit
// while it is read is too large like one that was too large from the start.
[[nodiscard]] ReadResult readBounded(const std::filesystem::path& file, std::uintmax_t limit,
                                     KeepOpen keep = KeepOpen::no);

struct WriteFailure {
    enum class Step { createFolder, createTemporary, setMode, write, sync, close, replace, source };
    Step step;
    std::filesystem::path path; // the folder for createFolder, otherwise the target
    std::error_code error;
    std::string reason; // for source: the caller's own description, shown as it is

    // "Could not write /path/file: No space left on device"
    [[nodiscard]] std::string describe() const;
};

enum class Durability {
    // The new file and its name are on disk before the call returns.
    synced,
    // Readers see the old or the new file, never a mix, but a crash right after the
    // call may lose the change. For records rewritten many times a second, such as
    // run histories, where waiting for the disk would stall their callers.
    replaced,
};

// The temporary file of an atomic write is named ".<target name>.kyrozand-tmp-" and six
// random letters or digits, beside the target: the mark says that this program made it,
// so leftovers of an interrupted write can be removed without touching files of the
// user's own that merely look alike (".notes.json.backup").
inline constexpr std::string_view temporaryMark = ".kyrozand-tmp-";
// The mkstemp template of a temporary file for `target`, in the target's folder.
[[nodiscard]] std::string temporaryTemplate(const std::filesystem::path& target);
// Whether `entry`, a name in a folder, is such a temporary file for a target named `targetName`.
[[nodiscard]] bool isTemporaryOf(std::string_view entry, std::string_view targetName);

// Creates the target's folder and its missing parents (new ones private to the user),
// writes the bytes to a temporary file beside the target with `mode`, syncs it when
// asked to, renames it over the target and then syncs the folder. On failure the
// target is untouched and no temporary file is left behind.
[[nodiscard]] std::optional<WriteFailure> writeAtomically(const std::filesystem::path& target,
                                                          std::string_view bytes, unsigned mode = 0600,
                                                          Durability durability = Durability::synced);
// The same with the contents in pieces, written one after the other, for a caller
// that keeps its document in parts and need not join them first.
[[nodiscard]] std::optional<WriteFailure> writeAtomically(const std::filesystem::path& target,
                                                          const std::vector<std::string_view>& pieces,
                                                          unsigned mode = 0600,
                                                          Durability durability = Durability::synced);

// Contents that the caller puts out piece by piece, for a document that is not held in
// memory whole (parts of it are copied from another file). `put` writes one piece and
// answers false when the write failed; the writer then stops. The writer's own
// failure (a source that could not be read) is its description, or nothing.
using ContentWriter =
    std::function<std::optional<std::string>(const std::function<bool(std::string_view)>& put)>;

// Contents held in memory in pieces, put out one after the other. The pieces must
// outlive the writer.
[[nodiscard]] ContentWriter piecesWriter(const std::vector<std::string_view>& pieces);

// The same with contents the caller puts out. With `written`, it gets the new file,
// still open for reading, after a success.
[[nodiscard]] std::optional<WriteFailure> writeAtomically(const std::filesystem::path& target,
                                                          const ContentWriter& contents, unsigned mode = 0600,
                                                          Durability durability = Durability::synced,
                                                          std::shared_ptr<const OpenFile>* written = nullptr);

} // namespace zand::files
