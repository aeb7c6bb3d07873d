#pragma once

// The one service that reads the desktop's calendars: it follows whether the calendar
// service answers, keeps the user's choice of calendars and the two hide filters, and
// publishes the day the calendar widget shows with its events, the next timed event of
// today and the calendars grouped by account. It opens an event in the calendar
// application. It never changes events.
//
// Day queries are asynchronous: views redraw as answers land, and an answer for a day
// that is no longer shown is dropped.

#include <QObject>
#include <QSet>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Features/Calendar/AgendaEntry.h"
#include "Features/Calendar/CalendarEvent.h"
#include "zand/PluginCalendar.h"

namespace kyrozand {

class CalendarStore;
class UserDefaults;

class CalendarManager final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEnabledCalendarIDsKey = "calendar.enabledCalendarIDs";
    static constexpr const char* kHideAllDayKey = "calendar.hideAllDay";
    static constexpr const char* kHideMultiDayKey = "calendar.hideMultiDay";
    static constexpr int kRefreshSeconds = 300;
    static constexpr int kNextEventSeconds = 60;
    // How long the displayed day's read may take before the day is shown as unanswered
    // rather than as still loading: a calendar service kept busy (a local event that
    // repeats every second) may never answer, and an empty day would then be a lie.
    static constexpr int kDayReadDeadlineSeconds = 10;

    // Access to the desktop's calendars: 0 before the calendar service was first asked,
    // 2 while it cannot be reached, 3 while it answers.
    enum Status { notDetermined = 0, denied = 2, fullAccess = 3 };

    // The rows plugins add to a day, and the asking for them; until a plugin host offers
    // them, a day has none.
    struct PluginAgendas {
        std::function<std::vector<AgendaEntry>(zand::Date)> agendaOn;
        std::function<void(zand::Date)> requestAgenda;
        std::function<bool()> hasAgendas;
    };

    [[nodiscard]] static CalendarManager& shared();
    explicit CalendarManager(UserDefaults& defaults, QObject* parent = nullptr);
    ~CalendarManager() override;

    // --- published state -------------------------------------------------------------
    [[nodiscard]] int authorizationStatus() const { return status_; }
    [[nodiscard]] zand::Date displayedDate() const { return displayedDate_; }
    [[nodiscard]] const std::vector<CalendarEvent>& displayedEvents() const { return displayedEvents_; }
    [[nodiscard]] const std::optional<CalendarEvent>& nextEvent() const { return nextEvent_; }
    // The calendars by account, each list in the order of their titles for the user's
    // language; put in that order when first asked for after a change.
    [[nodiscard]] const std::vector<CalendarSourceGroup>& calendarGroups() const;
    [[nodiscard]] bool isRequestingAccess() const { return requesting_; }
    // What is known of the displayed day's events. `reading`: no answer for this day
    // yet; `read`: `displayedEvents` holds its answer; `unanswered`: its last read did
    // not answer within the deadline (an answer that comes later still lands).
    enum class DayState { reading, read, unanswered };
    [[nodiscard]] DayState displayedDayState() const;

    // --- settings ---------------------------------------------------------------------
    [[nodiscard]] QString enabledCalendarIDsJSON() const;
    [[nodiscard]] bool hideAllDayEvents() const;
    [[nodiscard]] bool hideMultiDayEvents() const;
    // None: every calendar is enabled; an empty set: none is.
    [[nodiscard]] std::optional<QSet<QString>> enabledCalendarIDs() const;
    void setEnabledCalendarIDs(const std::optional<QSet<QString>>& ids);
    [[nodiscard]] bool isEnabled(const QString& calendarID) const;
    // The pane's direct writes: each stores, then refreshes.
    void setHideAllDayEvents(bool hide);
    void setHideMultiDayEvents(bool hide);
    void selectAllCalendars();

    // --- operations -------------------------------------------------------------------
    void start();
    void requestAccess();
    void refresh();
    using EventsAnswer = std::function<void(std::vector<CalendarEvent>)>;
    // The events of the day of `date` in the enabled calendars, hide filters applied,
    // all-day first, then by start. Answers later on the main thread; empty without
    // access.
    void events(zand::Date date, EventsAnswer answer);
    void shiftDay(int days);
    void goToToday();
    void setCalendar(const QString& calendarID, bool enabled);
    void openInCalendarApp(const CalendarEvent& event);

    // --- reads for the action bus --------------------------------------------------------
    // Each answers once, later on the main thread, with its result or with the sentence
    // of its failure (a non-empty `failure`).
    using SdkEventsAnswer =
        std::function<void(std::vector<zand::PluginCalendarEvent> events, std::string failure)>;
    using SdkResolveAnswer =
        std::function<void(std::optional<zand::PluginCalendarEvent> event, std::string failure)>;
    // One occurrence as the calendar contract's event; throws the contract's sentences.
    [[nodiscard]] static zand::PluginCalendarEvent sdkEvent(const CalendarEvent& event);
    // The listed events of [start, end): by start, equal starts by their references' text.
    void sdkEvents(zand::Date start, zand::Date end, SdkEventsAnswer answer);
    // The one occurrence a saved reference names, if it is still there.
    void sdkResolve(const zand::PluginCalendarReference& reference, SdkResolveAnswer answer);

    // The merged agenda of the day of `date`: for the displayed day its events, for today
    // (while another day is shown) the next event only, each day with its plugin rows.
    [[nodiscard]] std::vector<AgendaEntry> agenda(zand::Date date) const;
    // Follows a row's link, else looks its event up and opens it in the calendar
    // application.
    void openAgenda(const AgendaEntry& entry);

    void setPluginAgendas(PluginAgendas agendas);
    [[nodiscard]] const PluginAgendas& pluginAgendas() const { return plugins_; }
    // A plugin host tells that its agendas changed: views redraw.
    void pluginAgendasChanged();

    // --- for tests and benchmarks ------------------------------------------------------
    // The calendar service's store, loaded from its module on first use.
    [[nodiscard]] CalendarStore& store();
    // Puts another store in place of the module's, before the first use.
    void setStore(std::unique_ptr<CalendarStore> store);
    [[nodiscard]] static QString defaultModulePath();
    void setZone(const QTimeZone& zone);
    [[nodiscard]] const QTimeZone& zone() const { return zone_; }
    void setClock(std::function<zand::Date()> clock);
    void setDayReadDeadline(std::chrono::milliseconds deadline) { dayReadDeadline_ = deadline; }
    [[nodiscard]] zand::Date now() const;
    // Opens the calendar application's link; false when no application takes it.
    std::function<bool(const QString& link)> openLink;
    // Starts the calendar application without a link.
    std::function<void()> launchCalendarApp;
    [[nodiscard]] bool observing() const { return refreshTimer_ != nullptr; }
    [[nodiscard]] bool minuteTickRuns() const { return wingTimer_ != nullptr && wingTimer_->isActive(); }

    // The next-event wings beside the notch: the minute tick runs only while one exists.
    void wingAppeared();
    void wingGone();

Q_SIGNALS:
    // A published property changed.
    void changed();
    // A minute passed while a wing exists: what is due may have changed.
    void minuteTicked();

private:
    // Reads whether the calendar service answers into the published status.
    int refreshAuthorization();
    void storeReachChanged();
    [[nodiscard]] bool reachable() const;
    void beginObserving();
    void scheduleRefresh();
    void rebuildCalendarGroups();
    void loadDisplayedDay();
    void dayReadOverdue(quint64 generation);
    void recomputeNextEvent();
    void clearLists();
    [[nodiscard]] std::optional<CalendarEvent> firstUnended(const std::vector<CalendarEvent>& events) const;
    [[nodiscard]] QStringList enabledIDs() const;

    UserDefaults& defaults_;
    std::unique_ptr<CalendarStore> store_;
    QTimeZone zone_;
    std::function<zand::Date()> clock_;
    PluginAgendas plugins_;

    int status_ = notDetermined;
    zand::Date displayedDate_;
    std::vector<CalendarEvent> displayedEvents_;
    std::optional<CalendarEvent> nextEvent_;
    // In the service's order: a change is told apart from it without sorting.
    std::vector<CalendarSourceGroup> groups_;
    // Ordered by title only when the calendars are shown (their settings): the language's
    // collation tables, opened for this alone, kept almost 2 MB resident for the whole run.
    mutable std::vector<CalendarSourceGroup> orderedGroups_;
    mutable bool groupsOrdered_ = true;
    bool requesting_ = false;
    bool followsToday_ = true;

    // Today's events as last read, so the minute tick needs no query.
    std::vector<CalendarEvent> todayEvents_;
    QDate todayDay_;
    quint64 displayGeneration_ = 0;
    DayState dayState_ = DayState::reading;
    // The day `displayedEvents_` answers for; invalid before the first answer.
    QDate readDay_;
    QTimer* dayDeadline_ = nullptr;
    quint64 deadlineGeneration_ = 0;
    std::chrono::milliseconds dayReadDeadline_{kDayReadDeadlineSeconds * 1000};
    quint64 todayGeneration_ = 0;
    bool refreshPending_ = false;
    bool observingStore_ = false;
    QTimer* refreshTimer_ = nullptr;
    QTimer* wingTimer_ = nullptr;
    int wings_ = 0;
};

} // namespace kyrozand
