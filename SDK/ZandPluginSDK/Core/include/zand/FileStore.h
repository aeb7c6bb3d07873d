#pragma once

// How every store reads and replaces its files: the size is checked before anything
// is read, and a file is only ever replaced by a complete, synced copy, so a crash
// mid-write leaves the previous file in place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zand::files {

struct ReadResult {
    enum class Status { missing, tooLarge, failed, loaded };
    Status status = Status::failed;
    std::string bytes;     // when loaded
    std::error_code error; // when missing or failed
    std::string reason;    // when tooLarge or failed, for a log line
};

// Reads a regular file of at most `limit` bytes. A file that grows past the limit
// while it is read is too large like one that was too large from the start.
[[nodiscard]] ReadResult readBounded(const std::filesystem::path& file, std::uintmax_t limit);

struct WriteFailure {
    enum class Step { createFolder, createTemporary, setMode, write, sync, close, replace };
    Step step;
    std::filesystem::path path; // the folder for createFolder, otherwise the target
    std::error_code error;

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

} // namespace zand::files
