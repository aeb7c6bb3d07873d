/*
 * Packs a question with its source texts into the string arguments of a registered action, unpacks
 * them again, and checks that an answer cites only those sources. PluginEvidenceQuestion::values
 * splits the sources over numbered page arguments and fromValues reverses it; both check the
 * arguments against the schema built by PluginEvidenceAnswerContract::action. The answer's
 * validate needs the question it replies to, because snapshot and citations are compared with it.
 * Sizes are measured on canonical JSON, the same form in which the pages are sent.
 */
#include "zand/PluginEvidenceAnswer.h"

#include <set>

#include <unicode/utf8.h>

#include "ContractText.h"
#include "zand/CanonicalJson.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

const char* const kQuestionBounds = "Invalid evidence question or source bounds.";
const char* const kStaleCitations = "The answer has missing, unknown or stale citations.";

// Accepts the ASCII hexadecimal digits and their fullwidth forms, U+FF10 to U+FF19, U+FF21 to
// U+FF26 and U+FF41 to U+FF46.
bool isHexScalar(UChar32 c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// 64 characters, each a hexadecimal digit. A digit followed by a combining mark would
// be one character of two scalars, and the mark is no digit, so counting scalars that
// are all digits gives the same answer.
bool isSnapshot(std::string_view s) {
    int32_t i = 0;
    std::size_t count = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past one code point and sets c to a negative value on malformed UTF-8,
        // which isHexScalar then rejects. Counting code points rather than bytes matters because a
        // fullwidth digit takes three bytes.
        U8_NEXT(s.data(), i, length, c);
        if (!isHexScalar(c))
            return false;
        ++count;
    }
    return count == PluginEvidenceQuestion::snapshotCharacters;
}

// "^s[1-9][0-9]{0,4}$", with the end anchor's tolerance of one final line terminator.
bool isSourceId(std::string_view s) {
    std::size_t length = s.size();
    text::endsWithOneLineTerminator(s, length);
    s = s.substr(0, length);
    // The length limits allow one to five digits after the 's', so ids run from "s1" to "s99999".
    // "s0" and "s01" fail because the first digit can't be zero.
    if (s.size() < 2 || s.size() > 6 || s[0] != 's' || s[1] < '1' || s[1] > '9')
        return false;
    for (char c : s.substr(2))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Writes the sources from first up to but not including last as one JSON array.
std::string pageJson(const std::vector<PluginEvidenceSource>& sources, std::size_t first, std::size_t last) {
    json::Value page = json::array();
    for (std::size_t i = first; i < last; ++i)
        page.push_back(sources[i].toJson());
    return json::writeCanonical(page);
}

// Each pair is a field name and whether it is required; all fields are strings.
PluginValueSchema textSchema(std::vector<std::pair<std::string, bool>> fields) {
    std::vector<PluginParameter> parameters;
    for (auto& [name, required] : fields)
        parameters.emplace_back(std::move(name), PluginParameter::Kind::string, required);
    return PluginValueSchema(std::move(parameters));
}

} // namespace

// --- records ----------------------------------------------------------------------------

PluginEvidenceSource PluginEvidenceSource::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginEvidenceSource(r.required<std::string>("id"), r.required<std::string>("label"),
                                r.required<std::string>("text"));
}

json::Value PluginEvidenceSource::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["label"] = label;
    o["text"] = text;
    return o;
}

std::string PluginEvidenceQuestion::pageKey(std::size_t page) {
    return "sources_" + std::to_string(page);
}

// Checks the question, packs the sources into pages, and checks the finished arguments against the
// action's schema before returning them. Any failure throws, so no partly built arguments get out.
PluginValues PluginEvidenceQuestion::values() const {
    if (detail::isBlank(question) || question.size() > maximumQuestionBytes || !isSnapshot(snapshot) ||
        sources.empty() || sources.size() > maximumSources)
        throw ModuleProblem(kQuestionBounds);
    std::set<std::string> ids;
    // Ids are compared in canonical form, so two spellings that normalise to the same text count
    // as duplicates.
    for (const auto& source : sources)
        if (!ids.insert(text::canonicalForm(source.id)).second)
            throw ModuleProblem(kQuestionBounds);
    for (const auto& source : sources)
        if (!isSourceId(source.id) || source.label.size() > maximumLabelBytes || source.text.empty() ||
            source.text.size() > maximumSourceTextBytes)
            throw ModuleProblem(kQuestionBounds);

    // Greedy packing in order: each source joins the last page while the page's JSON
    // stays within 2,048 bytes, else starts a page of its own (measured later, by the
    // schema).
    std::vector<std::pair<std::size_t, std::size_t>> pages{{0, 0}};
    std::vector<std::string> pageTexts{""};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto& [first, last] = pages.back();
        std::string candidate = pageJson(sources, first, i + 1);
        if (candidate.size() <= maximumPageBytes) {
            last = i + 1;
            pageTexts.back() = std::move(candidate);
        } else {
            // Adding a page can move the vector's storage and leave first and last dangling, so
            // this branch uses only i.
            pages.emplace_back(i, i + 1);
            pageTexts.push_back(pageJson(sources, i, i + 1));
        }
    }
    // The second test catches a first source too big for a page: it went to a new page and left
    // the opening one as 0 to 0. Without it, an empty text would be sent as page 0.
    if (pages.size() > maximumPages || pages.front().second == pages.front().first)
        throw ModuleProblem("Evidence exceeds eight text pages.");

    PluginValues arguments{{"question", PluginValue::string(question)},
                           {"snapshot", PluginValue::string(snapshot)}};
    for (std::size_t p = 0; p < pageTexts.size(); ++p)
        arguments.emplace(pageKey(p), PluginValue::string(std::move(pageTexts[p])));
    PluginEvidenceAnswerContract::action().input.validate(arguments);
    return arguments;
}

// The schema check comes first because the lines after it dereference the question and snapshot
// without testing that they are there.
PluginEvidenceQuestion PluginEvidenceQuestion::fromValues(const PluginValues& arguments) {
    PluginEvidenceAnswerContract::action().input.validate(arguments);
    PluginEvidenceQuestion result(*arguments.at("question").stringValue(),
                                  *arguments.at("snapshot").stringValue(), {});
    // Pages must run from 0 without holes. If sources_0 and sources_2 are present but sources_1 is
    // not, gap is set at 1 and page 2 throws, so a lost page can't pass unnoticed.
    bool gap = false;
    for (std::size_t p = 0; p < maximumPages; ++p) {
        const auto found = arguments.find(pageKey(p));
        if (found == arguments.end()) {
            gap = true;
            continue;
        }
        if (gap)
            throw ModuleProblem("Evidence pages must be contiguous.");
        auto page = json::decodeDocument<std::vector<PluginEvidenceSource>>(*found->second.stringValue());
        if (page.empty())
            throw ModuleProblem("Empty evidence page.");
        for (auto& source : page)
            result.sources.push_back(std::move(source));
    }
    (void)result.values();
    return result;
}

PluginEvidenceQuestion PluginEvidenceQuestion::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginEvidenceQuestion(r.required<std::string>("question"), r.required<std::string>("snapshot"),
                                  r.required<std::vector<PluginEvidenceSource>>("sources"));
}

json::Value PluginEvidenceQuestion::toJson() const {
    json::Value o = json::object();
    o["question"] = question;
    o["snapshot"] = snapshot;
    o["sources"] = json::encode(sources);
    return o;
}

PluginEvidenceStatement PluginEvidenceStatement::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginEvidenceStatement(r.required<std::string>("text"),
                                   r.required<std::vector<std::string>>("citations"));
}

json::Value PluginEvidenceStatement::toJson() const {
    json::Value o = json::object();
    o["text"] = text;
    o["citations"] = json::encode(citations);
    return o;
}

// The snapshot must equal the question's exactly. "insufficient" goes with no statements and
// "answered" with at least one, and no other disposition is accepted. The question itself is not
// checked here.
void PluginEvidenceAnswer::validate(const PluginEvidenceQuestion& question) const {
    if (snapshot != question.snapshot || (disposition != "answered" && disposition != "insufficient"))
        throw ModuleProblem(kStaleCitations);
    if (disposition == "insufficient" && !statements.empty())
        throw ModuleProblem(kStaleCitations);
    if (disposition == "answered") {
        if (statements.empty() || statements.size() > maximumStatements)
            throw ModuleProblem(kStaleCitations);
        for (const auto& statement : statements) {
            if (detail::isBlank(statement.text) ||
                statement.text.size() > PluginEvidenceStatement::maximumTextBytes ||
                statement.citations.empty() ||
                statement.citations.size() > PluginEvidenceStatement::maximumCitations)
                throw ModuleProblem(kStaleCitations);
            // The set is new for each statement: a source may be cited by several statements but
            // only once within each.
            std::set<std::string> seen;
            for (const auto& citation : statement.citations) {
                if (!seen.insert(text::canonicalForm(citation)).second)
                    throw ModuleProblem(kStaleCitations);
                bool known = false;
                // A citation must match the id of one of the question's sources, so an answer
                // can't refer to a text that was not supplied.
                for (const auto& source : question.sources)
                    known = known || text::canonicallyEqual(source.id, citation);
                if (!known)
                    throw ModuleProblem(kStaleCitations);
            }
        }
    }
    // The separate limits on statements and citations don't replace a limit on the whole, so the
    // answer's complete JSON is measured last.
    if (PluginEvidenceAnswerContract::json(*this).size() > maximumJsonBytes)
        throw ModuleProblem(kStaleCitations);
}

PluginEvidenceAnswer PluginEvidenceAnswer::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginEvidenceAnswer(r.required<std::string>("snapshot"), r.required<std::string>("disposition"),
                                r.required<std::vector<PluginEvidenceStatement>>("statements"));
}

json::Value PluginEvidenceAnswer::toJson() const {
    json::Value o = json::object();
    o["snapshot"] = snapshot;
    o["disposition"] = disposition;
    o["statements"] = json::encode(statements);
    return o;
}

// --- contract ---------------------------------------------------------------------------

PluginRegisteredAction PluginEvidenceAnswerContract::action() {
    std::vector<std::pair<std::string, bool>> input{{"question", true}, {"snapshot", true}};
    for (std::size_t p = 0; p < PluginEvidenceQuestion::maximumPages; ++p)
        input.emplace_back(PluginEvidenceQuestion::pageKey(p), p == 0);
    return PluginRegisteredAction(id, "Answer from supplied text with citations",
                                  textSchema(std::move(input)), textSchema({{"answer", true}}),
                                  PluginRegisteredAction::Effect::readOnly, true, maximumTimeoutSeconds);
}

// The id and both schemas must be equal to the declared ones, and the action must be read-only and
// cancellable. The timeout may be shorter than declared but not longer, and the title is not
// compared. An entry without an action is refused.
bool detail::offersAnsweringAction(const PluginCatalogEntry& entry, const PluginRegisteredAction& declared) {
    if (!entry.action)
        return false;
    const auto& offered = *entry.action;
    return offered.id == declared.id && offered.effect == PluginRegisteredAction::Effect::readOnly &&
           offered.cancellable && offered.input == declared.input && offered.output == declared.output &&
           offered.timeoutSeconds <= declared.timeoutSeconds;
}

bool PluginEvidenceAnswerContract::accepts(const PluginCatalogEntry& entry) {
    return detail::offersAnsweringAction(entry, action());
}

std::string PluginEvidenceAnswerContract::json(const json::Value& value) {
    return json::writeCanonical(value);
}

} // namespace zand
