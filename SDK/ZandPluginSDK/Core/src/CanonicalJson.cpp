#include "zand/CanonicalJson.h"

namespace zand::json {

std::string writeCanonical(const Value& value) {
    // The compact writer already sorts members (nlohmann keeps object keys ordered) and
    // writes numbers and every other escape as the canonical form wants; only its
    // escaped solidus differs. Every backslash in its output starts an escape, so an
    // escape is either "\/" (undone here) or copied whole.
    const std::string compact = write(value);
    std::string out;
    out.reserve(compact.size());
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (c != '\\' || i + 1 == compact.size()) {
            out.push_back(c);
            continue;
        }
        const char next = compact[++i];
        if (next != '/')
            out.push_back('\\');
        out.push_back(next);
    }
    return out;
}

} // namespace zand::json
