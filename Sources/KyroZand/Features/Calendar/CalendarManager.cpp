/*
 * Holds the calendar state that views draw: access, the displayed day's events, today's next event
 * and the calendars by account. Events come from a `CalendarStore`, made on first use, and arrive
 * through callbacks, so day reads carry generation numbers and an answer to a superseded read is
 * dropped. `requestAccess` leads to `storeReachChanged`; once the service is reachable, store
 * changes, a timer and changed settings lead to `refresh`, which reads the day again. Listeners
 * hear of it through `changed`, and `agenda` joins the held events with plugin rows on request.
 */
#include "Features/Calendar/CalendarManager.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

#include <algorithm>
#include <set>
#include <string>

#include "Features/Calendar/AgendaMerge.h"
#include "Features/Calendar/CalendarAppLauncher.h"
#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarStore.h"
#include "Features/Calendar/CalendarText.h"
#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

// An event that ends at 00:00 does not reach into the day that starts then, while a zero-length
// event at exactly 00:00 belongs to it.
bool overlapsWindow(const CalendarEvent& event, const CalendarDays::Window& window) {
    return event.start < window.end &&
           (event.end > window.start || (event.start == event.end && event.start >= window.start));
}

// The collator is built at the first call and reused, so a later change of the default locale does
// not alter the order.
bool titleLess(const QString& a, const QString& b) {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

// Stands in when the calendar module cannot be loaded: the service is never reached.
class MissingCalendarStore final : public CalendarStore {
public:
    [[nodiscard]] Reach reach() const override { return reach_; }
    // The first call settles the state and reports it; later ones, which `refresh` makes while
    // access is denied, stay silent.
    void connectRegistry() override {
        if (reach_ == Reach::unreachable)
            return;
        reach_ = Reach::unreachable;
        // Reported in a later turn of the event loop, so `requestAccess` has finished before
        // `storeReachChanged` runs.
        QTimer::singleShot(0, [callback = reachChanged] {
            if (callback)
                callback();
        });
    }
    [[nodiscard]] const std::vector<CalendarInfo>& calendars() const override { return none_; }
    void watch(const QStringList&) override {}
    // The empty answer still has to come: `loadDisplayedDay` counts a read without one as
    // unanswered when its deadline passes.
    void occurrences(zand::Date, zand::Date, const QStringList&, Answer answer) override {
        QTimer::singleShot(0, [answer = std::move(answer)] { answer({}); });
    }
    void storedEvents(const QString&, const QString&, Answer answer) override {
        QTimer::singleShot(0, [answer = std::move(answer)] { answer({}); });
    }
    void setZone(const QTimeZone&) override {}

private:
    Reach reach_ = Reach::unknown;
    std::vector<CalendarInfo> none_;
};

} // namespace

QString CalendarManager::defaultModulePath() {
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_calendar_eds.so"));
}

CalendarStore& CalendarManager::store() {
    if (store_)
        return *store_;
    QLibrary library(defaultModulePath());
    const auto create = reinterpret_cast<CreateCalendarStore>(library.resolve(calendarStoreEntry));
    if (create)
        store_.reset(create());
    // Covers both a module without the entry point and a factory that returned null, so callers
    // get a usable reference either way.
    if (!store_) {
        qInfo().noquote() << "KyroZand: the calendar module cannot be loaded:" << library.errorString();
        store_ = std::make_unique<MissingCalendarStore>();
    }
    store_->setZone(zone_);
    store_->reachChanged = [this] { storeReachChanged(); };
    return *store_;
}

// Takes ownership of the store, which must not be null because it is used at once. `changed` is
// not bound here: `beginObserving` binds it, and that acts a single time, so the store has to be
// set before observing starts.
void CalendarManager::setStore(std::unique_ptr<CalendarStore> store) {
    store_ = std::move(store);
    store_->setZone(zone_);
    store_->reachChanged = [this] { storeReachChanged(); };
}

// Does not create the store, so the answer is false until `store()` or `setStore` has run.
bool CalendarManager::reachable() const {
    return store_ && store_->reach() == CalendarStore::Reach::reachable;
}

CalendarManager& CalendarManager::shared() {
    // Allocated and not deleted here, so the destructor does not run among the static objects at
    // program exit.
    static CalendarManager* instance = new CalendarManager(UserDefaults::shared());
    return *instance;
}

CalendarManager::CalendarManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), zone_(QTimeZone::systemTimeZone()),
      clock_([] { return zand::Date::now(); }) {
    // `now()` calls `clock_`, which the initialiser list has to have set by then.
    displayedDate_ = now();
    openLink = [](const QString& link) { return CalendarAppLauncher::openLink(link); };
    launchCalendarApp = [] { CalendarAppLauncher::launch(); };
}

CalendarManager::~CalendarManager() {
    // Letting the calendar service's objects go runs its main loop once more, which
    // delivers whatever is queued on this thread: none of this manager's own work may run
    // from it, and the store goes while every member is still whole.
    delete refreshTimer_;
    refreshTimer_ = nullptr;
    delete wingTimer_;
    wingTimer_ = nullptr;
    delete dayDeadline_;
    dayDeadline_ = nullptr;
    QCoreApplication::removePostedEvents(this);
    blockSignals(true);
    if (store_) {
        // Both callbacks capture `this`; they are cleared first so that the store cannot call back
        // into a manager that is being destroyed.
        store_->changed = nullptr;
        store_->reachChanged = nullptr;
    }
    store_.reset();
}

// Stores the zone and passes it on without reading anything; the held lists stay as they were
// until the next refresh.
void CalendarManager::setZone(const QTimeZone& zone) {
    zone_ = zone;
    if (store_)
        store_->setZone(zone);
}

void CalendarManager::setClock(std::function<zand::Date()> clock) {
    clock_ = std::move(clock);
}

zand::Date CalendarManager::now() const {
    return clock_();
}

// --- settings -----------------------------------------------------------------------

QString CalendarManager::enabledCalendarIDsJSON() const {
    return defaults_.text(QString::fromLatin1(kEnabledCalendarIDsKey)).value_or(QString());
}

bool CalendarManager::hideAllDayEvents() const {
    return defaults_.boolean(QString::fromLatin1(kHideAllDayKey)).value_or(false);
}

bool CalendarManager::hideMultiDayEvents() const {
    return defaults_.boolean(QString::fromLatin1(kHideMultiDayKey)).value_or(false);
}

// No value means that no choice is stored and every calendar counts as enabled, while an empty
// set, stored as `[]`, means that none is. Text that does not decode is treated as no choice, so a
// damaged setting shows all calendars instead of hiding them.
std::optional<QSet<QString>> CalendarManager::enabledCalendarIDs() const {
    const QString text = enabledCalendarIDsJSON();
    if (text.isEmpty())
        return std::nullopt;
    try {
        const QByteArray bytes = text.toUtf8();
        const auto ids = zand::json::decodeDocument<std::vector<std::string>>(
            std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QSet<QString> set;
        for (const std::string& id : ids)
            set.insert(QString::fromStdString(id));
        return set;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CalendarManager::setEnabledCalendarIDs(const std::optional<QSet<QString>>& ids) {
    QString text;
    if (ids) {
        // QSet has no fixed order; sorting gives the same stored text for the same choice.
        std::set<std::string> sorted;
        for (const QString& id : *ids)
            sorted.insert(id.toStdString());
        try {
            text = QString::fromStdString(zand::json::encodeDocument(sorted));
        } catch (const std::exception&) {
            // Empty text reads back as no choice, so a failed encoding enables all calendars.
            text.clear();
        }
    }
    defaults_.setText(QString::fromLatin1(kEnabledCalendarIDsKey), text);
    // The new setting is announced at once; the events that match it follow when `refresh` has its
    // answer.
    Q_EMIT changed();
    refresh();
}

bool CalendarManager::isEnabled(const QString& calendarID) const {
    const auto ids = enabledCalendarIDs();
    return !ids || ids->contains(calendarID);
}

void CalendarManager::setHideAllDayEvents(bool hide) {
    defaults_.setBoolean(QString::fromLatin1(kHideAllDayKey), hide);
    Q_EMIT changed();
    refresh();
}

void CalendarManager::setHideMultiDayEvents(bool hide) {
    defaults_.setBoolean(QString::fromLatin1(kHideMultiDayKey), hide);
    Q_EMIT changed();
    refresh();
}

void CalendarManager::selectAllCalendars() {
    defaults_.setText(QString::fromLatin1(kEnabledCalendarIDsKey), QString());
    Q_EMIT changed();
    refresh();
}

// Without a stored choice every calendar is on, so the full list has to be written out before one
// can be removed: with A, B and C, switching off B stores A and C. Starting from an empty set
// would switch off all three. The result is an explicit list, so a calendar added later stays off
// until it is chosen or `selectAllCalendars` drops the list.
void CalendarManager::setCalendar(const QString& calendarID, bool enabled) {
    QSet<QString> ids;
    if (const auto stored = enabledCalendarIDs()) {
        ids = *stored;
    } else if (status_ == fullAccess) {
        for (const CalendarInfo& info : store().calendars())
            ids.insert(info.identifier);
    }
    if (enabled)
        ids.insert(calendarID);
    else
        ids.remove(calendarID);
    setEnabledCalendarIDs(ids);
}

// --- access and refresh ---------------------------------------------------------------

void CalendarManager::start() {
    if (status_ == fullAccess) {
        beginObserving();
        refresh();
        return;
    }
    // The first panel comes first; the calendar service is asked in the next turn.
    QTimer::singleShot(0, this, [this] {
        // Checked again in the later turn, because access may have been requested or settled in
        // the meantime.
        if (status_ == notDetermined && !requesting_)
            requestAccess();
    });
}

// Asks a single time: calls made while the answer is pending, or after it has come, do nothing.
// `storeReachChanged` ends the request.
void CalendarManager::requestAccess() {
    if (status_ != notDetermined || requesting_)
        return;
    requesting_ = true;
    Q_EMIT changed();
    store().connectRegistry();
    // A store that was reachable before the call may have no change to report, which would leave
    // `requesting_` set, so the outcome is taken directly.
    if (reachable())
        storeReachChanged();
}

void CalendarManager::storeReachChanged() {
    const CalendarStore::Reach reach = store().reach();
    // Still trying is no outcome: the request stays open until a final state is reported.
    if (reach == CalendarStore::Reach::trying)
        return;
    const bool wasRequesting = requesting_;
    requesting_ = false;
    // Anything but reachable counts as denied, so this status also stands for a service that
    // merely does not answer.
    const int status = reach == CalendarStore::Reach::reachable ? fullAccess : denied;
    const bool statusChanged = status != status_;
    status_ = status;
    if (status_ == fullAccess) {
        beginObserving();
        refresh();
    } else {
        clearLists();
    }
    if (wasRequesting || statusChanged)
        Q_EMIT changed();
}

void CalendarManager::clearLists() {
    // An answer to a read still under way now carries an old number and is dropped, so it cannot
    // fill the lists again.
    ++displayGeneration_;
    ++todayGeneration_;
    // Noted before clearing, so repeated refreshes without the service do not signal a change when
    // there was nothing to remove.
    const bool hadAny = !displayedEvents_.empty() || nextEvent_ || !groups_.empty();
    // No read is under way: the day is read afresh once the service answers again.
    if (dayDeadline_)
        dayDeadline_->stop();
    dayState_ = DayState::reading;
    // An invalid date means that no day has been read. The same goes for `todayDay_` below, which
    // makes `recomputeNextEvent` ask the service instead of using the held list.
    readDay_ = QDate();
    displayedEvents_.clear();
    nextEvent_.reset();
    groups_.clear();
    groupsOrdered_ = false;
    todayEvents_.clear();
    todayDay_ = QDate();
    if (hadAny)
        Q_EMIT changed();
}

// Called on every successful refresh but effective once; without the flag each refresh would add
// another timer. The timer also carries the display past midnight, since `refresh` moves a
// followed date on to the new day.
void CalendarManager::beginObserving() {
    if (observingStore_)
        return;
    observingStore_ = true;
    store().changed = [this] { scheduleRefresh(); };
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshSeconds * 1000);
    refreshTimer_->setTimerType(Qt::VeryCoarseTimer);
    connect(refreshTimer_, &QTimer::timeout, this, &CalendarManager::refresh);
    refreshTimer_->start();
}

// Counts the wings on show: the first starts the shared timer and the last one gone stops it, so
// each call needs a matching `wingGone()`.
void CalendarManager::wingAppeared() {
    if (wings_++ > 0)
        return;
    if (!wingTimer_) {
        wingTimer_ = new QTimer(this);
        wingTimer_->setInterval(kNextEventSeconds * 1000);
        wingTimer_->setTimerType(Qt::VeryCoarseTimer);
        connect(wingTimer_, &QTimer::timeout, this, [this] {
            // Without access there is no next event to work out, but the tick below goes out all
            // the same.
            if (status_ == fullAccess)
                recomputeNextEvent();
            Q_EMIT minuteTicked();
        });
    }
    wingTimer_->start();
}

void CalendarManager::wingGone() {
    // The first test keeps a surplus call from taking the count below zero, which would upset the
    // pairing from then on.
    if (wings_ > 0 && --wings_ == 0 && wingTimer_)
        wingTimer_->stop();
}

void CalendarManager::scheduleRefresh() {
    // A burst of changes (a series edited, several sources added) reads the day once.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh runs, so a change reported during it schedules another one.
        refreshPending_ = false;
        refresh();
    });
}

// The common path after a change of store, settings or time. It first brings the status in line
// with what the store reports, then updates the groups, the watched calendars and the day's
// events. The events arrive later, through the callbacks given to `events`.
void CalendarManager::refresh() {
    if (!reachable()) {
        if (status_ == fullAccess) {
            status_ = denied;
            Q_EMIT changed();
        }
        clearLists();
        // While the service does not answer, every refresh asks it again; the first ask
        // is `requestAccess()`'s.
        if (status_ != notDetermined)
            store().connectRegistry();
        return;
    }
    if (status_ != fullAccess) {
        status_ = fullAccess;
        Q_EMIT changed();
    }
    beginObserving();
    // A display that follows today moves on after midnight: showing Monday, a refresh at 00:05 on
    // Tuesday turns to Tuesday. A day the user paged to stays.
    if (followsToday_ && !CalendarDays::sameDay(displayedDate_, now(), zone_))
        displayedDate_ = now();
    rebuildCalendarGroups();
    store().watch(enabledIDs());
    loadDisplayedDay();
    // When today is displayed, `loadDisplayedDay` sets the next event as well. Otherwise today
    // needs a read of its own, and the invalid `todayDay_` keeps `recomputeNextEvent` from
    // settling for the list it holds.
    if (!CalendarDays::sameDay(displayedDate_, now(), zone_)) {
        todayDay_ = QDate();
        recomputeNextEvent();
    }
}

// Walks the store's calendars, not the stored choice, so ids of calendars that no longer exist are
// left out.
QStringList CalendarManager::enabledIDs() const {
    QStringList ids;
    const auto enabled = enabledCalendarIDs();
    if (!store_)
        return ids;
    for (const CalendarInfo& info : store_->calendars()) {
        if (!enabled || enabled->contains(info.identifier))
            ids.append(info.identifier);
    }
    return ids;
}

void CalendarManager::rebuildCalendarGroups() {
    std::vector<CalendarSourceGroup> groups;
    if (status_ == fullAccess && store_) {
        for (const CalendarInfo& info : store_->calendars()) {
            // Calendars without an account share one group under this id.
            const QString id = info.accountID.value_or(QStringLiteral("local"));
            auto found = std::find_if(groups.begin(), groups.end(),
                                      [&](const CalendarSourceGroup& g) { return g.id == id; });
            if (found == groups.end()) {
                groups.push_back({id, info.accountID ? info.accountTitle : QStringLiteral("Other"), {}});
                found = std::prev(groups.end());
            }
            found->calendars.push_back(info);
        }
    }
    // Both sides are in the store's order, as the sorted copy lives in `orderedGroups_`. A refresh
    // that finds the same calendars therefore sends no signal and leaves that copy valid.
    const bool same =
        groups.size() == groups_.size() &&
        std::equal(groups.begin(), groups.end(), groups_.begin(), [](const auto& a, const auto& b) {
            return a.id == b.id && a.title == b.title && a.calendars == b.calendars;
        });
    if (same)
        return;
    groups_ = std::move(groups);
    groupsOrdered_ = false;
    Q_EMIT changed();
}

// Sorts on the first request after a change and hands out the same copy until the next one. The
// reference points to a member that a later call may overwrite, so callers should not hold on to
// it across changes.
const std::vector<CalendarSourceGroup>& CalendarManager::calendarGroups() const {
    if (!groupsOrdered_) {
        orderedGroups_ = groups_;
        for (CalendarSourceGroup& group : orderedGroups_)
            std::stable_sort(
                group.calendars.begin(), group.calendars.end(),
                [](const CalendarInfo& a, const CalendarInfo& b) { return titleLess(a.title, b.title); });
        std::stable_sort(orderedGroups_.begin(), orderedGroups_.end(),
                         [](const CalendarSourceGroup& a, const CalendarSourceGroup& b) {
                             return titleLess(a.title, b.title);
                         });
        groupsOrdered_ = true;
    }
    return orderedGroups_;
}

void CalendarManager::loadDisplayedDay() {
    // An answer counts if no later read, and no `clearLists`, has raised the number since. Paging
    // quickly over three days may start reads 5, 6 and 7; the answers to 5 and 6 are dropped
    // whenever they land.
    const quint64 generation = ++displayGeneration_;
    const zand::Date date = displayedDate_;
    const QDate day = CalendarDays::dayOf(date, zone_);
    // A day read again keeps showing its last answer until the new one lands; another
    // day, or one whose last read went unanswered (a second try), shows that it loads.
    if (day != readDay_ || dayState_ == DayState::unanswered) {
        const bool wasReading = dayState_ == DayState::reading;
        dayState_ = DayState::reading;
        if (!wasReading)
            Q_EMIT changed();
    }
    if (!dayDeadline_) {
        dayDeadline_ = new QTimer(this);
        dayDeadline_->setSingleShot(true);
        connect(dayDeadline_, &QTimer::timeout, this, [this] { dayReadOverdue(deadlineGeneration_); });
    }
    // One timer serves all reads, so this member tells its handler which read the deadline belongs
    // to. Starting the timer again replaces the deadline of the read before.
    deadlineGeneration_ = generation;
    dayDeadline_->start(dayReadDeadline_);
    events(date, [this, generation, date, day,
                  guard = QPointer<CalendarManager>(this)](std::vector<CalendarEvent> list) {
        // The pointer is tested first, because the generation is a member of a manager that may be
        // gone by now.
        if (!guard || generation != displayGeneration_)
            return;
        dayDeadline_->stop();
        dayState_ = DayState::read;
        readDay_ = day;
        // Today's events also feed the next event, which saves a second read. The list is copied
        // here because it is moved into `displayedEvents_` below.
        if (CalendarDays::sameDay(date, now(), zone_)) {
            todayEvents_ = list;
            todayDay_ = CalendarDays::dayOf(date, zone_);
            nextEvent_ = firstUnended(todayEvents_);
        }
        displayedEvents_ = std::move(list);
        Q_EMIT changed();
    });
}

CalendarManager::DayState CalendarManager::displayedDayState() const {
    // An answer for another day (the day was just moved) says nothing of this one.
    if (dayState_ == DayState::read && readDay_ != CalendarDays::dayOf(displayedDate_, zone_))
        return DayState::reading;
    return dayState_;
}

// Marks the read as unanswered but leaves the generation alone, so an answer that comes after the
// deadline is still taken and turns the state to read.
void CalendarManager::dayReadOverdue(quint64 generation) {
    if (generation != displayGeneration_ || dayState_ == DayState::unanswered)
        return;
    qInfo().noquote() << QStringLiteral(
                             "KyroZand: the calendar service did not answer the day's read within %1 s")
                             .arg(dayReadDeadline_.count() / 1000.0);
    dayState_ = DayState::unanswered;
    Q_EMIT changed();
}

void CalendarManager::recomputeNextEvent() {
    const zand::Date moment = now();
    // While the held list is today's, the next event is picked from memory, so the wing's timer
    // costs no read. After midnight the dates differ and the new day is fetched.
    if (todayDay_.isValid() && todayDay_ == CalendarDays::dayOf(moment, zone_)) {
        auto next = firstUnended(todayEvents_);
        if (next != nextEvent_) {
            nextEvent_ = std::move(next);
            Q_EMIT changed();
        }
        return;
    }
    // Counted apart from the displayed day's reads, so neither kind of read makes the other's
    // answer stale.
    const quint64 generation = ++todayGeneration_;
    events(moment, [this, generation, moment,
                    guard = QPointer<CalendarManager>(this)](std::vector<CalendarEvent> list) {
        if (!guard || generation != todayGeneration_)
            return;
        todayEvents_ = std::move(list);
        todayDay_ = CalendarDays::dayOf(moment, zone_);
        nextEvent_ = firstUnended(todayEvents_);
        Q_EMIT changed();
    });
}

// Relies on the order `events` delivers, by start among timed events, so the first match is the
// earliest. An event in progress counts: at 10:30, one from 10:00 to 11:00 is returned ahead of
// one at 10:45. One that ends exactly now is over.
std::optional<CalendarEvent> CalendarManager::firstUnended(const std::vector<CalendarEvent>& events) const {
    const zand::Date moment = now();
    for (const CalendarEvent& event : events) {
        if (!event.isAllDay && event.end > moment)
            return event;
    }
    return std::nullopt;
}

void CalendarManager::events(zand::Date date, EventsAnswer answer) {
    const auto window = CalendarDays::window(date, zone_);
    const QStringList ids = status_ == fullAccess ? enabledIDs() : QStringList();
    if (!window || ids.isEmpty()) {
        // Answered in a later turn, so the caller has finished its own steps before the answer
        // runs.
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer({}); });
        return;
    }
    // The filters and the zone are captured as they are when the read starts. The store's callback
    // does not touch `this`; the caller's `answer` has to check for itself that the manager still
    // exists.
    const bool hideAllDay = hideAllDayEvents();
    const bool hideMultiDay = hideMultiDayEvents();
    const QTimeZone zone = zone_;
    store().occurrences(window->start, window->end, ids,
                        [window = *window, hideAllDay, hideMultiDay, zone,
                         answer = std::move(answer)](std::vector<CalendarEvent> all) {
                            std::vector<CalendarEvent> kept;
                            kept.reserve(all.size());
                            for (CalendarEvent& event : all) {
                                if (!overlapsWindow(event, window))
                                    continue;
                                if (hideAllDay && event.isAllDay)
                                    continue;
                                if (hideMultiDay && CalendarDays::isMultiDay(event.start, event.end, zone))
                                    continue;
                                kept.push_back(std::move(event));
                            }
                            // A stable sort leaves events with the same start in the order the
                            // service gave them. `firstUnended` depends on this ordering.
                            std::stable_sort(kept.begin(), kept.end(),
                                             [](const CalendarEvent& a, const CalendarEvent& b) {
                                                 if (a.isAllDay != b.isAllDay)
                                                     return a.isAllDay;
                                                 return a.start < b.start;
                                             });
                            answer(std::move(kept));
                        });
}

// --- days ---------------------------------------------------------------------------

void CalendarManager::shiftDay(int days) {
    const auto moved = CalendarDays::addDays(displayedDate_, days, zone_);
    if (!moved)
        return;
    // Paging back onto today resumes following it; on another day the date stays put through later
    // refreshes.
    followsToday_ = CalendarDays::sameDay(*moved, now(), zone_);
    displayedDate_ = *moved;
    // The old day's list stays until the new one lands, so the view does not flash empty;
    // it is not shown for the new day, whose agenda reads only its own answer.
    displayedEvents_.clear();
    Q_EMIT changed();
    loadDisplayedDay();
}

void CalendarManager::goToToday() {
    followsToday_ = true;
    displayedDate_ = now();
    displayedEvents_.clear();
    Q_EMIT changed();
    loadDisplayedDay();
}

// --- agenda ---------------------------------------------------------------------------

std::vector<AgendaEntry> CalendarManager::agenda(zand::Date date) const {
    // Uses the events already held: the whole list for the displayed day, just the next event for
    // today while another day is displayed, and no calendar rows for other days.
    std::vector<AgendaEntry> rows;
    // A day's rows come from a few calendars: each calendar's colour is written once.
    std::optional<QColor> lastColor;
    QString lastHex;
    const auto add = [&rows, &lastColor, &lastHex](const CalendarEvent& event) {
        // The null test matters for the first row: an event without a colour equals the still
        // empty `lastColor`, so comparing colours alone would leave the text unset.
        if (lastHex.isNull() || event.calendar.color != lastColor) {
            lastColor = event.calendar.color;
            lastHex = CalendarText::colorHex(event);
        }
        rows.push_back(CalendarText::agendaEntry(event, lastHex));
    };
    if (CalendarDays::sameDay(date, displayedDate_, zone_)) {
        rows.reserve(displayedEvents_.size() + 128);
        for (const CalendarEvent& event : displayedEvents_)
            add(event);
    } else if (CalendarDays::sameDay(date, now(), zone_)) {
        if (nextEvent_)
            add(*nextEvent_);
    }
    if (plugins_.agendaOn) {
        // Plugin rows go in after the calendar's own, and `AgendaMerge::merge` keeps the first of
        // several copies, so the calendar's row wins over a plugin's copy with the same key.
        std::vector<AgendaEntry> pluginRows = plugins_.agendaOn(date);
        rows.reserve(rows.size() + pluginRows.size());
        std::move(pluginRows.begin(), pluginRows.end(), std::back_inserter(rows));
    }
    return AgendaMerge::merge(std::move(rows), date, hideAllDayEvents(), hideMultiDayEvents(), zone_);
}

void CalendarManager::openAgenda(const AgendaEntry& entry) {
    if (entry.url) {
        QDesktopServices::openUrl(*entry.url);
        return;
    }
    // The row carries identifiers but not the event, so the events of its start day are read again
    // and searched. If none matches, nothing is opened.
    events(entry.start,
           [this, entry, guard = QPointer<CalendarManager>(this)](std::vector<CalendarEvent> list) {
               if (!guard)
                   return;
               for (const CalendarEvent& event : list) {
                   const std::optional<QString> id = event.eventIdentifier();
                   // Occurrences of a series share one identifier, so the start has to match too.
                   if (id == entry.nativeID && event.start == entry.start) {
                       openInCalendarApp(event);
                       return;
                   }
               }
           });
}

void CalendarManager::openInCalendarApp(const CalendarEvent& event) {
    const QString link = CalendarText::eventLink(event.start, event.calendarItemIdentifier());
    // An unset function and a link that was not taken both lead to the fallback, which starts the
    // application without pointing it at the event.
    if (openLink && openLink(link))
        return;
    if (launchCalendarApp)
        launchCalendarApp();
}

void CalendarManager::setPluginAgendas(PluginAgendas agendas) {
    plugins_ = std::move(agendas);
    Q_EMIT changed();
}

// Plugin rows are not stored here, as `agenda` asks for them at each call, so a signal is enough.
void CalendarManager::pluginAgendasChanged() {
    Q_EMIT changed();
}

} // namespace kyrozand
