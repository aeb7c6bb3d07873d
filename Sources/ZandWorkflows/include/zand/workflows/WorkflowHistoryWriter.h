#pragma once

// Keeps the run history on disk while runs change. Finished runs keep their encoded
// text, so a write encodes only the runs that changed since the last one; writes while a
// run goes are coalesced to at most one per `interval`, and a run's end is written at
// once. The file is replaced atomically, so it is always whole and readable; what a
// crash loses is at most the last `interval` of a live run, which reads back as
// interrupted. The owner calls `flush()` when it quits.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zand/workflows/WorkflowFiles.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace zand {

class WorkflowHistoryWriter {
public:
    static constexpr std::chrono::milliseconds interval{250};

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    // Calls the task once after the delay, on the owner's thread (a single-shot timer).
    using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    // A write that a deferred task made failed; the history stays in memory.
    using Failed = std::function<void(std::exception_ptr)>;

    WorkflowHistoryWriter(WorkflowFiles files, std::vector<WorkflowTimeline> runs, Later later,
                          SteadyClock clock = &std::chrono::steady_clock::now);
    // Writes what is still pending; a failure there is dropped, as nobody is left to tell.
    ~WorkflowHistoryWriter();

    WorkflowHistoryWriter(const WorkflowHistoryWriter&) = delete;
    WorkflowHistoryWriter& operator=(const WorkflowHistoryWriter&) = delete;

    void setFailed(Failed failed) { failed_ = std::move(failed); }

    // The run's new record: added when its id is new, replaced otherwise. Throws what the
    // write throws when it writes at once.
    void record(const WorkflowTimeline& run);
    // Writes at once when anything changed since the last write.
    void flush();

    [[nodiscard]] bool hasPendingChanges() const { return dirty_; }
    [[nodiscard]] std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        WorkflowTimeline run;
        std::string text; // empty until encoded again
    };

    void write();
    void deferredWrite();

    WorkflowFiles files_;
    std::vector<Entry> entries_;
    Later later_;
    SteadyClock clock_;
    Failed failed_;
    std::optional<std::chrono::steady_clock::time_point> lastWrite_;
    bool dirty_ = false;
    bool armed_ = false;
    // Deferred tasks hold this; it is cleared when the writer goes.
    std::shared_ptr<WorkflowHistoryWriter*> self_;
};

} // namespace zand
