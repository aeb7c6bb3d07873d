/*
 * Cuts one page out of a list of rows: reads the offset, adds rows while both the count and the
 * encoded size allow, and returns the encoding with the offset to ask for next.
 */
#include "Workspace/WorkspaceContextPage.h"

#include <cmath>
#include <optional>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand::WorkspaceContextPage {

namespace json = zand::json;

namespace {

std::size_t offsetFrom(const zand::PluginValues& values) {
    const auto it = values.find("offset");
    if (it == values.end())
        return 0;
    const std::optional<double> number = it->second.numberValue();
    // Infinity, NaN, fractions and negatives are refused before the cast, which is undefined for
    // values out of range; 2.5 throws, 10000 passes.
    if (!number || !std::isfinite(*number) || std::floor(*number) != *number || *number < 0 ||
        *number > maximumOffset)
        throw zand::ModuleProblem("Use a whole-number page offset.");
    return static_cast<std::size_t>(*number);
}

json::Value cut(const Row& row) {
    json::Value object = json::object();
    for (const auto& [key, value] : row)
        object[key] = zand::text::prefixCharacters(value, maximumValueCharacters);
    return object;
}

} // namespace

zand::PluginValues make(const std::vector<Row>& rows, const zand::PluginValues& values, zand::Date now) {
    const std::size_t offset = offsetFrom(values);
    json::Value page = json::array();
    std::string encoded = "[]";
    std::size_t taken = 0;
    for (std::size_t index = offset; index < rows.size() && taken < maximumRows; ++index) {
        // The row is tried on a copy and the whole array is encoded again, so brackets, commas and
        // escapes count towards the limit and `encoded` stays the last text that fitted.
        json::Value candidate = page;
        candidate.push_back(cut(rows[index]));
        std::string encoding = json::write(candidate);
        if (encoding.size() > maximumItemsBytes) {
            if (taken == 0)
                throw zand::ModuleProblem("This workspace item is too large to return.");
            break;
        }
        page = std::move(candidate);
        encoded = std::move(encoding);
        ++taken;
    }
    // With 20 rows, offset 16 takes 4 if they fit; next is then 20, reported as -1 for no further
    // page. An offset past the end gives "[]" and -1.
    const std::size_t next = offset + taken;
    return zand::PluginValues{
        {"items", zand::PluginValue::string(encoded)},
        {"next", zand::PluginValue::number(next < rows.size() ? static_cast<double>(next) : -1.0)},
        {"total", zand::PluginValue::number(static_cast<double>(rows.size()))},
        {"observed_at", zand::PluginValue::string(now.iso8601())},
    };
}

} // namespace kyrozand::WorkspaceContextPage
