/*
 * Works out what a grid of control cards offers and shows, with functions that keep no state and
 * leave their arguments unchanged. The cards' subtitles become the list of groups, and a chosen
 * group and a query narrow the cards. Two further checks decide whether that group and an action
 * under review survive new data, so the caller holds both choices and passes them in.
 */
#include "Plugins/Views/ControlGridRules.h"

#include <algorithm>

#include "zand/Text.h"

namespace kyrozand::control_grid_rules {

std::vector<std::string> groups(const std::vector<zand::PluginControlCard>& cards) {
    // Canonical form decides sameness and order; the first text met is what shows.
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& card : cards) {
        if (card.subtitle.empty())
            continue;
        std::string key = zand::text::canonicalForm(card.subtitle);
        if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == key; }))
            found.emplace_back(std::move(key), card.subtitle);
    }
    // UTF-8 byte order is code-point order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> result;
    result.reserve(found.size());
    for (auto& f : found)
        result.push_back(std::move(f.second));
    return result;
}

// The pointers lead into `cards`, so they hold only until that vector is changed or destroyed.
std::vector<const zand::PluginControlCard*> filtered(const std::vector<zand::PluginControlCard>& cards,
                                                     const std::string& group, const std::string& query,
                                                     const zand::CollectionLocale& locale) {
    std::vector<const zand::PluginControlCard*> result;
    for (const auto& card : cards) {
        if (group != allGroups && card.subtitle != group)
            continue;
        if (!query.empty() && !locale.contains(card.title, query) && !locale.contains(card.subtitle, query))
            continue;
        result.push_back(&card);
    }
    return result;
}

// An unchanged list keeps even a group that is not in it, because the search is skipped.
std::string groupAfterChange(const std::vector<std::string>& before, const std::vector<std::string>& after,
                             const std::string& group) {
    if (before == after || group == allGroups)
        return group;
    return std::find(after.begin(), after.end(), group) != after.end() ? group : allGroups;
}

bool showsConfirmation(const zand::PluginControlCard& card,
                       const std::optional<zand::PluginAction>& reviewing) {
    // The action is matched with ==, not looked up by its id.
    return reviewing && reviewing->enabled &&
           std::find(card.actions.begin(), card.actions.end(), *reviewing) != card.actions.end();
}

std::optional<zand::PluginAction> reviewingAfterChange(const std::vector<zand::PluginAction>& actions,
                                                       std::optional<zand::PluginAction> reviewing) {
    // `enabled` is not looked at here, unlike in showsConfirmation.
    if (reviewing && std::find(actions.begin(), actions.end(), *reviewing) == actions.end())
        return std::nullopt;
    return reviewing;
}

} // namespace kyrozand::control_grid_rules
