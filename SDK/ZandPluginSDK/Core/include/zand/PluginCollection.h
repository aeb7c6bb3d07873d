#pragma once

// A list that a plugin shows in one dashboard panel (an inbox, tasks, files, or the
// days of a month with their items). The plugin sends only data; the host draws it
// with the standard collection renderer.

#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginDisplayAction.h"

namespace zand {

struct PluginCollectionItem {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string detail;
    std::string category;
    std::optional<std::string> symbol;
    std::optional<Date> date;
    bool unread = false;
    bool completed = false;
    std::optional<PluginAction> action;

    PluginCollectionItem() = default;
    PluginCollectionItem(std::string id, std::string title, std::string subtitle, std::string detail,
                         std::string category, std::optional<std::string> symbol, std::optional<Date> date,
                         bool unread, bool completed, std::optional<PluginAction> action)
        : id(std::move(id)), title(std::move(title)), subtitle(std::move(subtitle)),
          detail(std::move(detail)), category(std::move(category)), symbol(std::move(symbol)), date(date),
          unread(unread), completed(completed), action(std::move(action)) {}

    friend bool operator==(const PluginCollectionItem& a, const PluginCollectionItem& b);

    static PluginCollectionItem fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginCalendarDay {
    Date date;
    PluginAction action;

    PluginCalendarDay() = default;
    PluginCalendarDay(Date date, PluginAction action) : date(date), action(std::move(action)) {}

    // A day is known by the action it runs.
    [[nodiscard]] const std::string& id() const { return action.id; }

    friend bool operator==(const PluginCalendarDay& a, const PluginCalendarDay& b);

    static PluginCalendarDay fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// JSON `layout` is spelled "inbox", "tasks", "files" or "calendar". A calendar
// carries `selectedDate` and exactly 28, 35 or 42 `days` (distinct dates, distinct action
// ids); the other layouts carry neither. Item ids are keys (`identifiers::isKey`).
struct PluginCollection {
    enum class Layout { calendar, inbox, tasks, files };

    static constexpr std::size_t maximumItems = 96;
    static constexpr std::size_t maximumActions = 4;

    Layout layout = Layout::inbox;
    std::string title;
    std::string subtitle;
    std::string emptyText;
    std::vector<PluginCollectionItem> items;
    std::optional<Date> selectedDate;                   // calendar layout only
    std::optional<std::vector<PluginCalendarDay>> days; // calendar layout only
    std::vector<PluginAction> actions;

    PluginCollection() = default;
    PluginCollection(Layout layout, std::string title, std::string subtitle, std::string emptyText,
                     std::vector<PluginCollectionItem> items, std::optional<Date> selectedDate,
                     std::optional<std::vector<PluginCalendarDay>> days, std::vector<PluginAction> actions)
        : layout(layout), title(std::move(title)), subtitle(std::move(subtitle)),
          emptyText(std::move(emptyText)), items(std::move(items)), selectedDate(selectedDate),
          days(std::move(days)), actions(std::move(actions)) {}

    // "Invalid collection size.", "Invalid collection item.", "Invalid calendar
    // collection." or "Dates require a calendar collection."; changes nothing.
    void validate() const;

    // The collection's own actions, then the items' actions in item order, then the
    // days' actions; nothing removed, repeats kept.
    [[nodiscard]] std::vector<PluginAction> displayActions() const;
    // The same actions in the same order, each handed to `f` without a copy.
    template <class F> void forEachDisplayAction(F&& f) const {
        for (const auto& a : actions)
            f(a);
        for (const auto& item : items)
            if (item.action)
                f(*item.action);
        if (days)
            for (const auto& day : *days)
                f(day.action);
    }

    friend bool operator==(const PluginCollection& a, const PluginCollection& b);

    static PluginCollection fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* layoutName(PluginCollection::Layout layout);

} // namespace zand
