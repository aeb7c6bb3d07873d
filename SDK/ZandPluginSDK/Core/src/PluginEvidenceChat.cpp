/*
 * Extends the evidence question with earlier exchanges, sent as one extra string argument named
 * "history". The action, the argument packing and the matching of catalogue entries build on
 * PluginEvidenceAnswerContract and PluginEvidenceQuestion. values and decode are opposites, and
 * both apply the same limits to the history.
 */
#include "zand/PluginEvidenceChat.h"

#include "zand/CanonicalJson.h"
#include "zand/ModuleProblem.h"

namespace zand {

PluginEvidenceExchange PluginEvidenceExchange::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginEvidenceExchange(r.required<std::string>("question"), r.required<std::string>("answer"));
}

json::Value PluginEvidenceExchange::toJson() const {
    json::Value o = json::object();
    o["question"] = question;
    o["answer"] = answer;
    return o;
}

// Starts from the plain answer action, so changes to its pages, output or timeout carry over here.
// Only the id, the title and the required history field differ.
PluginRegisteredAction PluginEvidenceChatContract::action() {
    PluginRegisteredAction declared = PluginEvidenceAnswerContract::action();
    declared.id = id;
    declared.title = "Answer from supplied text and conversation with citations";
    declared.input.fields.emplace_back("history", PluginParameter::Kind::string, true);
    return declared;
}

bool PluginEvidenceChatContract::accepts(const PluginCatalogEntry& entry) {
    return detail::offersAnsweringAction(entry, action());
}

// An empty history passes, and so does an empty answer, but not an empty question. The JSON size
// is measured only if the count and the single sizes fit, so a history already over those limits
// is not written out.
void PluginEvidenceChatContract::validate(const std::vector<PluginEvidenceExchange>& history) {
    bool fits = history.size() <= maximumExchanges;
    for (const auto& exchange : history)
        fits = fits && !exchange.question.empty() &&
               exchange.question.size() <= PluginEvidenceExchange::maximumQuestionBytes &&
               exchange.answer.size() <= PluginEvidenceExchange::maximumAnswerBytes;
    if (!fits || PluginEvidenceAnswerContract::json(history).size() > maximumHistoryBytes)
        throw ModuleProblem("Conversation context exceeds its limit.");
}

PluginValues PluginEvidenceChatContract::values(const PluginEvidenceQuestion& question,
                                                const std::vector<PluginEvidenceExchange>& history) {
    validate(history);
    PluginValues arguments = question.values();
    arguments.insert_or_assign("history", PluginValue::string(PluginEvidenceAnswerContract::json(history)));
    // question.values() checked its arguments against the plain schema; this checks the full set,
    // history included, against the chat schema.
    action().input.validate(arguments);
    return arguments;
}

std::pair<PluginEvidenceQuestion, std::vector<PluginEvidenceExchange>>
PluginEvidenceChatContract::decode(const PluginValues& arguments) {
    action().input.validate(arguments);
    auto history =
        json::decodeDocument<std::vector<PluginEvidenceExchange>>(*arguments.at("history").stringValue());
    validate(history);
    // History is removed from a copy because fromValues checks against the plain answer schema,
    // which declares no such field.
    PluginValues rest = arguments;
    rest.erase("history");
    return {PluginEvidenceQuestion::fromValues(rest), std::move(history)};
}

} // namespace zand
