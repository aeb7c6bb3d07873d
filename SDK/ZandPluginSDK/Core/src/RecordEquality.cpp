#include "RecordEquality.h"

#include <map>

namespace zand::detail {

bool sameValue(const PluginValue& a, const PluginValue& b) {
    const auto* sa = a.stringValue();
    const auto* sb = b.stringValue();
    if (sa != nullptr && sb != nullptr)
        return text::canonicallyEqual(*sa, *sb);
    return a == b;
}

bool sameValues(const PluginValues& a, const PluginValues& b) {
    if (a.size() != b.size())
        return false;
    if (a == b)
        return true;
    std::map<std::string, const PluginValue*> canonicalB;
    for (const auto& [key, value] : b)
        canonicalB.emplace(text::canonicalForm(key), &value);
    if (canonicalB.size() != b.size())
        return false; // two keys of b are one key to the reader; a cannot match both
    for (const auto& [key, value] : a) {
        auto it = canonicalB.find(text::canonicalForm(key));
        if (it == canonicalB.end() || !sameValue(value, *it->second))
            return false;
    }
    return true;
}

} // namespace zand::detail
