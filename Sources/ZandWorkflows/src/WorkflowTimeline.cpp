/*
 * Holds the record of one workflow run: its phase, its steps and the text that describes its
 * state. A run starts from a document in the running phase, and the status text then follows its
 * last step while it runs. Both the run and its steps convert to JSON and back, with the two
 * directions sharing the same key names. Phases are plain strings and are not checked on reading.
 */
#include "zand/workflows/WorkflowTimeline.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace workflow_phase {
// Any other phase, an unknown one included, counts as not live, which makes the history writer
// save the run at once.
bool isLive(std::string_view phase) {
    return phase == running || phase == waitingReview || phase == cancelling;
}
} // namespace workflow_phase

namespace {

constexpr const char* kSeparator = " \u00B7 ";

// Every word with its first letter upper case and the rest lower case, as the
// platform's word capitalisation gives it ("waitingReview" reads "Waitingreview").
std::string capitalized(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // Without a word iterator the text is shown as it is, since a status line matters more than
    // its capitals.
    if (U_FAILURE(status))
        return text;
    u.toTitle(words.get(), icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace

WorkflowTimeline::WorkflowTimeline(Uuid id, const WorkflowDocument& document, Date now)
    : id(id), workflowID(document.id), title(document.title), phase(workflow_phase::running), date(now) {}

// A simulated step counts as done, so a dry run also advances the count. Steps in any other phase
// add nothing.
std::size_t WorkflowTimeline::completedSteps() const {
    std::size_t n = 0;
    for (const auto& s : steps)
        n += (s.phase == workflow_phase::completed || s.phase == workflow_phase::simulated) ? 1 : 0;
    return n;
}

// While the run itself is running, the last step decides the wording: a last step "Resize" in
// waitingReview gives "Needs review · Resize". With no steps yet, or in another run phase, the
// run's own phase and title are used, as in "Completed · Backup" for a phase "completed".
std::string WorkflowTimeline::statusText() const {
    if (phase == workflow_phase::running && !steps.empty()) {
        const Step& last = steps.back();
        if (last.phase == workflow_phase::waitingReview)
            return "Needs review" + std::string(kSeparator) + last.title;
        if (last.phase == workflow_phase::cancelling)
            return "Stopping" + std::string(kSeparator) + last.title;
        return "Running" + std::string(kSeparator) + last.title;
    }
    return capitalized(phase) + kSeparator + title;
}

WorkflowTimeline::Step WorkflowTimeline::Step::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    Step s;
    s.node = r.required<std::string>("node");
    s.title = r.required<std::string>("title");
    s.phase = r.required<std::string>("phase");
    s.startedAt = r.optional<Date>("startedAt");
    s.endedAt = r.optional<Date>("endedAt");
    s.detail = r.optional<std::string>("detail");
    s.progress = r.optional<double>("progress");
    return s;
}

// The four optional fields go through setOptional and are read back with optional(), so a key
// renamed here must be renamed in fromJson too.
json::Value WorkflowTimeline::Step::toJson() const {
    json::Value o = json::object();
    o["node"] = node;
    o["title"] = title;
    o["phase"] = phase;
    json::setOptional(o, "startedAt", startedAt);
    json::setOptional(o, "endedAt", endedAt);
    json::setOptional(o, "detail", detail);
    json::setOptional(o, "progress", progress);
    return o;
}

WorkflowTimeline WorkflowTimeline::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    WorkflowTimeline t;
    t.id = r.required<Uuid>("id");
    t.workflowID = r.required<Uuid>("workflowID");
    t.title = r.required<std::string>("title");
    t.phase = r.required<std::string>("phase");
    t.date = r.required<Date>("date");
    t.steps = r.required<std::vector<Step>>("steps");
    t.endedAt = r.optional<Date>("endedAt");
    t.detail = r.optional<std::string>("detail");
    return t;
}

// The ids are written as text, while the date and the steps go through the json encoder. Steps
// keep their order, which statusText() relies on to find the latest one.
json::Value WorkflowTimeline::toJson() const {
    json::Value o = json::object();
    o["id"] = id.text();
    o["workflowID"] = workflowID.text();
    o["title"] = title;
    o["phase"] = phase;
    o["date"] = json::encode(date);
    o["steps"] = json::encode(steps);
    json::setOptional(o, "endedAt", endedAt);
    json::setOptional(o, "detail", detail);
    return o;
}

} // namespace zand
