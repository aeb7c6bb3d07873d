#pragma once

// The record of one run or simulation of a workflow, as the run view, the closed-notch
// wings and the run history read it. Phases are plain texts, not action-run phases:
// "running", "waitingReview" and "cancelling" are live, "completed", "simulated",
// "failed", "cancelled" and "interrupted" are final.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginRun.h"

namespace zand {

struct WorkflowDocument;

namespace workflow_phase {
inline constexpr const char* running = "running";
inline constexpr const char* waitingReview = "waitingReview";
inline constexpr const char* cancelling = "cancelling";
inline constexpr const char* completed = "completed";
inline constexpr const char* simulated = "simulated";
inline constexpr const char* failed = "failed";
inline constexpr const char* cancelled = "cancelled";
inline constexpr const char* interrupted = "interrupted";

[[nodiscard]] bool isLive(std::string_view phase);
} // namespace workflow_phase

struct WorkflowTimeline {
    struct Step {
        std::string node;
        std::string title;
        std::string phase;
        std::optional<Date> startedAt;
        std::optional<Date> endedAt;
        std::optional<std::string> detail;
        std::optional<double> progress;

        Step() = default;
        Step(std::string node, std::string title, std::string phase,
             std::optional<Date> startedAt = std::nullopt, std::optional<Date> endedAt = std::nullopt,
             std::optional<std::string> detail = std::nullopt, std::optional<double> progress = std::nullopt)
            : node(std::move(node)), title(std::move(title)), phase(std::move(phase)), startedAt(startedAt),
              endedAt(endedAt), detail(std::move(detail)), progress(progress) {}

        friend bool operator==(const Step&, const Step&) = default;

        static Step fromJson(const json::Value& v);
        [[nodiscard]] json::Value toJson() const;
    };

    Uuid id;
    Uuid workflowID;
    std::string title;
    std::string phase;
    Date date;
    std::vector<Step> steps;
    std::optional<Date> endedAt;
    std::optional<std::string> detail;

    WorkflowTimeline() = default;
    // A new live record of a run of `document` that starts at `now`.
    WorkflowTimeline(Uuid id, const WorkflowDocument& document, Date now);

    [[nodiscard]] bool isActive() const { return phase == workflow_phase::running; }
    [[nodiscard]] std::size_t completedSteps() const;
    // "Running · Send report", "Needs review · Check", "Completed · Morning".
    [[nodiscard]] std::string statusText() const;

    static WorkflowTimeline fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// What an action step's executor throws when the action run it invoked ended in a
// terminal phase other than succeeded.
class WorkflowActionFailure : public std::exception {
public:
    WorkflowActionFailure(PluginRunPhase phase, std::string message)
        : phase_(phase), message_(std::move(message)) {}

    [[nodiscard]] PluginRunPhase phase() const noexcept { return phase_; }
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    PluginRunPhase phase_;
    std::string message_;
};

} // namespace zand
