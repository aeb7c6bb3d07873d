/*
 * Runs one workflow document step by step, keeps a timeline of it and tells the owner about
 * changes through callbacks. A run begins in start, and walk then loops over the steps: work
 * performs one, completeStep closes it and picks the next. Outside simulation, action and review
 * steps leave the loop and hand out a reply with a token; the answer comes back through answer and
 * resume, which takes up the walk again. Errors caught in start or resume go to end, which sets
 * the final phase and calls the completion. Core holds the state without a lock, so the executor
 * must bring replies to the owner's thread.
 */
#include "zand/workflows/WorkflowExecution.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

constexpr std::size_t kDetailCharacters = 300;
constexpr const char* kStoppingDetail = "Stopping; completed actions are not undone.";

std::string cut(std::string_view text) {
    return text::prefixCharacters(text, kDetailCharacters);
}

} // namespace

// The run's state lives here rather than in the handle, so that replies arriving after
// the owner dropped the runner find it and do nothing.
struct WorkflowExecution::Core : std::enable_shared_from_this<Core> {
    // Moves only forward. Nothing sets it back to idle, which is why a runner serves a single run.
    enum class Stage { idle, running, ended };

    Clock clock;
    Executor executor;
    WorkflowTimeline timeline;
    Changed changed;
    // Only a flag that stopCheck looks at; a callback already pending is not withdrawn by it.
    bool cancelled = false;
    // What real actions returned. The separate outputs map also holds the start event and
    // simulated samples, and is the one bindings read.
    StepOutputs results;

    // Set when the owner dropped the runner: nothing is called any more.
    bool detached = false;
    Stage stage = Stage::idle;

    // One run.
    WorkflowDocument document;
    bool simulate = false;
    StepOutputs fixtures;
    Execute execute;
    Review review;
    Completion completion;
    StepOutputs outputs;
    // Id of the step the walk stands on; resume finds the step again by it after the walk has
    // returned.
    std::string current;
    // Identifies the callback the run waits for; a reply carrying another token (a
    // second answer, or one that arrives after the run ended) is ignored.
    std::uint64_t awaiting = 0;
    // Starts at 1 because 0 in awaiting means that no reply is expected.
    std::uint64_t nextToken = 1;

    // Calls `changed` with a copy; false when the owner dropped the runner meanwhile.
    // Every callback is called through a copy of itself: the owner may drop the runner
    // from inside it, which clears the member while the call is still running.
    bool notify() {
        if (detached)
            return false;
        if (const Changed call = changed) {
            // The callback may call back into report, which changes the steps, so it gets a
            // snapshot that stays still while it reads.
            const WorkflowTimeline copy = timeline;
            call(copy);
        }
        return !detached;
    }

    // Called around each notification and before a step is entered, so a cancel made from inside a
    // callback takes effect before more work starts.
    void stopCheck() const {
        if (cancelled)
            throw WorkflowCancellation();
    }

    // The reference points into document, which stays unchanged after run has set it, so it holds
    // for the whole walk.
    const WorkflowNode& node(const std::string& id) const {
        for (const auto& n : document.nodes)
            if (n.id == id)
                return n;
        // Validation makes every connection lead to an existing step.
        throw ModuleProblem("A connection has an invalid target.");
    }

    void start(const std::vector<PluginCatalogEntry>& catalog, const PluginValues& event) {
        // Keeps Core alive until this returns. A callback may destroy the runner, and without this
        // its pointer could be the last one.
        auto self = shared_from_this();
        try {
            // Must come first: the code below uses the start node, and work uses the action, test
            // and comparison, without null checks. An error here ends the run with no steps in the
            // timeline.
            document.validate(catalog);
            const WorkflowNode* startNode = nullptr;
            for (const auto& n : document.nodes)
                if (n.data.isStart()) {
                    startNode = &n;
                    break;
                }
            // Only an event start checks the payload against its channel; a manual start takes it
            // as given.
            if (startNode->data.kind == WorkflowNode::Kind::event)
                startNode->data.channel->schema.validate(event);
            // Stored like a step's output, so a binding whose source is the start node's id can
            // read the event's fields.
            outputs[startNode->id] = event;
            current = startNode->id;
            walk();
        } catch (...) {
            end(std::current_exception());
        }
    }

    // Enters steps until one must wait for a callback or the run ends. Throws what
    // stops the run.
    void walk() {
        for (;;) {
            const WorkflowNode& n = node(current);
            stopCheck();
            WorkflowTimeline::Step step;
            step.node = n.id;
            step.title = n.data.title;
            step.phase = workflow_phase::running;
            step.startedAt = clock();
            // Added before the work begins, so that if the work throws, end finds a live last step
            // to mark with the failure.
            timeline.steps.push_back(std::move(step));
            if (!notify())
                return;
            stopCheck();
            std::optional<std::string> branch = work(n);
            if (!branch)
                return; // waiting for a callback; its reply continues the walk
            if (!completeStep(n, *branch))
                return;
        }
    }

    // The step's work; the branch to follow, or none while a callback is pending.
    std::optional<std::string> work(const WorkflowNode& n) {
        // The returned texts must equal the handles of the edges, since completeStep passes them
        // to WorkflowDocument::next.
        switch (n.data.kind) {
        case WorkflowNode::Kind::manual:
        case WorkflowNode::Kind::event:
            return "next";
        case WorkflowNode::Kind::condition: {
            // With a resolved value of 12, "greater" and an expected 10, the branch is "yes". The
            // text "12" in its place makes matches throw, which fails the run instead of choosing
            // "no".
            const PluginValue left = n.data.test->resolve(outputs);
            return WorkflowDocument::matches(left, *n.data.comparison, *n.data.expected) ? "yes" : "no";
        }
        case WorkflowNode::Kind::action: {
            PluginValues arguments;
            // A binding that cannot be resolved throws here, so the action is not called with part
            // of its arguments. The checks come before the simulation branch and so apply to
            // simulated runs too.
            for (const auto& [name, binding] : n.data.arguments)
                arguments.emplace(name, binding.resolve(outputs));
            n.data.action->input.validate(arguments);
            if (simulate) {
                PluginValues sample;
                if (auto f = fixtures.find(n.id); f != fixtures.end())
                    sample = f->second;
                // An action without output fields needs no fixture. Otherwise the sample, empty
                // when there is no fixture for this node, must pass the output schema.
                if (!n.data.action->output.fields.empty()) {
                    try {
                        n.data.action->output.validate(sample);
                    } catch (const ModuleProblem&) {
                        throw ModuleProblem("Simulation needs sample outputs for " + n.data.title +
                                            "; no action was run.");
                    }
                }
                outputs[n.id] = std::move(sample);
                return "next";
            }
            // The token must be set before the call: without an executor, a reply given inside the
            // call runs resume at once, and the rest of the workflow may finish before the call
            // returns. Nothing after the call may therefore rely on the run's state.
            const std::uint64_t token = awaiting = nextToken++;
            if (const Execute call = execute)
                call(n, std::move(arguments), ActionReply(shared_from_this(), token));
            return std::nullopt;
        }
        case WorkflowNode::Kind::review: {
            if (simulate)
                return "next";
            // This notifies the owner, who may drop the runner in response; hence the check before
            // a reply is handed out.
            report(workflow_phase::waitingReview, "Continue when you are ready.", std::nullopt);
            if (detached)
                return std::nullopt;
            const std::uint64_t token = awaiting = nextToken++;
            if (const Review call = review)
                call(n, ReviewReply(shared_from_this(), token));
            return std::nullopt;
        }
        }
        return "next";
    }

    // Completes the current step and moves on; false when the walk must not go on here
    // (the run ended or the owner is gone).
    bool completeStep(const WorkflowNode& n, const std::string& branch) {
        // The last timeline entry belongs to n, because walk alone adds entries and enters no
        // further step before this one is closed.
        WorkflowTimeline::Step& step = timeline.steps.back();
        step.phase = simulate ? workflow_phase::simulated : workflow_phase::completed;
        step.endedAt = clock();
        if (n.data.kind == WorkflowNode::Kind::review)
            step.detail = simulate ? "Review simulated" : "Review accepted";
        if (!notify())
            return false;
        // Comes after the step is marked, so a cancel that arrived during an action still leaves
        // that action shown as completed.
        stopCheck();
        auto following = document.next(n.id, branch);
        // A branch without an edge is a normal end. A condition with only a "yes" edge completes
        // the run when the answer is "no".
        if (!following) {
            end(nullptr);
            return false;
        }
        current = *following;
        return true;
    }

    // Continues after a callback answered, on the owner's thread.
    void resume(std::uint64_t token, std::exception_ptr error, std::optional<PluginValues> outputsOfAction) {
        // If token 1 is answered twice, the first answer clears awaiting or a later step replaces
        // it with 2, so the second no longer matches.
        if (detached || stage != Stage::running || token != awaiting)
            return;
        awaiting = 0;
        auto self = shared_from_this();
        try {
            if (error)
                std::rethrow_exception(error);
            const WorkflowNode& n = node(current);
            if (outputsOfAction) {
                // Checked before storing, so later bindings never read values the schema refused.
                // A review reply carries no values and skips this part.
                n.data.action->output.validate(*outputsOfAction);
                // The copy must come before the move on the next line, which empties the source.
                results[n.id] = *outputsOfAction;
                outputs[n.id] = std::move(*outputsOfAction);
            }
            if (completeStep(n, "next"))
                walk();
        } catch (...) {
            end(std::current_exception());
        }
    }

    void answer(std::uint64_t token, std::exception_ptr error, std::optional<PluginValues> values) {
        if (!executor) {
            resume(token, error, std::move(values));
            return;
        }
        // A queued task does not keep Core alive; if the runner and its replies are gone by then,
        // it does nothing.
        std::weak_ptr<Core> weak = weak_from_this();
        executor([weak, token, error, values = std::move(values)]() mutable {
            if (auto core = weak.lock())
                core->resume(token, error, std::move(values));
        });
    }

    void end(std::exception_ptr error) {
        // A completion that throws after a normal end is caught in start or resume, which call end
        // again; this check stops a second ending.
        if (stage == Stage::ended || detached)
            return;
        // Set before the callbacks below, so replies given from inside them are ignored.
        stage = Stage::ended;
        awaiting = 0;
        const Date now = clock();
        if (!error) {
            timeline.phase = simulate ? workflow_phase::simulated : workflow_phase::completed;
            timeline.endedAt = now;
        } else {
            // Errors count as failed unless a handler below says otherwise. Handlers are tried in
            // order, so the general one has to stay behind the specific ones.
            std::string phase = workflow_phase::failed;
            std::string detail;
            try {
                std::rethrow_exception(error);
            } catch (const WorkflowCancellation&) {
                phase = workflow_phase::cancelled;
                detail = WorkflowCancellation().what();
            } catch (const WorkflowActionFailure& failure) {
                if (failure.phase() == PluginRunPhase::cancelled)
                    phase = workflow_phase::cancelled;
                else if (failure.phase() == PluginRunPhase::interrupted)
                    phase = workflow_phase::interrupted;
                detail = cut(failure.message());
            } catch (const std::exception& e) {
                detail = cut(e.what());
            } catch (...) {
                detail = "The workflow stopped on an unexpected error.";
            }
            timeline.phase = phase;
            timeline.endedAt = now;
            timeline.detail = detail;
            // Only a step still under way takes over the final phase; a finished one keeps its
            // own. The list is empty when validation failed.
            if (!timeline.steps.empty() && workflow_phase::isLive(timeline.steps.back().phase)) {
                auto& last = timeline.steps.back();
                last.phase = phase;
                last.endedAt = now;
                last.detail = detail;
            }
        }
        if (!notify())
            return;
        // The callbacks are not needed any more; drop what they hold.
        execute = nullptr;
        review = nullptr;
        // Moved to a local first, since the completion may destroy the runner, which clears the
        // member. It receives a null error after a normal end and runs after the last timeline
        // notification.
        Completion done = std::move(completion);
        completion = nullptr;
        if (done)
            done(error);
    }

    void report(const std::string& phase, const std::optional<std::string>& detail,
                std::optional<double> progress) {
        // Reports that come before the first step, after the run or for a finished step are
        // dropped. A report cannot finish a step either, because the new phase must itself be
        // live.
        if (timeline.phase != workflow_phase::running || timeline.steps.empty() ||
            !workflow_phase::isLive(timeline.steps.back().phase) || !workflow_phase::isLive(phase))
            return;
        WorkflowTimeline::Step step = timeline.steps.back();
        // After a cancel, later progress reports keep showing cancelling and do not bring back the
        // running phase.
        step.phase = cancelled ? workflow_phase::cancelling : phase;
        step.detail = detail ? std::optional<std::string>(cut(*detail)) : std::nullopt;
        // 1.7 becomes 1.0 and -0.2 becomes 0.0, while NaN and infinity count as no progress.
        if (progress && std::isfinite(*progress))
            step.progress = std::clamp(*progress, 0.0, 1.0);
        else
            step.progress = std::nullopt;
        // The changes are made on a copy so that a report that alters nothing causes no
        // notification.
        if (step == timeline.steps.back())
            return;
        timeline.steps.back() = std::move(step);
        notify();
    }
};

void WorkflowExecution::ActionReply::succeed(PluginValues outputs) const {
    if (core_)
        core_->answer(token_, nullptr, std::move(outputs));
}

void WorkflowExecution::ActionReply::fail(std::exception_ptr error) const {
    // A null error would look like success to resume, so it is turned into a cancellation.
    if (core_)
        core_->answer(token_, error ? error : std::make_exception_ptr(WorkflowCancellation()), std::nullopt);
}

void WorkflowExecution::ReviewReply::proceed() const {
    if (core_)
        core_->answer(token_, nullptr, std::nullopt);
}

void WorkflowExecution::ReviewReply::fail(std::exception_ptr error) const {
    if (core_)
        core_->answer(token_, error ? error : std::make_exception_ptr(WorkflowCancellation()), std::nullopt);
}

WorkflowExecution::WorkflowExecution(Uuid id, const WorkflowDocument& document, Clock clock,
                                     Executor executor)
    : core_(std::make_shared<Core>()) {
    core_->clock = clock ? std::move(clock) : Clock(&Date::now);
    core_->executor = std::move(executor);
    // Needs the clock, so the fallback above has to be in place first.
    core_->timeline = WorkflowTimeline(id, document, core_->clock());
}

WorkflowExecution::~WorkflowExecution() {
    // Core can outlive the runner through replies still held by others. The flag makes them
    // harmless, and clearing the callbacks releases what they captured.
    core_->detached = true;
    core_->changed = nullptr;
    core_->execute = nullptr;
    core_->review = nullptr;
    core_->completion = nullptr;
}

void WorkflowExecution::setChanged(Changed changed) {
    core_->changed = std::move(changed);
}

void WorkflowExecution::run(const WorkflowDocument& document, const std::vector<PluginCatalogEntry>& catalog,
                            PluginValues event, Options options, Execute execute, Review review,
                            Completion completion) {
    // The refusal goes to the new caller's completion; the earlier run and its callbacks stay
    // untouched.
    if (core_->stage != Core::Stage::idle) {
        if (completion)
            completion(std::make_exception_ptr(std::logic_error("A workflow runner serves one run.")));
        return;
    }
    Core& c = *core_;
    c.stage = Core::Stage::running;
    c.document = document;
    c.simulate = options.simulate;
    c.fixtures = std::move(options.fixtures);
    c.execute = std::move(execute);
    c.review = std::move(review);
    c.completion = std::move(completion);
    // May carry out the whole run, including the completion, before returning, and the owner may
    // delete this object meanwhile. Nothing may use members after it.
    c.start(catalog, event);
}

void WorkflowExecution::report(const std::string& phase, const std::optional<std::string>& detail,
                               std::optional<double> progress) {
    core_->report(phase, detail, progress);
}

// Does not end the run by itself: a pending action or review must still answer before the run
// stops. If called before run, a valid document ends as cancelled before its first step.
void WorkflowExecution::cancel() {
    core_->cancelled = true;
    core_->report(workflow_phase::cancelling, std::string(kStoppingDetail), std::nullopt);
}

// Refers to the live state, which changes as the run goes on and is valid only while the runner
// exists; copy it to keep it.
const WorkflowTimeline& WorkflowExecution::timeline() const {
    return core_->timeline;
}
bool WorkflowExecution::cancelled() const {
    return core_->cancelled;
}
const WorkflowExecution::StepOutputs& WorkflowExecution::results() const {
    return core_->results;
}

} // namespace zand
