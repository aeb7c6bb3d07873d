#pragma once

// The decisions of the standard collection renderer, apart from its drawing: which
// items it lists, in which order, with which labels, and what its state becomes when
// a new collection arrives. Everything that depends on the user's language, calendar,
// time zone or the current moment goes through `CollectionLocale`, so each rule can be
// checked for any locale and zone.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/PluginCollection.h"

namespace zand {

// The user's locale, calendar and time zone at one moment.
class CollectionLocale {
public:
    // `localeID` in ICU or POSIX form ("de_DE", "en_GB.UTF-8"), `timeZoneID` an Olson
    // name; the clock gives the current moment.
    CollectionLocale(std::string_view localeID, std::string_view timeZoneID, std::function<Date()> clock);
    ~CollectionLocale();
    CollectionLocale(CollectionLocale&&) noexcept;
    CollectionLocale& operator=(CollectionLocale&&) noexcept;

    // The session's: LC_ALL, else LC_TIME, else LANG; TZ, else the system zone; the
    // wall clock.
    [[nodiscard]] static CollectionLocale current();

    // The session's locale as `current()` reads it, in ICU form ("de_DE"; "en_US" for
    // "C" and "POSIX"), and that locale's first weekday; without the formatters that
    // drawing needs, so a plugin's start can afford it.
    struct Week {
        std::string identifier;
        int firstWeekday = 1; // 1 for Sunday up to 7 for Saturday
    };
    [[nodiscard]] static Week currentWeek();

    [[nodiscard]] Date now() const;
    // Midnight at the start of the current day.
    [[nodiscard]] Date startOfToday() const;
    [[nodiscard]] bool sameDay(Date a, Date b) const;
    [[nodiscard]] bool sameMonth(Date a, Date b) const;
    [[nodiscard]] bool isToday(Date date) const { return sameDay(date, now()); }
    [[nodiscard]] int dayOfMonth(Date date) const;

    // Letter case ignored under the locale's rules; accents and other marks count.
    [[nodiscard]] bool contains(std::string_view text, std::string_view query) const;
    // The file browser's order: numbers by value, letter case not decisive.
    [[nodiscard]] int compareNames(std::string_view a, std::string_view b) const;
    [[nodiscard]] std::string lowercase(std::string_view text) const;

    // The inbox and file rows' date: "—" when absent, the time alone today, month and
    // day this year, else the abbreviated date.
    [[nodiscard]] std::string dateLabel(const std::optional<Date>& date) const;
    [[nodiscard]] std::string abbreviatedDate(Date date) const; // "Dec 3, 2026"
    [[nodiscard]] std::string monthTitle(Date date) const;      // "December 2026"
    [[nodiscard]] std::string agendaTitle(Date date) const;     // "Saturday, Dec 12"
    [[nodiscard]] std::string completeDate(Date date) const;    // "Saturday, December 12, 2026"
    // Seven one-letter stand-alone weekday names, from the calendar's first weekday.
    [[nodiscard]] std::vector<std::string> weekdaySymbols() const;
    // 1 for Sunday up to 7 for Saturday.
    [[nodiscard]] int firstWeekday() const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// The renderer's own state; nobody else reads it.
struct CollectionViewState {
    std::string query;
    std::string filter = "All";
    std::optional<std::string> selection;
    bool fileGrid = false;
    bool sortByName = false;
    std::optional<PluginAction> reviewing;
};

namespace collection_rules {

enum class FileColor { blue, green, orange, cyan, red };

// The items to list, in order (pointers into `collection.items`).
[[nodiscard]] std::vector<const PluginCollectionItem*> filtered(const PluginCollection& collection,
                                                                const CollectionViewState& state,
                                                                const CollectionLocale& locale);
// The selected item when it is listed.
[[nodiscard]] const PluginCollectionItem* selectedItem(const std::vector<const PluginCollectionItem*>& listed,
                                                       const CollectionViewState& state);

// "Search inbox".
[[nodiscard]] std::string searchPlaceholder(const PluginCollection& collection,
                                            const CollectionLocale& locale);
// The filters the layout's picker offers (none for files and the calendar).
[[nodiscard]] std::vector<std::string> filterChoices(PluginCollection::Layout layout);
// "12 messages", "1 message".
[[nodiscard]] std::string footerCount(PluginCollection::Layout layout, std::size_t count);
// "No matching items" while a search or filter is left, else the collection's text.
[[nodiscard]] std::string emptyMessage(const PluginCollection& collection, const CollectionViewState& state);
[[nodiscard]] const char* emptySymbol(PluginCollection::Layout layout);
[[nodiscard]] FileColor fileColor(const PluginCollectionItem& item);
[[nodiscard]] std::string itemSymbol(const PluginCollectionItem& item); // "doc" when absent
[[nodiscard]] std::string actionSymbol(const PluginAction& action);     // "arrow.up.right" when absent
// A task's due date shows orange when it lies before today, done or not.
[[nodiscard]] bool dueDateIsPast(Date date, const CollectionLocale& locale);

// The calendar's day cell height for a surface `height` points high: (H − 90) / 6,
// kept between 23 and 46.
[[nodiscard]] double dayCellHeight(double height);

struct DayCell {
    bool selected = false;
    bool inMonth = false;
    bool today = false;
};
[[nodiscard]] DayCell dayCell(const PluginCollection& collection, const PluginCalendarDay& day,
                              const CollectionLocale& locale);

// What a tap on an action does.
enum class Tap { nothing, review, invoke };
[[nodiscard]] Tap tap(const PluginAction& action);

// The state once a new collection replaces `previous`: a confirmation whose action is
// gone closes; a change of layout brings the filter back to "All" (a filter left from
// another layout could hide every item with no picker to clear it). Search text,
// selection, view mode and sort stay.
void collectionChanged(CollectionViewState& state, const PluginCollection& previous,
                       const PluginCollection& next);

} // namespace collection_rules
} // namespace zand
