#pragma once

// Runs one workflow once, live or as a simulation, and keeps its run record up to
// date. The runner never talks to the action router: its owner hands it one callback
// that performs an action step and one that waits at a review checkpoint, and learns
// of every change of the record through `changed`.
//
// Everything happens on the owner's thread. A callback answers through the reply it
// was given, from any thread; the runner then continues through the owner's
// executor, so the owner's thread is never blocked while an action or a review waits.

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace zand {

// The stop of a run: by its stop control, or by a callback that gives up because the
// run is being stopped. Told apart from every other failure; recorded with the fixed
// stop sentence.
class WorkflowCancellation : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override {
        return "Workflow stopped. Completed actions were not undone.";
    }
};

class WorkflowExecution {
    struct Core;

public:
    using StepOutputs = std::map<std::string, PluginValues>;
    using Clock = std::function<Date()>;
    // Runs a task later on the owner's thread; may be called from any thread. Without
    // one, replies must come on the owner's thread and the run continues at once.
    using Executor = std::function<void(std::function<void()>)>;

    // Answers one action step exactly once; later answers are ignored. Dropping it
    // unanswered leaves the run waiting, as an action that never ends would.
    class ActionReply {
    public:
        void succeed(PluginValues outputs) const;
        void fail(std::exception_ptr error) const;

    private:
        friend struct Core;
        ActionReply(std::shared_ptr<Core> core, std::uint64_t token)
            : core_(std::move(core)), token_(token) {}
        std::shared_ptr<Core> core_;
        std::uint64_t token_;
    };

    // Answers one review checkpoint exactly once: go on, or stop (normally with
    // WorkflowCancellation).
    class ReviewReply {
    public:
        void proceed() const;
        void fail(std::exception_ptr error) const;

    private:
        friend struct Core;
        ReviewReply(std::shared_ptr<Core> core, std::uint64_t token)
            : core_(std::move(core)), token_(token) {}
        std::shared_ptr<Core> core_;
        std::uint64_t token_;
    };

    using Execute = std::function<void(const WorkflowNode& node, PluginValues arguments, ActionReply reply)>;
    using Review = std::function<void(const WorkflowNode& node, ReviewReply reply)>;
    // Called once when the run has ended: no error when the walk reached its end,
    // otherwise the very error that stopped it (already written into the record).
    using Completion = std::function<void(std::exception_ptr error)>;
    using Changed = std::function<void(const WorkflowTimeline& timeline)>;

    struct Options {
        bool simulate = false;
        StepOutputs fixtures; // sample outputs per action step, read only when simulating
    };

    // The record starts now, in phase "running". The runner keeps no reference to the
    // document.
    WorkflowExecution(Uuid id, const WorkflowDocument& document, Clock clock, Executor executor);
    ~WorkflowExecution(); // a run still waiting is abandoned: no callback is called again
    WorkflowExecution(const WorkflowExecution&) = delete;
    WorkflowExecution& operator=(const WorkflowExecution&) = delete;

    // Called with a copy of the whole record after every change, on the owner's thread.
    void setChanged(Changed changed);

    // Starts the run; returns at once. `catalog` is used only for validation; `event`
    // becomes the start step's outputs. A runner serves one run.
    void run(const WorkflowDocument& document, const std::vector<PluginCatalogEntry>& catalog,
             PluginValues event, Options options, Execute execute, Review review, Completion completion);

    // Mirrors the live state of the current step (from the owner's executor while an
    // action runs). Only live phases on a live step are taken; never fails.
    void report(const std::string& phase, const std::optional<std::string>& detail,
                std::optional<double> progress);

    // Asks the run to stop at its next stop check; a live step shows it at once.
    void cancel();

    [[nodiscard]] const WorkflowTimeline& timeline() const;
    [[nodiscard]] bool cancelled() const;
    // Output values of every action step that ran live, by node id.
    [[nodiscard]] const StepOutputs& results() const;

private:
    std::shared_ptr<Core> core_;
};

} // namespace zand
