#pragma once

// The two stored files of the workflow engine, in one folder: the library
// "workflows-v1.json" and the run history "history-v1.json". Every call reads or
// writes the disk; nothing is cached. Failures are ModuleProblem sentences, or the
// file system's and the JSON reader's own errors passed through. What to do after a
// failed read (keep the files, refuse writes) is the owner's decision.

#include <filesystem>
#include <functional>
#include <vector>

#include "zand/FileStore.h"
#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace zand {

class WorkflowFiles {
public:
    static constexpr std::uintmax_t maximumFileBytes = 2'097'152;
    static constexpr std::size_t maximumWorkflows = 64;
    static constexpr std::size_t maximumRuns = 100;
    static constexpr const char* libraryName = "workflows-v1.json";
    static constexpr const char* historyName = "history-v1.json";
    static constexpr const char* restartSentence = "KyroZand restarted before a confirmed workflow outcome. "
                                                   "Nothing was resumed; inspect the source module's "
                                                   "original job.";

    using Clock = std::function<Date()>;

    explicit WorkflowFiles(std::filesystem::path directory, Clock clock = &Date::now)
        : directory_(std::move(directory)), clock_(std::move(clock)) {}

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

    // The library in file order; empty when there is no file.
    [[nodiscard]] std::vector<WorkflowDocument> load() const;
    // Replaces the library; nothing is written when a limit is broken.
    void save(const std::vector<WorkflowDocument>& documents) const;
    // `save` for documents whose texts are already encoded (`json::encodeDocument` of
    // each, in the same order), so a caller that keeps unchanged workflows encoded
    // encodes only what changed; the same file, byte for byte.
    void saveEncoded(const std::vector<WorkflowDocument>& documents,
                     const std::vector<const std::string*>& texts) const;

    // The last 100 runs in stored order (oldest first); runs that were still going
    // when the program stopped read as interrupted. Does not write the file; with
    // `repaired`, tells whether what it read differs from the file (runs left out or
    // marked interrupted), so the caller writes it back only then.
    [[nodiscard]] std::vector<WorkflowTimeline> history(bool* repaired = nullptr) const;
    // Replaces the history with the last 100 runs of the list, always within the size
    // that `history()` reads back. The history is rewritten on every change of a run,
    // so the write is atomic but not synced to disk.
    void saveHistory(const std::vector<WorkflowTimeline>& runs) const;

    // A run beside its encoded text (`json::encodeDocument` of the run), so a writer that
    // keeps finished runs encoded does not encode them again.
    struct EncodedRun {
        const WorkflowTimeline* run;
        const std::string* text;
    };
    // `saveHistory` for runs whose texts are already encoded; the same file, byte for byte.
    void saveEncodedHistory(const std::vector<EncodedRun>& runs) const;

private:
    void write(const std::string& bytes, const char* name,
               files::Durability durability = files::Durability::synced) const;

    std::filesystem::path directory_;
    Clock clock_;
};

} // namespace zand
