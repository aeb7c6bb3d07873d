/*
 * Decides what a collection view shows and how it words dates, names and counts. CollectionLocale
 * wraps ICU objects that share one locale and time zone, and the functions in collection_rules
 * combine it with a collection and the view's state. filtered produces the visible rows, and
 * selectedItem then looks up the selection among them. collectionChanged adjusts the state when
 * new content replaces the old.
 */
#include "zand/PluginCollectionRules.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zand {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// ICU counts milliseconds since 1970 where Date gives seconds, so 1.5 becomes 1500.
UDate toUDate(Date date) {
    return date.unixSeconds() * kMillisecondsPerSecond;
}

Date fromUDate(UDate millis) {
    return Date::fromUnixSeconds(millis / kMillisecondsPerSecond);
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString unicode(std::string_view s) {
    // The length is passed along because a string_view need not end in a null character.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// "en_GB.UTF-8@euro" → "en_GB"; "C" and "POSIX" mean no language preference.
std::string localeName(std::string_view posix) {
    // Without a "." or "@" the search returns npos and substr keeps the whole name. "C.UTF-8" is
    // cut to "C" first and so also ends up as en_US.
    std::string name(posix.substr(0, posix.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX")
        return "en_US";
    return name;
}

// A variable set to an empty string counts as unset. The returned pointer belongs to the
// environment, so copy the text before anything changes the variable.
const char* firstSet(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0')
            return value;
    return nullptr;
}

// The session's locale for dates: LC_ALL, else LC_TIME, else LANG.
const char* sessionLocale() {
    const char* locale = firstSet({"LC_ALL", "LC_TIME", "LANG"});
    return locale ? locale : "C";
}

} // namespace

// The const methods of CollectionLocale still move the calendar in here, so one instance must not
// be used from two threads at once.
struct CollectionLocale::Data {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::Collator> names;
    std::unique_ptr<icu::DateFormat> shortTime;
    std::unique_ptr<icu::DateFormat> monthDay;
    std::unique_ptr<icu::DateFormat> abbreviated;
    std::unique_ptr<icu::DateFormat> month;
    std::unique_ptr<icu::DateFormat> agenda;
    std::unique_ptr<icu::DateFormat> complete;
    std::function<Date()> clock;

    // A skeleton names the wanted fields and ICU picks their order and punctuation: "MMMd" gives
    // "Jan 5" in US English and "5 Jan" in British. If that fails, the locale's medium date style
    // stands in.
    std::unique_ptr<icu::DateFormat> skeleton(const char* pattern) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(pattern), locale, status));
        if (U_FAILURE(status) || !format)
            format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        // A new formatter starts in the default time zone, which may differ from the one chosen
        // for this locale.
        format->setTimeZone(*zone);
        return format;
    }

    // The calendar set to `date` (the one calendar is reused; the renderer runs on the
    // main thread).
    icu::Calendar& at(Date date) const {
        // The next call moves the same calendar, so two dates can't be held through two returned
        // references. field avoids this by copying the number out.
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return *calendar;
    }
    int field(Date date, UCalendarDateFields f) const {
        UErrorCode status = U_ZERO_ERROR;
        return at(date).get(f, status);
    }
};

CollectionLocale::CollectionLocale(std::string_view localeID, std::string_view timeZoneID,
                                   std::function<Date()> clock)
    : d_(std::make_unique<Data>()) {
    // The locale and then the zone have to be set before the rest, since the calendar, the
    // collator and the formatters, including those from skeleton, are built from them.
    d_->locale = icu::Locale::createCanonical(localeName(localeID).c_str());
    // TZ may start with a colon, which isn't part of the ICU name: ":Europe/Paris" becomes
    // "Europe/Paris".
    const std::string zoneName(timeZoneID.substr(timeZoneID.starts_with(':') ? 1 : 0));
    // An empty name selects the system's zone. For an unknown name ICU returns a zone that behaves
    // like GMT, not null.
    d_->zone.reset(zoneName.empty() ? icu::TimeZone::createDefault()
                                    : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone it is given, hence the clone; the original is still
    // needed for the formatters.
    d_->calendar.reset(icu::Calendar::createInstance(d_->zone->clone(), d_->locale, status));
    // ICU calls do nothing when handed a status that already holds an error, so a failed calendar
    // would otherwise stop the collator from being created.
    status = U_ZERO_ERROR;
    d_->names.reset(icu::Collator::createInstance(d_->locale, status));
    if (d_->names) {
        // Secondary strength ignores case but still tells accents apart. Numeric collation reads
        // digits as numbers, placing "file2" before "file10".
        d_->names->setStrength(icu::Collator::SECONDARY);
        d_->names->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    d_->shortTime.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, d_->locale));
    d_->shortTime->setTimeZone(*d_->zone);
    d_->monthDay = d_->skeleton("MMMd");
    d_->abbreviated = d_->skeleton("yMMMd");
    d_->month = d_->skeleton("yMMMM");
    d_->agenda = d_->skeleton("EEEEMMMd");
    d_->complete.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, d_->locale));
    d_->complete->setTimeZone(*d_->zone);
    d_->clock = clock ? std::move(clock) : [] { return Date::now(); };
}

// These are defined where Data is complete, which destroying it requires. A moved-from object has
// no Data left and may only be assigned to or destroyed.
CollectionLocale::~CollectionLocale() = default;
CollectionLocale::CollectionLocale(CollectionLocale&&) noexcept = default;
CollectionLocale& CollectionLocale::operator=(CollectionLocale&&) noexcept = default;

CollectionLocale CollectionLocale::current() {
    const char* zone = firstSet({"TZ"});
    return CollectionLocale(sessionLocale(), zone ? zone : "", nullptr);
}

CollectionLocale::Week CollectionLocale::currentWeek() {
    const icu::Locale locale = icu::Locale::createCanonical(localeName(sessionLocale()).c_str());
    // The first weekday is the locale's (its region's), whatever the zone: UTC spares
    // reading the system's.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
    // ICU numbers weekdays from 1 for Sunday, and Sunday is also the answer when no calendar can
    // be made.
    int first = 1;
    if (U_SUCCESS(status) && calendar)
        first = static_cast<int>(calendar->getFirstDayOfWeek(status));
    return Week{locale.getName(), U_SUCCESS(status) ? first : 1};
}

Date CollectionLocale::now() const {
    return d_->clock();
}

Date CollectionLocale::startOfToday() const {
    // Clears the clock fields in the local zone instead of rounding the timestamp, because a local
    // day starts at its own UTC offset and can last 23 or 25 hours when clocks change.
    auto& calendar = d_->at(now());
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    return fromUDate(calendar.getTime(status));
}

bool CollectionLocale::sameDay(Date a, Date b) const {
    // The era is compared because some calendars restart their year count with each one, so the
    // same year and day number can occur twice.
    return d_->field(a, UCAL_ERA) == d_->field(b, UCAL_ERA) &&
           d_->field(a, UCAL_YEAR) == d_->field(b, UCAL_YEAR) &&
           d_->field(a, UCAL_DAY_OF_YEAR) == d_->field(b, UCAL_DAY_OF_YEAR);
}

bool CollectionLocale::sameMonth(Date a, Date b) const {
    return d_->field(a, UCAL_ERA) == d_->field(b, UCAL_ERA) &&
           d_->field(a, UCAL_YEAR) == d_->field(b, UCAL_YEAR) &&
           d_->field(a, UCAL_MONTH) == d_->field(b, UCAL_MONTH);
}

int CollectionLocale::dayOfMonth(Date date) const {
    return d_->field(date, UCAL_DAY_OF_MONTH);
}

// Lowercasing follows the locale's rules, and folding then evens out what remains, such as "ß" to
// "ss", so "STRASSE" finds "straße". Accents still count, and an empty query matches any text.
bool CollectionLocale::contains(std::string_view text, std::string_view query) const {
    if (query.empty())
        return true;
    icu::UnicodeString haystack = unicode(text);
    icu::UnicodeString needle = unicode(query);
    haystack.toLower(d_->locale).foldCase();
    needle.toLower(d_->locale).foldCase();
    return haystack.indexOf(needle) >= 0;
}

int CollectionLocale::compareNames(std::string_view a, std::string_view b) const {
    // Without a collator names fall back to plain byte order, which puts "Z" before "a".
    if (!d_->names)
        return a < b ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    return static_cast<int>(d_->names->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                   status));
}

std::string CollectionLocale::lowercase(std::string_view text) const {
    icu::UnicodeString s = unicode(text);
    return utf8(s.toLower(d_->locale));
}

std::string CollectionLocale::dateLabel(const std::optional<Date>& date) const {
    if (!date)
        return "\u2014";
    icu::UnicodeString out;
    const UDate when = toUDate(*date);
    // Today shows only a time, another day of this year a month and day, and the rest add the
    // year. The extended year runs on across eras, so one number is enough for the comparison.
    if (isToday(*date))
        d_->shortTime->format(when, out);
    else if (d_->field(*date, UCAL_EXTENDED_YEAR) == d_->field(now(), UCAL_EXTENDED_YEAR))
        d_->monthDay->format(when, out);
    else
        d_->abbreviated->format(when, out);
    return utf8(out);
}

std::string CollectionLocale::abbreviatedDate(Date date) const {
    icu::UnicodeString out;
    return utf8(d_->abbreviated->format(toUDate(date), out));
}

std::string CollectionLocale::monthTitle(Date date) const {
    icu::UnicodeString out;
    return utf8(d_->month->format(toUDate(date), out));
}

std::string CollectionLocale::agendaTitle(Date date) const {
    icu::UnicodeString out;
    return utf8(d_->agenda->format(toUDate(date), out));
}

std::string CollectionLocale::completeDate(Date date) const {
    icu::UnicodeString out;
    return utf8(d_->complete->format(toUDate(date), out));
}

int CollectionLocale::firstWeekday() const {
    UErrorCode status = U_ZERO_ERROR;
    return static_cast<int>(d_->calendar->getFirstDayOfWeek(status));
}

// Gives seven narrow names starting at the locale's first weekday. If ICU can't supply them the
// entries are empty strings, so the count still fits a seven-column header.
std::vector<std::string> CollectionLocale::weekdaySymbols() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(d_->locale, status);
    int32_t count = 0;
    // Index 0 is unused; 1 is Sunday.
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    std::vector<std::string> out;
    const int first = firstWeekday();
    for (int i = 0; i < 7; ++i) {
        // With Monday first, first is 2: i = 0 gives 1 % 7 + 1 = 2, Monday, and i = 6 gives 7 % 7
        // + 1 = 1, wrapping round to Sunday.
        const int index = (i + first - 1) % 7 + 1;
        out.push_back(U_SUCCESS(status) && names && index < count ? utf8(names[index]) : std::string());
    }
    return out;
}

namespace collection_rules {

// An item must pass both the query and the filter; a filter name not tested below, such as "All",
// hides nothing. The pointers lead into collection.items, so they hold only while that collection
// lives and its items stay unchanged.
std::vector<const PluginCollectionItem*> filtered(const PluginCollection& collection,
                                                  const CollectionViewState& state,
                                                  const CollectionLocale& locale) {
    std::vector<const PluginCollectionItem*> out;
    const bool overdue = state.filter == "Overdue";
    const Date startOfToday = overdue ? locale.startOfToday() : Date{};
    for (const auto& item : collection.items) {
        if (!state.query.empty() && !locale.contains(item.title, state.query) &&
            !locale.contains(item.subtitle, state.query) && !locale.contains(item.category, state.query))
            continue;
        if (state.filter == "Unread" && !item.unread)
            continue;
        if (state.filter == "Today" && !(item.date && locale.isToday(*item.date)))
            continue;
        // Overdue means open, dated and strictly before today's start: due at 23:59 yesterday
        // counts, due at midnight today doesn't.
        if (overdue && (item.completed || !item.date || !(*item.date < startOfToday)))
            continue;
        out.push_back(&item);
    }
    if (collection.layout == PluginCollection::Layout::files && state.sortByName)
        std::stable_sort(out.begin(), out.end(), [&](const auto* a, const auto* b) {
            return locale.compareNames(a->title, b->title) < 0;
        });
    return out;
}

// Searches only the listed rows, so a selected item hidden by a filter gives null. The state keeps
// its id, and the item is found again once it is listed.
const PluginCollectionItem* selectedItem(const std::vector<const PluginCollectionItem*>& listed,
                                         const CollectionViewState& state) {
    if (!state.selection)
        return nullptr;
    for (const auto* item : listed)
        if (item->id == *state.selection)
            return item;
    return nullptr;
}

std::string searchPlaceholder(const PluginCollection& collection, const CollectionLocale& locale) {
    return "Search " + locale.lowercase(collection.title);
}

// filtered, emptyMessage and collectionChanged compare against these exact strings, so renaming a
// choice means changing them as well.
std::vector<std::string> filterChoices(PluginCollection::Layout layout) {
    switch (layout) {
    case PluginCollection::Layout::inbox:
        return {"All", "Unread"};
    case PluginCollection::Layout::tasks:
        return {"All", "Today", "Overdue"};
    default:
        return {};
    }
}

std::string footerCount(PluginCollection::Layout layout, std::size_t count) {
    // One item takes the singular noun.
    const bool one = count == 1;
    // Any layout other than inbox and tasks counts files, and zero takes the plural: "0 files".
    const char* noun = layout == PluginCollection::Layout::inbox   ? (one ? "message" : "messages")
                       : layout == PluginCollection::Layout::tasks ? (one ? "task" : "tasks")
                                                                   : (one ? "file" : "files");
    return std::to_string(count) + " " + noun;
}

std::string emptyMessage(const PluginCollection& collection, const CollectionViewState& state) {
    // Something the user typed or chose may be hiding the items, so the collection's own empty
    // text is kept for the unfiltered view.
    if (!state.query.empty() || state.filter != "All")
        return "No matching items";
    return collection.emptyText;
}

const char* emptySymbol(PluginCollection::Layout layout) {
    switch (layout) {
    case PluginCollection::Layout::inbox:
        return "tray";
    case PluginCollection::Layout::tasks:
        return "checklist";
    case PluginCollection::Layout::files:
        return "folder";
    case PluginCollection::Layout::calendar:
        return "calendar";
    }
    // The switch names all four layouts and has no default, so compilers can warn when one is
    // added. This return covers a value outside the enumeration.
    return "tray";
}

FileColor fileColor(const PluginCollectionItem& item) {
    if (!item.symbol)
        return FileColor::blue;
    const std::string& s = *item.symbol;
    if (s == "tablecells")
        return FileColor::green;
    if (s == "rectangle.on.rectangle")
        return FileColor::orange;
    if (s == "folder.fill")
        return FileColor::cyan;
    if (s == "doc.richtext")
        return FileColor::red;
    return FileColor::blue;
}

std::string itemSymbol(const PluginCollectionItem& item) {
    return item.symbol.value_or("doc");
}

std::string actionSymbol(const PluginAction& action) {
    return action.symbol.value_or("arrow.up.right");
}

// A task due earlier today isn't past yet. This is the same cut-off the Overdue filter uses, but
// completion isn't considered here.
bool dueDateIsPast(Date date, const CollectionLocale& locale) {
    return date < locale.startOfToday();
}

double dayCellHeight(double height) {
    // Shares the height left after 90 among six rows, within limits: 300 gives 35, 200 gives about
    // 18 and is raised to 23, 400 gives about 52 and is lowered to 46.
    return std::clamp((height - 90) / 6, 23.0, 46.0);
}

DayCell dayCell(const PluginCollection& collection, const PluginCalendarDay& day,
                const CollectionLocale& locale) {
    DayCell cell;
    // Without a selected date, selected and inMonth keep the defaults of DayCell.
    if (collection.selectedDate) {
        cell.selected = locale.sameDay(day.date, *collection.selectedDate);
        cell.inMonth = locale.sameMonth(day.date, *collection.selectedDate);
    }
    cell.today = locale.isToday(day.date);
    return cell;
}

Tap tap(const PluginAction& action) {
    // Tested before the confirmation, so a disabled action doesn't open a review either.
    if (!action.enabled)
        return Tap::nothing;
    return action.confirmation ? Tap::review : Tap::invoke;
}

void collectionChanged(CollectionViewState& state, const PluginCollection& previous,
                       const PluginCollection& next) {
    // Filter choices belong to a layout: "Unread" from an inbox isn't offered for tasks, yet it
    // would still hide rows there.
    if (previous.layout != next.layout)
        state.filter = "All";
    if (!state.reviewing)
        return;
    const auto before = previous.displayActions();
    const auto after = next.displayActions();
    if (before == after)
        return;
    // A review stays open only while an equal action is still displayed; otherwise the user could
    // confirm one the new content no longer offers.
    if (std::find(after.begin(), after.end(), *state.reviewing) == after.end())
        state.reviewing.reset();
}

} // namespace collection_rules
} // namespace zand
