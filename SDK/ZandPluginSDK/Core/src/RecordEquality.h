#pragma once

// Field-by-field equality of the library's records compares texts under canonical
// equivalence: a plugin that sends a precomposed letter in one snapshot and the
// decomposed form in the next has not changed anything the user can see.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "zand/PluginValue.h"
#include "zand/Text.h"

namespace zand::detail {

[[nodiscard]] inline bool sameText(const std::string& a, const std::string& b) {
    return text::canonicallyEqual(a, b);
}

[[nodiscard]] inline bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

[[nodiscard]] inline bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!text::canonicallyEqual(a[i], b[i]))
            return false;
    return true;
}

[[nodiscard]] bool sameValue(const PluginValue& a, const PluginValue& b);
// Same keys (under canonical equivalence) with equal values.
[[nodiscard]] bool sameValues(const PluginValues& a, const PluginValues& b);

template <class T> [[nodiscard]] bool sameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

// Collects texts and reports whether one was already there, under canonical
// equivalence. Identifiers are almost always ASCII, where the canonical form is the
// text itself, so this costs one hash per text.
class DistinctTexts {
public:
    // True when the text was new.
    bool insert(const std::string& text) { return seen_.insert(text::canonicalForm(text)).second; }

private:
    std::unordered_set<std::string> seen_;
};

} // namespace zand::detail
