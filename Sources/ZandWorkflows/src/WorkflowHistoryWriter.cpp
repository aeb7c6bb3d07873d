/*
 * Keeps the newest workflow runs in memory, one entry per run id, and saves them together through
 * files_. record() updates an entry, then either writes at once or arms a single delayed write, so
 * a live run that changes often does not rewrite the history each time. dirty_ tells flush()
 * whether anything is unsaved, and the destructor flushes what is left.
 */
#include "zand/workflows/WorkflowHistoryWriter.h"

#include <algorithm>

namespace zand {

WorkflowHistoryWriter::WorkflowHistoryWriter(WorkflowFiles files, std::vector<WorkflowTimeline> runs,
                                             Later later, SteadyClock clock)
    : files_(std::move(files)), later_(std::move(later)), clock_(std::move(clock)),
      self_(std::make_shared<WorkflowHistoryWriter*>(this)) {
    const std::size_t first =
        runs.size() > WorkflowFiles::maximumRuns ? runs.size() - WorkflowFiles::maximumRuns : 0;
    entries_.reserve(runs.size() - first + 1);
    for (std::size_t i = first; i < runs.size(); ++i)
        entries_.push_back({std::move(runs[i]), {}});
}

// The shared pointer is nulled before the last flush, so a delayed callback that runs later finds
// no writer and does nothing.
WorkflowHistoryWriter::~WorkflowHistoryWriter() {
    *self_ = nullptr;
    try {
        flush();
    } catch (...) {
    }
}

void WorkflowHistoryWriter::record(const WorkflowTimeline& run) {
    auto found =
        std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.run.id == run.id; });
    if (found != entries_.rend()) {
        found->run = run;
        found->text.clear();
    } else {
        // Makes room for one more: with the list exactly at the maximum, the count comes to 1 and
        // only the oldest entry goes.
        if (entries_.size() >= WorkflowFiles::maximumRuns)
            entries_.erase(entries_.begin(),
                           entries_.begin() +
                               static_cast<std::ptrdiff_t>(entries_.size() - WorkflowFiles::maximumRuns + 1));
        entries_.push_back({run, {}});
    }
    dirty_ = true;

    const auto now = clock_();
    // A run that is no longer live, the very first write and an elapsed interval are written now.
    // An error here reaches the caller of record(), while a delayed write reports through failed_.
    if (!workflow_phase::isLive(run.phase) || !lastWrite_ || now - *lastWrite_ >= interval) {
        write();
        return;
    }
    if (armed_)
        return;
    armed_ = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*lastWrite_ + interval - now);
    later_(std::max(wait, std::chrono::milliseconds(1)), [weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock(); self && *self)
            (*self)->deferredWrite();
    });
}

void WorkflowHistoryWriter::flush() {
    if (dirty_)
        write();
}

void WorkflowHistoryWriter::deferredWrite() {
    armed_ = false;
    try {
        flush();
    } catch (...) {
        if (failed_)
            failed_(std::current_exception());
    }
}

void WorkflowHistoryWriter::write() {
    std::vector<WorkflowFiles::EncodedRun> runs;
    runs.reserve(entries_.size());
    for (auto& e : entries_) {
        // Only entries whose text record() cleared, or that were never encoded, are encoded again.
        if (e.text.empty())
            e.text = json::encodeDocument(e.run);
        runs.push_back({&e.run, &e.text});
    }
    // Marked written before the attempt: a failing disk is retried at the next change,
    // not in a tight loop.
    lastWrite_ = clock_();
    dirty_ = false;
    try {
        files_.saveEncodedHistory(runs);
    } catch (...) {
        dirty_ = true;
        throw;
    }
}

} // namespace zand
