#pragma once

// The standard answering action: a question asked of a small set of numbered texts,
// answered in statements that cite the texts they rest on. The sources travel as up to
// eight pages of canonical JSON, each fitting one text argument.

#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginEvidenceSource {
    std::string id; // "s1" to "s99999"
    std::string label;
    std::string text;

    PluginEvidenceSource() = default;
    PluginEvidenceSource(std::string id, std::string label, std::string text)
        : id(std::move(id)), label(std::move(label)), text(std::move(text)) {}

    friend bool operator==(const PluginEvidenceSource&, const PluginEvidenceSource&) = default;

    static PluginEvidenceSource fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginEvidenceQuestion {
    static constexpr std::size_t maximumQuestionBytes = 1024;
    static constexpr std::size_t snapshotCharacters = 64;
    static constexpr std::size_t maximumSources = 48;
    static constexpr std::size_t maximumLabelBytes = 120;
    static constexpr std::size_t maximumSourceTextBytes = 1600;
    static constexpr std::size_t maximumPageBytes = 2048;
    static constexpr std::size_t maximumPages = 8;

    std::string question;
    std::string snapshot; // 64 hexadecimal digits
    std::vector<PluginEvidenceSource> sources;

    PluginEvidenceQuestion() = default;
    PluginEvidenceQuestion(std::string question, std::string snapshot,
                           std::vector<PluginEvidenceSource> sources)
        : question(std::move(question)), snapshot(std::move(snapshot)), sources(std::move(sources)) {}

    // Caller's side: checks the question and packs it as arguments. "Invalid evidence
    // question or source bounds.", "Evidence exceeds eight text pages." or the schema's.
    [[nodiscard]] PluginValues values() const;
    // Provider's side: "Evidence pages must be contiguous.", "Empty evidence page.", the
    // JSON reader's and schema's errors, then every rule of `values()`.
    [[nodiscard]] static PluginEvidenceQuestion fromValues(const PluginValues& arguments);

    // "sources_" and the page number.
    [[nodiscard]] static std::string pageKey(std::size_t page);

    friend bool operator==(const PluginEvidenceQuestion&, const PluginEvidenceQuestion&) = default;

    static PluginEvidenceQuestion fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginEvidenceStatement {
    static constexpr std::size_t maximumTextBytes = 650;
    static constexpr std::size_t maximumCitations = 4;

    std::string text;
    std::vector<std::string> citations;

    PluginEvidenceStatement() = default;
    PluginEvidenceStatement(std::string text, std::vector<std::string> citations)
        : text(std::move(text)), citations(std::move(citations)) {}

    friend bool operator==(const PluginEvidenceStatement&, const PluginEvidenceStatement&) = default;

    static PluginEvidenceStatement fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginEvidenceAnswer {
    static constexpr std::size_t maximumStatements = 5;
    static constexpr std::size_t maximumJsonBytes = 2048;

    std::string snapshot;
    std::string disposition; // "answered" or "insufficient"
    std::vector<PluginEvidenceStatement> statements;

    PluginEvidenceAnswer() = default;
    PluginEvidenceAnswer(std::string snapshot, std::string disposition,
                         std::vector<PluginEvidenceStatement> statements)
        : snapshot(std::move(snapshot)), disposition(std::move(disposition)),
          statements(std::move(statements)) {}

    // "The answer has missing, unknown or stale citations."
    void validate(const PluginEvidenceQuestion& question) const;

    friend bool operator==(const PluginEvidenceAnswer&, const PluginEvidenceAnswer&) = default;

    static PluginEvidenceAnswer fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginEvidenceAnswerContract {
    static constexpr const char* id = "answer_evidence";
    static constexpr double maximumTimeoutSeconds = 180;

    // Built afresh on every access.
    [[nodiscard]] static PluginRegisteredAction action();
    [[nodiscard]] static bool accepts(const PluginCatalogEntry& entry);
    [[nodiscard]] static std::string json(const json::Value& value);
    template <json::JsonRecord T> [[nodiscard]] static std::string json(const T& record) {
        return json(record.toJson());
    }
    template <json::JsonRecord T> [[nodiscard]] static std::string json(const std::vector<T>& records) {
        return json(json::encode(records));
    }
};

namespace detail {
// The catalog test both answering contracts share, on their own declaration.
[[nodiscard]] bool offersAnsweringAction(const PluginCatalogEntry& entry,
                                         const PluginRegisteredAction& declared);
} // namespace detail

} // namespace zand
