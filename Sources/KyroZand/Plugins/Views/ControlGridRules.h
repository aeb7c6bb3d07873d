#pragma once

// The decisions of the control grid apart from its drawing: its groups, the cards
// that pass the group and the search, when a chosen group falls back to "All", and
// when a tile's confirmation stays open.

#include <optional>
#include <string>
#include <vector>

#include "zand/PluginCollectionRules.h"
#include "zand/PluginSnapshot.h"

namespace kyrozand::control_grid_rules {

inline constexpr const char* allGroups = "All";

// The cards' subtitles without empty ones, canonically equivalent texts once (the
// first one met stands for them), in code-point order: upper case before lower case.
[[nodiscard]] std::vector<std::string> groups(const std::vector<zand::PluginControlCard>& cards);

// The cards, in order, whose subtitle is the group (exactly) or any with "All", and
// whose title or subtitle contains the query as typed, letter case ignored in the
// user's locale. An empty query keeps every card.
[[nodiscard]] std::vector<const zand::PluginControlCard*>
filtered(const std::vector<zand::PluginControlCard>& cards, const std::string& group,
         const std::string& query, const zand::CollectionLocale& locale);

// The group after the list of groups changed: a chosen group no longer among them
// returns to "All"; an unchanged list or a group still offered keeps it.
[[nodiscard]] std::string groupAfterChange(const std::vector<std::string>& before,
                                           const std::vector<std::string>& after, const std::string& group);

// Whether the tile shows the confirmation of `reviewing`: the card still holds an
// equal action and it is enabled.
[[nodiscard]] bool showsConfirmation(const zand::PluginControlCard& card,
                                     const std::optional<zand::PluginAction>& reviewing);

// The action under review after the card's actions changed: kept only while an equal
// action is still among them.
[[nodiscard]] std::optional<zand::PluginAction>
reviewingAfterChange(const std::vector<zand::PluginAction>& actions,
                     std::optional<zand::PluginAction> reviewing);

} // namespace kyrozand::control_grid_rules
