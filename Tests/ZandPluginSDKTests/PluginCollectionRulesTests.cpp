/*
 * These tests cover the rules between a PluginCollection and its display: which items are listed
 * and in what order, which texts and dates appear, and how view state survives a new collection.
 * CollectionViewState carries the query, filter, sorting and pending review, while
 * CollectionLocale supplies language, time zone and clock. Nearly every test injects a fixed
 * clock, so "today" depends only on the zone under test. The exception is the session week test,
 * which changes process environment variables and must put them back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "zand/PluginCollectionRules.h"

using namespace zand;
using namespace zand::collection_rules;
using Layout = PluginCollection::Layout;

namespace {

// 2026-12-12 15:30 in UTC.
const Date kNow = Date::fromUnixSeconds(1797089400);

// The clock is a callback that captures its date by value, so every question put to this locale
// sees the same instant.
CollectionLocale locale(const char* id = "en_US", const char* zone = "UTC", Date now = kNow) {
    return CollectionLocale(id, zone, [now] { return now; });
}

PluginCollectionItem item(std::string id, std::string title, std::string subtitle = "",
                          std::string category = "", std::optional<Date> date = std::nullopt,
                          bool unread = false, bool completed = false, std::string detail = "") {
    return PluginCollectionItem(std::move(id), std::move(title), std::move(subtitle), std::move(detail),
                                std::move(category), std::nullopt, date, unread, completed, std::nullopt);
}

PluginCollection collection(Layout layout, std::vector<PluginCollectionItem> items,
                            std::string title = "Inbox") {
    return PluginCollection(layout, std::move(title), "", "Nothing here", std::move(items), std::nullopt,
                            std::nullopt, {});
}

// Copies the ids out of the listed items, which lets a test compare both selection and order in
// one expectation.
std::vector<std::string> ids(const std::vector<const PluginCollectionItem*>& items) {
    std::vector<std::string> out;
    for (const auto* i : items)
        out.push_back(i->id);
    return out;
}

// Adds elapsed hours, not calendar steps. Whether the result falls on another day depends on the
// zone: +8 is 23:30 on the same day in UTC but 08:30 on the 13th in Tokyo, where "now" is already
// the 13th.
Date hoursFromNow(double hours) {
    return Date{kNow.secondsSinceReference + hours * 3600};
}

} // namespace

TEST(CollectionRules, SearchMatchesTitleSubtitleAndCategoryButNeverDetail) {
    const auto c =
        collection(Layout::files, {item("a", "Report", "", "PDF Document"), item("b", "Notes", "Ünïcode"),
                                   item("c", "Other", "", "", std::nullopt, false, false, "report inside"),
                                   item("d", "Two words")});
    // Case is ignored beyond ASCII too, so "ünï" finds "Ünïcode", but accents count, so "uni" does
    // not. A single space is a real query and is not trimmed: it finds "PDF Document" and "Two
    // words". It does not list b, which shows that the fields are searched separately and not
    // joined with spaces.
    struct Case {
        std::string query;
        std::vector<std::string> listed;
    } cases[] = {
        {"", {"a", "b", "c", "d"}}, {"pdf", {"a"}}, {"REPORT", {"a"}}, {"ünï", {"b"}}, {"uni", {}},
        {" ", {"a", "d"}},          {"inside", {}},
    };
    const auto l = locale();
    for (const auto& c2 : cases) {
        CollectionViewState state;
        state.query = c2.query;
        EXPECT_EQ(ids(filtered(c, state, l)), c2.listed) << c2.query;
    }
}

TEST(CollectionRules, DayFiltersFollowTheLocalCalendar) {
    // In Tokyo (UTC+9) it is already 2026-12-13 00:30.
    struct Case {
        const char* zone;
        std::string filter;
        std::vector<std::string> listed;
    } cases[] = {
        {"UTC", "Today", {"earlier", "later"}},
        {"UTC", "Overdue", {"yesterday"}},
        {"Asia/Tokyo", "Today", {"later"}},
        {"Asia/Tokyo", "Overdue", {"yesterday", "earlier"}},
        {"UTC", "Unread", {"yesterday"}},
        {"UTC", "Something else", {"yesterday", "done", "earlier", "later", "undated"}},
    };
    // "done" lies on the previous day like "yesterday" but is completed, so Overdue leaves it out.
    // "undated" appears in neither Today nor Overdue. An unknown filter name lists everything.
    const auto c =
        collection(Layout::tasks, {item("yesterday", "A", "", "", hoursFromNow(-24), true),
                                   item("done", "B", "", "", hoursFromNow(-30), false, true),
                                   item("earlier", "C", "", "", hoursFromNow(-1)),
                                   item("later", "D", "", "", hoursFromNow(8)), item("undated", "E")});
    for (const auto& k : cases) {
        CollectionViewState state;
        state.filter = k.filter;
        EXPECT_EQ(ids(filtered(c, state, locale("en_US", k.zone))), k.listed) << k.zone << " " << k.filter;
    }
    // The comparison is by calendar day, not by instant: an hour ago has passed but is still
    // today. The function receives only a date, so completion cannot influence it.
    EXPECT_FALSE(dueDateIsPast(hoursFromNow(-1), locale())); // earlier today: grey
    EXPECT_TRUE(dueDateIsPast(hoursFromNow(-30), locale())); // yesterday, even done: orange
}

TEST(CollectionRules, NameSortIsNumericStableAndOnlyForFiles) {
    // "File2" and "file2" tie when case is ignored and must keep their given order, b before c.
    // "file10" comes after both because digit runs compare as numbers; plain text order would put
    // it before "file2".
    auto c = collection(Layout::files,
                        {item("a", "file10"), item("b", "File2"), item("c", "file2"), item("d", "alpha")});
    CollectionViewState state;
    EXPECT_EQ(ids(filtered(c, state, locale())), (std::vector<std::string>{"a", "b", "c", "d"}));
    state.sortByName = true;
    EXPECT_EQ(ids(filtered(c, state, locale())), (std::vector<std::string>{"d", "b", "c", "a"}));
    // The sort flag stays set while the layout changes, which shows that the flag is ignored
    // outside the files layout.
    c.layout = Layout::inbox;
    EXPECT_EQ(ids(filtered(c, state, locale())), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(CollectionRules, Texts) {
    CollectionViewState state;
    const auto files = collection(Layout::files, {}, "Recent Files");
    // The placeholder is built from the collection's title in lower case, not from its layout.
    EXPECT_EQ(searchPlaceholder(collection(Layout::inbox, {}), locale()), "Search inbox");
    EXPECT_EQ(searchPlaceholder(files, locale()), "Search recent files");
    struct Case {
        Layout layout;
        std::size_t count;
        const char* shown;
    };
    for (const Case& c : {Case{Layout::files, 1, "1 file"}, Case{Layout::files, 2, "2 files"},
                          Case{Layout::inbox, 0, "0 messages"}, Case{Layout::inbox, 1, "1 message"},
                          Case{Layout::tasks, 1, "1 task"}, Case{Layout::tasks, 12, "12 tasks"}})
        EXPECT_EQ(footerCount(c.layout, c.count), c.shown);
    // The plugin's own text is shown only when neither a filter nor a query narrows the list.
    // Otherwise an empty result may just mean that nothing matched.
    EXPECT_EQ(emptyMessage(files, state), "Nothing here");
    state.filter = "Unread";
    EXPECT_EQ(emptyMessage(files, state), "No matching items");
    // Clears the filter, so the query alone must cause the second message.
    state = {};
    state.query = "x";
    EXPECT_EQ(emptyMessage(files, state), "No matching items");
    EXPECT_STREQ(emptySymbol(Layout::tasks), "checklist");
    EXPECT_EQ(filterChoices(Layout::files), std::vector<std::string>{});
}

TEST(CollectionRules, DateLabelsPerLocaleAndZone) {
    // A date gets the shortest form that is still clear: a time for today, day and month within
    // this year, and the year added for other years. No date gives a dash. The English time has a
    // narrow no-break space before PM, so an ordinary space would fail the comparison.
    struct Case {
        const char* locale;
        const char* zone;
        std::optional<Date> date;
        std::string label;
    } cases[] = {
        {"en_US", "UTC", std::nullopt, "\u2014"},
        {"en_US", "UTC", hoursFromNow(-2), "1:30\u202fPM"},
        {"en_US", "UTC", hoursFromNow(-24 * 30), "Nov 12"},
        {"en_US", "UTC", hoursFromNow(-24 * 365), "Dec 12, 2025"},
        {"de_DE.UTF-8", "UTC", hoursFromNow(-2), "13:30"},
        {"de_DE", "Europe/Berlin", hoursFromNow(-24 * 30), "12. Nov."},
        // Tokyo is in the next day already, so this afternoon is no longer today.
        {"en_US", "Asia/Tokyo", hoursFromNow(-2), "Dec 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locale(c.locale, c.zone).dateLabel(c.date), c.label) << c.locale << " " << c.zone;
    EXPECT_EQ(locale().monthTitle(kNow), "December 2026");
    EXPECT_EQ(locale().agendaTitle(kNow), "Saturday, Dec 12");
    EXPECT_EQ(locale().completeDate(kNow), "Saturday, December 12, 2026");
    EXPECT_EQ(locale().abbreviatedDate(kNow), "Dec 12, 2026");
}

// The symbols are rotated so that the locale's first weekday leads. Weekdays are numbered from
// Sunday as 1, which is also what the "C" locale yields.
TEST(CollectionRules, WeekdayRowStartsWithTheFirstWeekday) {
    EXPECT_EQ(locale("en_US").weekdaySymbols(),
              (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
    EXPECT_EQ(locale("en_GB").weekdaySymbols(),
              (std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"}));
    EXPECT_EQ(locale("de_DE").weekdaySymbols().front(), "M");
    EXPECT_EQ(locale("C").firstWeekday(), 1);
}

// What a plugin is told of the session's week is what the session's grid draws.
TEST(CollectionRules, TheSessionsWeekIsTheOneItsGridDraws) {
    // LANG decides here; the session's own values come back at the end.
    std::vector<std::pair<const char*, std::optional<std::string>>> kept;
    // LC_ALL and LC_TIME take precedence over LANG, so they have to be unset for the loop below to
    // have an effect.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        // The value is copied because the pointer from getenv may not survive the unsetenv that
        // follows. An absent variable is kept as nullopt, so it can be told apart from an empty
        // one.
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    for (const char* lang :
         {"en_US.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8", "en_GB", "fr_CA.UTF-8@euro", "C", "POSIX"}) {
        ::setenv("LANG", lang, 1);
        const auto week = CollectionLocale::currentWeek();
        EXPECT_EQ(week.firstWeekday, CollectionLocale::current().firstWeekday()) << lang;
        // Rebuilding a locale from the reported identifier must give the same first weekday, so
        // the identifier alone is enough to pass on. No clock is supplied, since only the week is
        // asked for.
        EXPECT_EQ(CollectionLocale(week.identifier, "UTC", nullptr).firstWeekday(), week.firstWeekday)
            << lang;
    }
    ::setenv("LANG", "ar_EG.UTF-8", 1);
    // The encoding suffix is dropped from the identifier. First weekday 7 is Saturday.
    EXPECT_EQ(CollectionLocale::currentWeek().identifier, "ar_EG");
    EXPECT_EQ(CollectionLocale::currentWeek().firstWeekday, 7);
    ::setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(CollectionLocale::currentWeek().identifier, "en_US");
    // Restores each variable or removes it again. This relies on the checks above being EXPECT,
    // which carries on after a failure; an ASSERT would leave the test early with the environment
    // still changed.
    for (const auto& [name, value] : kept)
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

TEST(CollectionRules, DayCellsAndTheirHeight) {
    struct Case {
        // The expected cells fit (height - 90) / 6 held between 23 and 46. A height of 300 gives
        // 35 and 366 gives 46, while 100 would give less than 2 and is raised to 23.
        double height, cell;
    } cases[] = {{300, 35}, {228, 23}, {100, 23}, {366, 46}, {500, 46}};
    for (const auto& c : cases)
        EXPECT_EQ(dayCellHeight(c.height), c.cell) << c.height;

    PluginCollection month(Layout::calendar, "Month", "", "", {}, hoursFromNow(24 * 3), std::nullopt, {});
    const PluginAction a("d", "Day", true);
    const auto l = locale();
    // The selected date is 72 hours ahead and this cell 74, both on 15 December. Selection
    // therefore compares days and not instants.
    auto cell = dayCell(month, PluginCalendarDay(hoursFromNow(24 * 3 + 2), a), l);
    EXPECT_TRUE(cell.selected && cell.inMonth && !cell.today);
    cell = dayCell(month, PluginCalendarDay(kNow, a), l);
    EXPECT_TRUE(!cell.selected && cell.inMonth && cell.today);
    cell = dayCell(month, PluginCalendarDay(hoursFromNow(24 * 20), a), l);
    EXPECT_FALSE(cell.inMonth); // January
    // Without a selected date there is no month to belong to, so even today's cell is outside it.
    month.selectedDate.reset();
    cell = dayCell(month, PluginCalendarDay(kNow, a), l);
    EXPECT_TRUE(!cell.selected && !cell.inMonth && cell.today);
}

TEST(CollectionRules, NewCollectionKeepsStateResetsFilterOnALayoutChangeAndDropsAStaleReview) {
    // The last argument is a confirmation text, which is why a tap on this action leads to a
    // review instead of running it.
    const PluginAction archive("archive", "Archive", true, std::nullopt, std::string("Archive all?"));
    auto tasks = collection(Layout::tasks, {item("t", "Task")});
    tasks.actions = {archive};
    CollectionViewState state;
    state.query = "q";
    state.filter = "Overdue";
    state.selection = "t";
    state.fileGrid = true;
    state.sortByName = true;
    state.reviewing = archive;

    auto sameLayout = tasks;
    sameLayout.items.push_back(item("u", "Other"));
    collectionChanged(state, tasks, sameLayout);
    EXPECT_EQ(state.filter, "Overdue");
    EXPECT_TRUE(state.reviewing);

    auto files = tasks;
    files.layout = Layout::files;
    collectionChanged(state, tasks, files);
    EXPECT_EQ(state.filter, "All");
    EXPECT_EQ(state.query, "q");
    EXPECT_EQ(state.selection, "t");
    EXPECT_TRUE(state.fileGrid && state.sortByName);
    EXPECT_TRUE(state.reviewing); // still offered

    // The action keeps its id and only its label changes. That is enough to drop the review, so a
    // user never confirms an action that now reads differently.
    auto relabelled = files;
    relabelled.actions[0].label = "Archive everything";
    collectionChanged(state, files, relabelled);
    EXPECT_FALSE(state.reviewing);

    // The false flag wins over the confirmation text: nothing happens, not even a review. With the
    // flag true, the presence of a confirmation text decides between review and invoke.
    EXPECT_EQ(tap(PluginAction("x", "X", false, std::nullopt, std::string("Sure?"))), Tap::nothing);
    EXPECT_EQ(tap(archive), Tap::review);
    EXPECT_EQ(tap(PluginAction("x", "X", true)), Tap::invoke);
}
