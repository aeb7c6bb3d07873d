// The calendar manager's reads for other participants of the action bus: a short range
// of events and the look-up of an event linked earlier, both in the calendar
// contract's records.

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarStore.h"
#include "Features/Calendar/CalendarText.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

// What stands for the missing calendar permission here: the desktop's calendar
// service does not answer, so there is nothing to read (as opposed to no events).
constexpr const char* kNoAccess = "The calendar service cannot be reached. Try again once it is running.";
constexpr const char* kUnavailable = "That calendar is unavailable or disabled. The saved link is retained.";
constexpr const char* kBadOccurrence = "Invalid calendar occurrence date.";
constexpr const char* kAmbiguous = "The calendar returned ambiguous copies. Relink the intended occurrence.";
// A range of two days touches four calendar days when it runs across the night the
// clocks go back.
constexpr int kMaximumRangeDays = 4;
constexpr double kResolveBefore = 259200;
constexpr double kResolveAfter = 345600;

// A reference that cannot be written as JSON gives an empty key instead of an exception, so the
// sort goes on and that event comes first among those with the same start.
std::string referenceText(const zand::PluginCalendarReference& reference) {
    try {
        return zand::text::canonicalForm(zand::PluginCalendarContract::json(reference));
    } catch (const std::exception&) {
        return {};
    }
}

// Equal starts in the order of their references' text, the same on every request.
void sortListed(std::vector<zand::PluginCalendarEvent>& events) {
    // The texts are built once, ahead of the many comparisons. Sorting indexes leaves `events`
    // untouched while the comparison reads it.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        keys.emplace_back(referenceText(events[i].reference), i);
    std::vector<std::size_t> order(events.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (events[a].start != events[b].start)
            return events[a].start < events[b].start;
        return keys[a].first < keys[b].first;
    });
    std::vector<zand::PluginCalendarEvent> sorted;
    sorted.reserve(events.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(events[i]));
    events = std::move(sorted);
}

// Whether an event belongs to the half-open range [start, end). For 9:00 to 10:00, an event from
// 8:30 to 9:30 is in, while one from 8:00 to 9:00 and one that begins at 10:00 are out. The last
// line admits an event without length that sits exactly at 9:00, which the end test alone would
// drop.
bool listed(const CalendarEvent& event, zand::Date start, zand::Date end) {
    if (!(event.start < end))
        return false;
    if (event.end > start)
        return true;
    return event.start == event.end && !(event.start < start);
}

} // namespace

// Asks the store on each call and maps its answer to the published status. An answer other than
// the two named leaves the status as it was, and `changed` goes out only when the status differs,
// so repeated reads cause no redraws from here.
int CalendarManager::refreshAuthorization() {
    int status = status_;
    switch (store().reach()) {
    case CalendarStore::Reach::reachable:
        status = fullAccess;
        break;
    case CalendarStore::Reach::unreachable:
        status = denied;
        break;
    default:
        break;
    }
    if (status != status_) {
        status_ = status;
        Q_EMIT changed();
    }
    return status_;
}

// The reference built here is what sdkResolve compares with a saved one, so a change to the form
// of its parts can keep saved references from being found. When this throws, sdkEvents fails the
// whole request, while sdkResolve passes over that candidate.
zand::PluginCalendarEvent CalendarManager::sdkEvent(const CalendarEvent& event) {
    if (event.calendar.identifier.isEmpty() || event.uid.isEmpty())
        throw zand::ModuleProblem("Calendar event has no stable local reference.");
    zand::PluginCalendarEvent out;
    out.reference.calendar = event.calendar.identifier.toStdString();
    out.reference.event = "external:" + event.externalIdentifier().toStdString();
    out.reference.occurrence = event.occurrenceDate
                                   ? CalendarText::decimal(event.occurrenceDate->unixSeconds()).toStdString()
                                   : std::string("single");
    const std::string title =
        event.title && !event.title->isEmpty() ? event.title->toStdString() : std::string("Untitled event");
    out.title = zand::PluginCalendarContract::bounded(title, zand::PluginCalendarEvent::maximumTitleBytes);
    out.calendarName = zand::PluginCalendarContract::bounded(
        event.calendar.title.toStdString(), zand::PluginCalendarEvent::maximumCalendarNameBytes);
    out.start = event.start.unixSeconds();
    out.end = event.end.unixSeconds();
    out.allDay = event.isAllDay;
    // A link the contract does not accept is left out; the event itself is still given.
    if (event.url) {
        const std::string link = event.url->toStdString();
        if (zand::PluginCalendarContract::safeURL(link))
            out.url = link;
    }
    out.validate();
    return out;
}

// Gathers the range day by day through events(), so the calendar choice and the hide filters
// apply, then filters, merges and sorts once the last day has answered. A refusal is queued too,
// so the caller is not called back before this returns.
void CalendarManager::sdkEvents(zand::Date start, zand::Date end, SdkEventsAnswer answer) {
    if (refreshAuthorization() != fullAccess || !reachable()) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer({}, kNoAccess); });
        return;
    }
    std::vector<zand::Date> days;
    // Starts at the beginning of the day that holds `start`: Monday 22:00 to Tuesday 3:00 gives
    // Monday and Tuesday. The list stops at four days even if the range goes on, and sooner if a
    // day cannot be worked out.
    std::optional<zand::Date> day = CalendarDays::startOf(CalendarDays::dayOf(start, zone_), zone_);
    while (day && *day < end && days.size() < std::size_t(kMaximumRangeDays)) {
        days.push_back(*day);
        day = CalendarDays::addDays(*day, 1, zone_);
    }
    // The day callbacks share this and keep it alive until the last one has run. Each writes to
    // its own slot, so answers may land in any order and the merge still goes day by day.
    struct Gathering {
        std::vector<std::vector<CalendarEvent>> perDay;
        std::size_t remaining = 0;
        SdkEventsAnswer answer;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->perDay.resize(days.size());
    gathering->remaining = days.size();
    gathering->answer = std::move(answer);
    auto finish = [gathering, start, end] {
        std::vector<zand::PluginCalendarEvent> result;
        // An event that runs past midnight can come back with both days; the first copy of each
        // reference is kept.
        std::set<zand::PluginCalendarReference> seen;
        // Only the conversion is inside the try: with the successful answer in it too, an
        // exception from the caller's function would lead to a second answer.
        try {
            for (const auto& dayEvents : gathering->perDay) {
                for (const CalendarEvent& event : dayEvents) {
                    if (!listed(event, start, end))
                        continue;
                    zand::PluginCalendarEvent converted = sdkEvent(event);
                    if (seen.insert(converted.reference).second)
                        result.push_back(std::move(converted));
                }
            }
        } catch (const std::exception& e) {
            gathering->answer({}, e.what());
            return;
        }
        sortListed(result);
        gathering->answer(std::move(result), {});
    };
    // With no day to ask, no callback would count down to zero, so the empty result is queued
    // here.
    if (days.empty()) {
        QTimer::singleShot(0, this, finish);
        return;
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        events(days[i], [gathering, i, finish](std::vector<CalendarEvent> dayEvents) {
            gathering->perDay[i] = std::move(dayEvents);
            if (--gathering->remaining == 0)
                finish();
        });
    }
}

// Checks the reference, then looks the event up by identifier and by time, and compares what comes
// back with the reference. `fail` moves the caller's answer away, so each use must be followed by
// a return, and it has nothing left to call once `gathering` has taken the answer.
void CalendarManager::sdkResolve(const zand::PluginCalendarReference& reference, SdkResolveAnswer answer) {
    auto fail = [this, &answer](std::string sentence) {
        QTimer::singleShot(0, this, [answer = std::move(answer), sentence = std::move(sentence)] {
            answer(std::nullopt, sentence);
        });
    };
    try {
        reference.validate();
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    const QString calendarID = QString::fromStdString(reference.calendar);
    const auto& known = store().calendars();
    const bool present = std::any_of(known.begin(), known.end(),
                                     [&](const CalendarInfo& info) { return info.identifier == calendarID; });
    // Access is tested before the calendar, so a service that is down is reported as such and not
    // as an unavailable calendar.
    if (refreshAuthorization() != fullAccess || !reachable()) {
        fail(kNoAccess);
        return;
    }
    if (!present || !isEnabled(calendarID)) {
        fail(kUnavailable);
        return;
    }
    std::optional<zand::Date> occurrence;
    if (reference.occurrence != "single") {
        const std::string& text = reference.occurrence;
        char* stop = nullptr;
        const double seconds = text.empty() ? NAN : std::strtod(text.c_str(), &stop);
        // The whole text must be one finite number: `12x` stops early, and `inf` parses but is
        // refused. The empty text is tested first because `stop` is still null then. Both bounds
        // are themselves accepted.
        if (text.empty() || stop != text.c_str() + text.size() || !std::isfinite(seconds) ||
            seconds < zand::PluginCalendarEvent::earliestSeconds ||
            seconds > zand::PluginCalendarEvent::latestSeconds) {
            fail(kBadOccurrence);
            return;
        }
        occurrence = zand::Date::fromUnixSeconds(seconds);
    }
    // Both look-ups together; the candidates are taken in order once both answered.
    struct Gathering {
        std::vector<CalendarEvent> stored;
        std::vector<CalendarEvent> window;
        // Counts both look-ups even when one has nothing to search; a queued oneDone() then stands
        // in for its answer.
        int remaining = 2;
        zand::PluginCalendarReference reference;
        SdkResolveAnswer answer;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->reference = reference;
    gathering->answer = std::move(answer);
    auto finish = [gathering] {
        std::vector<zand::PluginCalendarEvent> kept;
        auto consider = [&](const CalendarEvent& candidate) {
            if (candidate.calendar.identifier.toStdString() != gathering->reference.calendar)
                return;
            zand::PluginCalendarEvent converted;
            try {
                converted = sdkEvent(candidate);
            } catch (const std::exception&) {
                return;
            }
            if (converted.reference != gathering->reference)
                return;
            // A copy equal to one already kept, as when both look-ups find the event, counts once.
            // Copies that share the reference but compare unequal both stay and make the result
            // ambiguous.
            if (std::find(kept.begin(), kept.end(), converted) == kept.end())
                kept.push_back(std::move(converted));
        };
        for (const CalendarEvent& candidate : gathering->stored)
            consider(candidate);
        for (const CalendarEvent& candidate : gathering->window)
            consider(candidate);
        // Finding no match is not a failure: the caller then gets no event and an empty sentence.
        if (kept.size() > 1)
            gathering->answer(std::nullopt, kAmbiguous);
        else
            gathering->answer(kept.empty() ? std::nullopt : std::optional(kept.front()), {});
    };
    auto oneDone = [gathering, finish] {
        if (--gathering->remaining == 0)
            finish();
    };
    const std::string& part = reference.event;
    std::optional<QString> uid;
    if (part.starts_with("external:")) {
        uid = QString::fromStdString(part.substr(9));
    } else if (part.starts_with("native:")) {
        // A native identifier is the calendar's UID, ":" and the iCalendar UID.
        const std::string rest = part.substr(7);
        const auto colon = rest.find(':');
        if (colon != std::string::npos && rest.substr(0, colon) == reference.calendar)
            uid = QString::fromStdString(rest.substr(colon + 1));
    }
    if (uid) {
        store().storedEvents(calendarID, *uid, [gathering, oneDone](std::vector<CalendarEvent> events) {
            gathering->stored = std::move(events);
            oneDone();
        });
    } else {
        QTimer::singleShot(0, this, oneDone);
    }
    // The search reaches 3 days back and 4 days ahead, so an event that starts somewhat away from
    // the saved date can still be found; the reference then decides. A saved 1000000 searches from
    // 740800 to 1345600.
    if (occurrence) {
        store().occurrences(zand::Date::fromUnixSeconds(occurrence->unixSeconds() - kResolveBefore),
                            zand::Date::fromUnixSeconds(occurrence->unixSeconds() + kResolveAfter),
                            QStringList{calendarID}, [gathering, oneDone](std::vector<CalendarEvent> events) {
                                gathering->window = std::move(events);
                                oneDone();
                            });
    } else {
        QTimer::singleShot(0, this, oneDone);
    }
}

} // namespace kyrozand
