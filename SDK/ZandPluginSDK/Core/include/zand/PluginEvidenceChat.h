#pragma once

// The answering action with context: the evidence question together with up to four
// earlier exchanges of the same conversation, packed as one more text argument.

#include <string>
#include <utility>
#include <vector>

#include "zand/PluginEvidenceAnswer.h"

namespace zand {

struct PluginEvidenceExchange {
    static constexpr std::size_t maximumQuestionBytes = 1024;
    static constexpr std::size_t maximumAnswerBytes = 1400;

    std::string question;
    std::string answer;

    PluginEvidenceExchange() = default;
    PluginEvidenceExchange(std::string question, std::string answer)
        : question(std::move(question)), answer(std::move(answer)) {}

    friend bool operator==(const PluginEvidenceExchange&, const PluginEvidenceExchange&) = default;

    static PluginEvidenceExchange fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginEvidenceChatContract {
    static constexpr const char* id = "answer_evidence_chat";
    static constexpr std::size_t maximumExchanges = 4;
    static constexpr std::size_t maximumHistoryBytes = 2048;

    [[nodiscard]] static PluginRegisteredAction action();
    [[nodiscard]] static bool accepts(const PluginCatalogEntry& entry);
    // "Conversation context exceeds its limit."
    static void validate(const std::vector<PluginEvidenceExchange>& history);
    [[nodiscard]] static PluginValues values(const PluginEvidenceQuestion& question,
                                             const std::vector<PluginEvidenceExchange>& history);
    [[nodiscard]] static std::pair<PluginEvidenceQuestion, std::vector<PluginEvidenceExchange>>
    decode(const PluginValues& arguments);
};

} // namespace zand
