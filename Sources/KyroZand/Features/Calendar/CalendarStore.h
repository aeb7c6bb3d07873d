#pragma once

// The desktop's calendars as the calendar manager reads them: the calendar service's
// enabled calendars, the occurrences of their events in a time window, and word of every
// change. The evolution-data-server implementation lives in a module of its own, loaded
// after the first panel, so the program does not carry that service's libraries (and
// their start-up cost) before it needs them.

#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <vector>

#include "Features/Calendar/CalendarEvent.h"

namespace kyrozand {

class CalendarStore {
public:
    enum class Reach { unknown, trying, reachable, unreachable };
    using Answer = std::function<void(std::vector<CalendarEvent>)>;

    virtual ~CalendarStore() = default;

    [[nodiscard]] virtual Reach reach() const = 0;
    // Asks for the service unless it answers or is being asked; `reachChanged` follows.
    virtual void connectRegistry() = 0;
    // The enabled calendars in the service's own order; empty while not reachable.
    [[nodiscard]] virtual const std::vector<CalendarInfo>& calendars() const = 0;
    // Keeps a connection and a change view open to exactly these calendars.
    virtual void watch(const QStringList& calendarIDs) = 0;
    // The occurrences in [start, end) of the named calendars, calendar by calendar in the
    // order given; a calendar that cannot be read adds nothing. `answer` is always
    // called, later, on the main thread.
    virtual void occurrences(zand::Date start, zand::Date end, const QStringList& calendarIDs,
                             Answer answer) = 0;
    // The stored components of the event with iCalendar UID `uid` in one calendar: the
    // series or single event itself, then its changed occurrences, each at its own
    // start. `answer` is always called, later, on the main thread.
    virtual void storedEvents(const QString& calendarID, const QString& uid, Answer answer) = 0;
    // The zone in which zoneless times and all-day dates are read.
    virtual void setZone(const QTimeZone& zone) = 0;

    // Called on the main thread when the reach changed, and when a calendar or an event
    // of a watched calendar changed.
    std::function<void()> reachChanged;
    std::function<void()> changed;
};

// The module's one entry point, an extern "C" function of this name and type.
inline constexpr const char* calendarStoreEntry = "kyrozand_create_calendar_store";
using CreateCalendarStore = CalendarStore* (*)();

} // namespace kyrozand
