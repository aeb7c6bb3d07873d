/*
 * Holds the JSON forms, equality and validation of a plugin's collection: its items, its calendar
 * days and the collection that contains them. validate checks overall sizes first, then each item,
 * then the dates, which the calendar layout requires and the other layouts refuse. Each rule
 * throws its own problem, so the first broken one decides the message.
 */
#include "zand/PluginCollection.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "EnumField.h"
#include "RecordEquality.h"
#include "zand/DetailedProblem.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// Read in both directions, by layoutName when writing and by PluginCollection::fromJson when
// reading. A new layout needs a row here and a larger array size.
constexpr std::array<std::pair<PluginCollection::Layout, const char*>, 4> kLayouts{{
    {PluginCollection::Layout::calendar, "calendar"},
    {PluginCollection::Layout::inbox, "inbox"},
    {PluginCollection::Layout::tasks, "tasks"},
    {PluginCollection::Layout::files, "files"},
}};

using text::hasAtMostCharacters;

// The limits count characters, not bytes, and only the id and title must be non-empty. The id
// pattern and text limits are repeated in the message PluginCollection::validate throws, so change
// both together. A missing symbol or date is fine.
bool itemIsWellFormed(const PluginCollectionItem& item) {
    return identifiers::isKey(item.id) && !item.title.empty() && hasAtMostCharacters(item.title, 160) &&
           hasAtMostCharacters(item.subtitle, 200) && hasAtMostCharacters(item.detail, 500) &&
           hasAtMostCharacters(item.category, 80) &&
           (!item.symbol || hasAtMostCharacters(*item.symbol, 80)) &&
           (!item.date || std::isfinite(item.date->secondsSinceReference));
}

bool calendarIsWellFormed(const PluginCollection& c) {
    if (!c.selectedDate || !std::isfinite(c.selectedDate->secondsSinceReference))
        return false;
    if (!c.days)
        return false;
    const auto& days = *c.days;
    // Whole weeks only: 4, 5 or 6 rows of seven days.
    if (days.size() != 28 && days.size() != 35 && days.size() != 42)
        return false;
    detail::DistinctTexts ids;
    for (const auto& day : days)
        if (!ids.insert(day.action.id))
            return false;
    // Exact instants; a NaN equals nothing and is refused by the finiteness rule below.
    std::vector<double> instants;
    instants.reserve(days.size());
    // NaN has to stay out of the list because it breaks the ordering std::sort requires.
    for (const auto& day : days)
        if (!std::isnan(day.date.secondsSinceReference))
            instants.push_back(day.date.secondsSinceReference);
    // Sorting brings equal instants together, so comparing neighbours finds a repeat: 3, 1, 3
    // becomes 1, 3, 3. Two different times on one day count as distinct.
    std::sort(instants.begin(), instants.end());
    if (std::adjacent_find(instants.begin(), instants.end()) != instants.end())
        return false;
    // A single infinity passes the duplicate test above, so it is caught here along with NaN.
    return std::all_of(days.begin(), days.end(), [](const PluginCalendarDay& d) {
        return std::isfinite(d.date.secondsSinceReference);
    });
}

} // namespace

const char* layoutName(PluginCollection::Layout layout) {
    return json::enumName(layout, kLayouts);
}

// --- item -----------------------------------------------------------------------

bool operator==(const PluginCollectionItem& a, const PluginCollectionItem& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) &&
           detail::sameText(a.subtitle, b.subtitle) && detail::sameText(a.detail, b.detail) &&
           detail::sameText(a.category, b.category) && detail::sameText(a.symbol, b.symbol) &&
           a.date == b.date && a.unread == b.unread && a.completed == b.completed &&
           detail::sameOptional(a.action, b.action);
}

PluginCollectionItem PluginCollectionItem::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // The arguments follow the constructor's order, and several neighbours share a type, so a swap
    // would still compile. C++ leaves the order of evaluation open, so which of several bad keys
    // gets reported isn't fixed.
    return PluginCollectionItem(r.required<std::string>("id"), r.required<std::string>("title"),
                                r.required<std::string>("subtitle"), r.required<std::string>("detail"),
                                r.required<std::string>("category"), r.optional<std::string>("symbol"),
                                r.optional<Date>("date"), r.required<bool>("unread"),
                                r.required<bool>("completed"), r.optional<PluginAction>("action"));
}

json::Value PluginCollectionItem::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["title"] = title;
    out["subtitle"] = subtitle;
    out["detail"] = detail;
    out["category"] = category;
    json::setOptional(out, "symbol", symbol);
    json::setOptional(out, "date", date);
    out["unread"] = unread;
    out["completed"] = completed;
    json::setOptional(out, "action", action);
    return out;
}

// --- calendar day -----------------------------------------------------------------

bool operator==(const PluginCalendarDay& a, const PluginCalendarDay& b) {
    return a.date == b.date && a.action == b.action;
}

PluginCalendarDay PluginCalendarDay::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginCalendarDay(r.required<Date>("date"), r.required<PluginAction>("action"));
}

json::Value PluginCalendarDay::toJson() const {
    json::Value out = json::object();
    out["date"] = json::encode(date);
    out["action"] = action.toJson();
    return out;
}

// --- collection -----------------------------------------------------------------

void PluginCollection::validate() const {
    {
        bool ok = !title.empty() && text::hasAtMostCharacters(title, 100) &&
                  text::hasAtMostCharacters(subtitle, 300) && text::hasAtMostCharacters(emptyText, 500) &&
                  items.size() <= maximumItems;
        // Duplicate ids are looked for only once the item count is known to be within its limit,
        // which bounds the work on oversized input.
        if (ok) {
            detail::DistinctTexts ids;
            for (const auto& item : items)
                if (!ids.insert(item.id)) {
                    ok = false;
                    break;
                }
        }
        if (!ok || actions.size() > maximumActions)
            throw ModuleProblem("Invalid collection size.");
    }
    for (const auto& item : items)
        if (!itemIsWellFormed(item))
            throw DetailedProblem("Invalid collection item.",
                                "item \"" + text::prefixCharacters(item.id, 64) +
                                    "\": id must match ^[A-Za-z][A-Za-z0-9_]{0,63}$, title 1 to 160 characters, "
                                    "subtitle at most 200, detail at most 500, category at most 80");
    if (layout == Layout::calendar) {
        if (!calendarIsWellFormed(*this))
            throw DetailedProblem("Invalid calendar collection.",
                                "a calendar needs selectedDate and 28, 35 or 42 days, each a distinct date "
                                "with a distinct action id");
    } else if (days || selectedDate) {
        // Even one of the two fields is enough to refuse an inbox, tasks or files collection, and
        // an empty list of days counts as present.
        throw DetailedProblem("Dates require a calendar collection.",
                            std::string("selectedDate and days belong to the calendar layout, not ") +
                                layoutName(layout));
    }
}

// Returns copies in the order forEachDisplayAction visits them, so the list stays valid after the
// collection changes. collection_rules::collectionChanged compares two such lists.
std::vector<PluginAction> PluginCollection::displayActions() const {
    std::vector<PluginAction> out;
    forEachDisplayAction([&out](const PluginAction& a) { out.push_back(a); });
    return out;
}

bool operator==(const PluginCollection& a, const PluginCollection& b) {
    return a.layout == b.layout && detail::sameText(a.title, b.title) &&
           detail::sameText(a.subtitle, b.subtitle) && detail::sameText(a.emptyText, b.emptyText) &&
           a.items == b.items && a.selectedDate == b.selectedDate && a.days == b.days &&
           a.actions == b.actions;
}

PluginCollection PluginCollection::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // selectedDate and days are optional here because they depend on the layout; validate is where
    // the two are tied together.
    return PluginCollection(
        detail::requiredEnum(r, "layout", kLayouts), r.required<std::string>("title"),
        r.required<std::string>("subtitle"), r.required<std::string>("emptyText"),
        r.required<std::vector<PluginCollectionItem>>("items"), r.optional<Date>("selectedDate"),
        r.optional<std::vector<PluginCalendarDay>>("days"), r.required<std::vector<PluginAction>>("actions"));
}

json::Value PluginCollection::toJson() const {
    json::Value out = json::object();
    out["layout"] = layoutName(layout);
    out["title"] = title;
    out["subtitle"] = subtitle;
    out["emptyText"] = emptyText;
    out["items"] = json::encode(items);
    json::setOptional(out, "selectedDate", selectedDate);
    json::setOptional(out, "days", days);
    out["actions"] = json::encode(actions);
    return out;
}

} // namespace zand
