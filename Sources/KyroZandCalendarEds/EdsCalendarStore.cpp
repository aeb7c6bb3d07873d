/*
 * Reads calendars and events from Evolution Data Server and hands them on as plain values.
 * connectRegistry() has to succeed first: it fills the calendar list, and without a registry
 * withClient() gives null. After that a calendar is connected on first need, and watch(),
 * occurrences() and storedEvents() share the connection; requests made while it opens wait in its
 * entry. The service's callbacks reach the store through guarded pointers, and query answers are
 * posted to the main thread's event loop. Changes and losses are told to the owner through changed
 * and reachChanged.
 */
#include "EdsCalendarStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

#include <dlfcn.h>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "Features/Calendar/CalendarDays.h"

namespace kyrozand {

namespace {

// The watch in registryAnswered() learns of the service's end from this bus name alone, so it must
// be the one the service owns.
constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";

// Null gives a null string, so absent and empty text look much alike to a caller; optionalText()
// keeps the two apart.
QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QString> optionalText(const char* text) {
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Runs `work` on the main thread in a later turn of the event loop, wherever the
// service's callbacks happen to run.
void later(std::function<void()> work) {
    // Queued even when the caller is on the main thread already, so the work does not run inside
    // the callback that posted it. Work posted from one thread runs in the order it was posted.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// An invalid zone, or one whose id libical does not know, counts as UTC, so the result is never a
// reason to stop. The zone belongs to libical: callers must not release it.
ICalTimezone* icalZone(const QTimeZone& zone) {
    if (zone.isValid() && zone.id() != "UTC") {
        if (ICalTimezone* builtin = i_cal_timezone_get_builtin_timezone(zone.id().constData()))
            return builtin;
    }
    return i_cal_timezone_get_utc_timezone();
}

// An all-day date starts at the start of its day in the user's zone; other times are
// instants in their own zone, or in the user's when they carry none.
zand::Date instant(ICalTime* time, ICalTimezone* userZone, const QTimeZone& zone) {
    if (i_cal_time_is_date(time)) {
        gint year = 0, month = 0, day = 0;
        i_cal_time_get_date(time, &year, &month, &day);
        return CalendarDays::startOf(QDate(year, month, day), zone);
    }
    // For a user two hours ahead of UTC, 09:00 without a zone becomes 07:00 UTC. With a zone of
    // its own one hour ahead it becomes 08:00 UTC, whatever the user's zone is.
    ICalTimezone* own = i_cal_time_get_timezone(time);
    const time_t seconds = i_cal_time_as_timet_with_zone(time, own ? own : userZone);
    return zand::Date::fromUnixSeconds(static_cast<double>(seconds));
}

// The registry's first use loads every mail provider module of the service's mail
// library (IMAP, POP, SMTP, NNTP, local folders) to learn their settings' types; a
// calendar reader needs none of them, and they cost about a megabyte resident. The
// library looks for provider descriptions ("*.urls") in the folder this variable names:
// this module's own folder holds none. A value the user set is kept.
// The variable is ours only until the registry first answered (the library reads it
// while the registry starts); programs the user starts from here must not inherit it.
bool setMailProviderFolder = false;

void skipMailProviders() {
    static bool done = false;
    if (done)
        return;
    // Marked before the checks, so there is one attempt per process: connecting again after the
    // service went away does not set the variable a second time.
    done = true;
    if (!qEnvironmentVariableIsEmpty("EDS_CAMEL_PROVIDER_DIR"))
        return;
    Dl_info info{};
    // The address of a function in this module leads to the file the module was loaded from, and
    // so to its folder. If the lookup fails, the variable is left alone and the library loads its
    // providers as usual.
    if (dladdr(reinterpret_cast<const void*>(&skipMailProviders), &info) == 0 || !info.dli_fname)
        return;
    const QByteArray folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath().toLocal8Bit();
    // Set once on the main thread before the library is first used; glibc keeps the
    // old environment block, so a reader on another thread sees either value.
    setMailProviderFolder = g_setenv("EDS_CAMEL_PROVIDER_DIR", folder.constData(), FALSE);
}

void restoreMailProviders() {
    // Without the flag the variable was not set here, and a value from the user's environment has
    // to stay.
    if (!setMailProviderFolder)
        return;
    setMailProviderFolder = false;
    g_unsetenv("EDS_CAMEL_PROVIDER_DIR");
}

} // namespace

// Owns the registry's reference, its signal handlers and the bus name watch. The handlers get this
// object as their data, so they are disconnected by that data before the reference goes; the
// registry may live on elsewhere and would otherwise call into freed memory.
struct EdsCalendarStore::Registry {
    ESourceRegistry* registry = nullptr;
    guint watch = 0;
    ~Registry() {
        if (watch)
            g_bus_unwatch_name(watch);
        if (registry) {
            g_signal_handlers_disconnect_matched(registry, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            g_object_unref(registry);
        }
    }
    QPointer<EdsCalendarStore> owner;
};

// One calendar's connection, kept in clients_ under the calendar's id. It goes through three
// states: just made, connecting with requests in waiting, and connected with client set; the view
// follows a little later. The entry holds one reference each to client, view and cancel.
struct EdsCalendarStore::Client {
    QString id;
    ECalClient* client = nullptr;
    ECalClientView* view = nullptr;
    GCancellable* cancel = g_cancellable_new();
    bool connecting = false;
    // Requests that arrived before the connection did. Each gets the ECalClient, or null when
    // there will be none, and is called once: whoever calls them moves the list out first.
    std::vector<std::function<void(void*)>> waiting;
    QPointer<EdsCalendarStore> owner;

    ~Client() {
        // Cancelled first, so a connection or view still being made ends early. Their callbacks
        // run all the same, and they look the entry up by id instead of holding a pointer to it.
        g_cancellable_cancel(cancel);
        if (view) {
            g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            e_cal_client_view_stop(view, nullptr);
            g_object_unref(view);
        }
        if (client) {
            g_signal_handlers_disconnect_matched(client, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            g_object_unref(client);
        }
        g_object_unref(cancel);
        // Queries waiting for this connection end empty.
        for (auto& then : waiting)
            then(nullptr);
    }
};

namespace {

void registrySourcesChanged(ESourceRegistry*, ESource*, gpointer data);

void objectsChanged(ECalClientView*, gpointer, gpointer data) {
    auto* client = static_cast<EdsCalendarStore::Client*>(data);
    if (client->owner)
        client->owner->announceChange();
}

void backendDied(EClient*, gpointer data);

} // namespace

// Reaches the store's private steps from the service's C callbacks.
struct EdsCalendarStoreAccess {
    static void registryAnswered(EdsCalendarStore& store, void* registry, const QString& problem) {
        store.registryAnswered(registry, problem);
    }
    static void registryVanished(EdsCalendarStore& store) { store.registryVanished(); }
    static void clientConnected(EdsCalendarStore& store, const QString& id, void* client) {
        store.clientConnected(id, client);
    }
    static void clientDied(EdsCalendarStore& store, const QString& id) { store.clientDied(id); }
    static void sourcesChanged(EdsCalendarStore& store) {
        // The list is read before the announcement, so a listener that asks for the calendars in
        // reply gets the new ones.
        store.readCalendars();
        store.announceChange();
    }
};

namespace {

void registrySourcesChanged(ESourceRegistry*, ESource*, gpointer data) {
    auto* registry = static_cast<EdsCalendarStore::Registry*>(data);
    if (registry->owner)
        EdsCalendarStoreAccess::sourcesChanged(*registry->owner);
}

} // namespace

namespace {

void backendDied(EClient*, gpointer data) {
    auto* dead = static_cast<EdsCalendarStore::Client*>(data);
    if (!dead->owner)
        return;
    // The store and id are copied out because the entry may be gone by the next turn. The step is
    // put off because clientDied() destroys the entry and releases the very client whose signal is
    // being handled here.
    QPointer<EdsCalendarStore> store = dead->owner;
    QString id = dead->id;
    later([store, id] {
        if (store)
            EdsCalendarStoreAccess::clientDied(*store, id);
    });
}

} // namespace

EdsCalendarStore::EdsCalendarStore() : zone_(QTimeZone::systemTimeZone()) {}

void EdsCalendarStore::announceReach() {
    if (*open_ && reachChanged)
        reachChanged();
}

void EdsCalendarStore::announceChange() {
    if (*open_ && changed)
        changed();
}

// Closed before anything is torn down: destroying the entries ends their waiting requests with
// null, and whileOpen() then drops the answers instead of calling an owner that is letting go of
// the store.
EdsCalendarStore::~EdsCalendarStore() {
    *open_ = false;
    clients_.clear();
    registry_.reset();
}

// Connections already open are told of the zone here; one still being made gets it in
// clientConnected(). Nothing is announced, so events read earlier keep the instants worked out for
// the old zone until they are asked for again.
void EdsCalendarStore::setZone(const QTimeZone& zone) {
    zone_ = zone;
    for (auto& [id, client] : clients_) {
        if (client->client)
            e_cal_client_set_default_timezone(client->client, icalZone(zone_));
    }
}

void EdsCalendarStore::connectRegistry() {
    // A second call while the first is under way, or after it succeeded, does nothing. After a
    // failure or a vanished service the call tries again.
    if (reach_ == Reach::reachable || reach_ == Reach::trying)
        return;
    reach_ = Reach::trying;
    skipMailProviders();
    // The store may be destroyed before the service answers, so the request carries a guarded
    // pointer on the heap, which the callback takes over and frees.
    auto* guard = new QPointer<EdsCalendarStore>(this);
    e_source_registry_new(
        nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<QPointer<EdsCalendarStore>> owner(static_cast<QPointer<EdsCalendarStore>*>(data));
            // Comes before the result is looked at, so the variable is taken back on failure too,
            // and when the store is gone.
            restoreMailProviders();
            GError* error = nullptr;
            ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
            const QString problem = error ? QString::fromUtf8(error->message) : QString();
            g_clear_error(&error);
            if (!*owner) {
                // Nobody is left to own the registry, so its reference is released here.
                if (registry)
                    g_object_unref(registry);
                return;
            }
            EdsCalendarStoreAccess::registryAnswered(**owner, registry, problem);
        },
        guard);
}

void EdsCalendarStore::registryAnswered(void* handle, const QString& problem) {
    auto* registry = static_cast<ESourceRegistry*>(handle);
    if (!registry) {
        qInfo().noquote() << "KyroZand: the calendar service cannot be reached:" << problem;
        reach_ = Reach::unreachable;
        announceReach();
        return;
    }
    // From here the Registry object owns the reference that came with the answer. Its address is
    // the signals' data, so it must be in place before they are connected.
    registry_ = std::make_unique<Registry>();
    registry_->registry = registry;
    registry_->owner = this;
    for (const char* signal :
         {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
        g_signal_connect(registry, signal, G_CALLBACK(registrySourcesChanged), registry_.get());
    // The registry's proxy does not fail when its service ends; its bus name does go.
    // A name not (yet) owned when the watch begins is started; only its going away after
    // it was seen counts.
    struct Watch {
        QPointer<EdsCalendarStore> owner;
        bool seen = false;
    };
    registry_->watch = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kRegistryName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            static_cast<Watch*>(data)->seen = true;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* watch = static_cast<Watch*>(data);
            // A name without an owner when the watch begins is reported as vanished too; seen
            // tells that case from a real loss.
            if (!watch->seen || !watch->owner)
                return;
            watch->seen = false;
            // Put off to a later turn because registryVanished() destroys the Registry object, and
            // with it the watch this handler belongs to.
            later([store = watch->owner] {
                if (store)
                    EdsCalendarStoreAccess::registryVanished(*store);
            });
        },
        new Watch{this}, [](gpointer data) { delete static_cast<Watch*>(data); });
    // The state and the calendar list are both set before the announcement, so a listener can
    // query at once.
    reach_ = Reach::reachable;
    readCalendars();
    announceReach();
}

void EdsCalendarStore::registryVanished() {
    // By the time this queued step runs, the loss may already have been dealt with.
    if (!*open_ || reach_ != Reach::reachable)
        return;
    qInfo() << "KyroZand: the calendar service went away";
    // Everything is dropped before the announcement, so a listener finds no calendars and no
    // connections of the old service.
    dropEverything();
    reach_ = Reach::unreachable;
    announceReach();
}

void EdsCalendarStore::dropEverything() {
    // Entries still connecting end their waiting requests with null as they go, so queries under
    // way finish without those calendars instead of hanging.
    clients_.clear();
    registry_.reset();
    calendars_.clear();
}

void EdsCalendarStore::readCalendars() {
    calendars_.clear();
    if (!registry_)
        return;
    ESourceRegistry* registry = registry_->registry;
    // Only enabled sources are listed. The list holds a reference to each source, and both are
    // released together at the end.
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        CalendarInfo info;
        info.identifier = fromUtf8(e_source_get_uid(source));
        info.title = fromUtf8(e_source_get_display_name(source));
        auto* selectable =
            static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        // The colour text is a copy that has to be freed. Text that QColor cannot read leaves the
        // info's colour as it was made.
        if (gchar* color = e_source_selectable_dup_color(selectable)) {
            const QColor parsed(QString::fromUtf8(color));
            if (parsed.isValid())
                info.color = parsed;
            g_free(color);
        }
        // The parent source stands for the account. Its id is kept even if the source itself
        // cannot be found; only the title is then missing.
        if (const char* parent = e_source_get_parent(source); parent && *parent) {
            info.accountID = QString::fromUtf8(parent);
            if (ESource* account = e_source_registry_ref_source(registry, parent)) {
                info.accountTitle = fromUtf8(e_source_get_display_name(account));
                g_object_unref(account);
            }
        }
        calendars_.push_back(std::move(info));
    }
    g_list_free_full(sources, g_object_unref);
}

// Makes the entry on first use but does not connect it; withClient() does. The map holds entries
// by pointer, so an entry's address stays the same while others come and go, which the signal
// handlers rely on.
EdsCalendarStore::Client& EdsCalendarStore::client(const QString& id) {
    auto& slot = clients_[id];
    if (!slot) {
        slot = std::make_unique<Client>();
        slot->id = id;
        slot->owner = this;
    }
    return *slot;
}

void EdsCalendarStore::watch(const QStringList& calendarIDs) {
    // Calendars no longer listed lose their connection and view. This happens even when the
    // service is out of reach; only the opening of new ones is skipped then.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (!calendarIDs.contains(it->first))
            it = clients_.erase(it);
        else
            ++it;
    }
    if (reach_ != Reach::reachable)
        return;
    // The empty request only makes sure that the connection, and with it the change view, exists.
    for (const QString& id : calendarIDs)
        withClient(id, [](void*) {});
}

// Hands `then` the calendar's client, opening it if need be. The call may come at once, inside
// this function, or in a later turn, so callers must be ready for both. Null means there is no
// registry, no such source or no connection. The client stays the entry's: `then` must not release
// it.
void EdsCalendarStore::withClient(const QString& id, std::function<void(void*)> then) {
    if (!registry_) {
        then(nullptr);
        return;
    }
    Client& entry = client(id);
    if (entry.client) {
        then(entry.client);
        return;
    }
    entry.waiting.push_back(std::move(then));
    // The connection under way serves this request too; clientConnected() calls the whole list.
    if (entry.connecting)
        return;
    ESource* source = e_source_registry_ref_source(registry_->registry, id.toUtf8().constData());
    if (!source) {
        // Moved out before the calls, so a request that asks again from inside its callback does
        // not change the list being walked. The entry stays without a client, and the next request
        // looks for the source again.
        auto waiting = std::move(entry.waiting);
        entry.waiting.clear();
        for (auto& waiter : waiting)
            waiter(nullptr);
        return;
    }
    entry.connecting = true;
    // Names the entry by id, not by address: watch() may erase it while the connection is being
    // made.
    struct Connect {
        QPointer<EdsCalendarStore> owner;
        QString id;
    };
    // A positive wait would hold a local calendar for all of it: -1 waits for nothing.
    e_cal_client_connect(
        source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), entry.cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Connect> connect(static_cast<Connect*>(data));
            GError* error = nullptr;
            EClient* client = e_cal_client_connect_finish(result, &error);
            if (error) {
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                    qInfo().noquote() << "KyroZand: a calendar cannot be opened:" << error->message;
                g_clear_error(&error);
            }
            if (!connect->owner) {
                if (client)
                    g_object_unref(client);
                return;
            }
            EdsCalendarStoreAccess::clientConnected(*connect->owner, connect->id, client);
        },
        new Connect{this, id});
    g_object_unref(source);
}

void EdsCalendarStore::clientConnected(const QString& id, void* handle) {
    auto* connected = reinterpret_cast<ECalClient*>(handle);
    const auto found = clients_.find(id);
    // The calendar was dropped while it was connecting, so the new connection has no owner and is
    // released.
    if (found == clients_.end()) {
        if (connected)
            g_object_unref(connected);
        return;
    }
    Client& entry = *found->second;
    entry.connecting = false;
    // The list leaves the entry before the failure path erases it; the entry's destructor would
    // otherwise call the same requests as well.
    auto waiting = std::move(entry.waiting);
    entry.waiting.clear();
    if (!connected) {
        // Erased before the requests are told, so the next request for this calendar starts with a
        // fresh entry and a new attempt.
        clients_.erase(found);
        for (auto& waiter : waiting)
            waiter(nullptr);
        return;
    }
    // The entry takes over the reference that came with the connection. The zone is set before any
    // waiting request runs, since instances are generated with it.
    entry.client = connected;
    e_cal_client_set_default_timezone(connected, icalZone(zone_));
    g_signal_connect(connected, "backend-died", G_CALLBACK(backendDied), &entry);
    // The view only tells that something changed; the day is read again as a whole.
    struct ViewRequest {
        QPointer<EdsCalendarStore> owner;
        QString id;
    };
    e_cal_client_get_view(
        connected, "#t", entry.cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ViewRequest> request(static_cast<ViewRequest*>(data));
            ECalClientView* view = nullptr;
            GError* error = nullptr;
            const bool made = e_cal_client_get_view_finish(E_CAL_CLIENT(source), result, &view, &error);
            g_clear_error(&error);
            if (!made || !view)
                return;
            EdsCalendarStore* store = request->owner.data();
            // The empty iterator is only a filler for a store that is gone: the test for the store
            // comes first, so it is never compared.
            const auto found = store ? store->clients_.find(request->id) : decltype(store->clients_.end()){};
            // The view is kept only if the store lives, the calendar is still watched, it has no
            // view yet and its connection is the one this view came from. An entry erased and made
            // again under the same id fails the last test.
            if (!store || found == store->clients_.end() || found->second->view ||
                found->second->client != E_CAL_CLIENT(source)) {
                g_object_unref(view);
                return;
            }
            Client& entry = *found->second;
            entry.view = view;
            // With no flags the view does not report the objects that exist already, which would
            // look like changes. Asking for the UID alone keeps the notices small, since their
            // content is not read.
            e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            GSList fields{const_cast<char*>("UID"), nullptr};
            e_cal_client_view_set_fields_of_interest(view, &fields, nullptr);
            for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, signal, G_CALLBACK(objectsChanged), &entry);
            e_cal_client_view_start(view, nullptr);
            // The first read ran when the calendar opened, before the view existed: a change
            // made in between was told to no one, so the day is read once more now.
            store->announceChange();
        },
        new ViewRequest{this, id});
    for (auto& waiter : waiting)
        waiter(connected);
}

void EdsCalendarStore::clientDied(const QString& id) {
    if (!*open_)
        return;
    // The next request for this calendar makes a new entry and connects again, and the
    // announcement prompts the owner to ask.
    clients_.erase(id);
    announceChange();
}

namespace {

// One occurrences() call, shared by its calendars. Each writes to its own slot in perCalendar, so
// the answer follows the order asked for and not the order of arrival. finishOne() is only called
// through later(), on the main thread, so the count needs no lock.
struct Query {
    std::vector<std::vector<CalendarEvent>> perCalendar;
    int remaining = 0;
    EdsCalendarStore::Answer answer;

    void finishOne() {
        // For two calendars the count starts at 3 and goes 2, 1, 0; the last step joins the lists
        // and answers, once.
        if (--remaining > 0)
            return;
        std::vector<CalendarEvent> all;
        for (auto& list : perCalendar)
            std::move(list.begin(), list.end(), std::back_inserter(all));
        answer(std::move(all));
    }
};

// What one calendar's run needs, owned by that run until its end. Events gather here and reach the
// query in one move. The zones are copies from the start of the run, so a setZone() in between
// does not mix two zones in one list.
struct Generation {
    std::shared_ptr<Query> query;
    std::size_t index = 0;
    CalendarInfo calendar;
    ICalTimezone* userZone = nullptr;
    QTimeZone zone;
    std::vector<CalendarEvent> events;
};

bool hasProperty(ICalComponent* component, ICalPropertyKind kind) {
    ICalProperty* property = i_cal_component_get_first_property(component, kind);
    if (!property)
        return false;
    g_object_unref(property);
    return true;
}

// A stored time carries its zone only as a TZID parameter; the built-in zones resolve it.
ICalTime* storedTime(ICalComponent* component, ICalPropertyKind kind) {
    // The caller owns the time returned and has to release it; null means the property is missing.
    // Any kind other than start or end is read as a recurrence id.
    ICalProperty* property = i_cal_component_get_first_property(component, kind);
    if (!property)
        return nullptr;
    ICalTime* time = kind == I_CAL_DTSTART_PROPERTY ? i_cal_property_get_dtstart(property)
                     : kind == I_CAL_DTEND_PROPERTY ? i_cal_property_get_dtend(property)
                                                    : i_cal_property_get_recurrenceid(property);
    if (time && !i_cal_time_is_utc(time) && !i_cal_time_get_timezone(time)) {
        // A TZID that names no built-in zone leaves the time without one, and instant() then reads
        // it in the user's zone.
        if (ICalParameter* tzid = i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)) {
            if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(i_cal_parameter_get_tzid(tzid)))
                i_cal_time_set_timezone(time, zone);
            g_object_unref(tzid);
        }
    }
    g_object_unref(property);
    return time;
}

CalendarEvent eventOf(ICalComponent* component, ICalTime* start, ICalTime* end, const CalendarInfo& calendar,
                      ICalTimezone* userZone, const QTimeZone& zone) {
    CalendarEvent event;
    event.calendar = calendar;
    event.uid = fromUtf8(i_cal_component_get_uid(component));
    // An absent SUMMARY and an empty one differ: only the first is untitled.
    if (ICalProperty* summary = i_cal_component_get_first_property(component, I_CAL_SUMMARY_PROPERTY)) {
        event.title = fromUtf8(i_cal_property_get_summary(summary));
        g_object_unref(summary);
    }
    if (ICalProperty* location = i_cal_component_get_first_property(component, I_CAL_LOCATION_PROPERTY)) {
        event.location = optionalText(i_cal_property_get_location(location));
        g_object_unref(location);
    }
    if (ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        event.url = optionalText(i_cal_property_get_url(url));
        g_object_unref(url);
    }
    event.isAllDay = i_cal_time_is_date(start);
    event.start = instant(start, userZone, zone);
    // An event without an end gets its start as its end, so it lasts no time.
    event.end = end ? instant(end, userZone, zone) : event.start;
    // Generated occurrences of a series all carry a RECURRENCE-ID; without a rule, one
    // means a changed occurrence kept on its own.
    const bool series =
        hasProperty(component, I_CAL_RRULE_PROPERTY) || hasProperty(component, I_CAL_RDATE_PROPERTY);
    // An occurrence moved from 10:00 to 11:00 keeps 10:00 as its occurrenceDate while start says
    // 11:00, so it can still be matched to its place in the series. A series without a recurrence
    // id uses its own start; a single event leaves the field unset.
    if (series || hasProperty(component, I_CAL_RECURRENCEID_PROPERTY)) {
        ICalTime* original = storedTime(component, I_CAL_RECURRENCEID_PROPERTY);
        event.occurrenceDate =
            original && !i_cal_time_is_null_time(original) ? instant(original, userZone, zone) : event.start;
        if (original)
            g_object_unref(original);
    }
    return event;
}

gboolean collectInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable*, GError**) {
    auto* generation = static_cast<Generation*>(data);
    generation->events.push_back(
        eventOf(component, start, end, generation->calendar, generation->userZone, generation->zone));
    // TRUE asks for the next instance; FALSE would end the run early.
    return TRUE;
}

} // namespace

CalendarStore::Answer EdsCalendarStore::whileOpen(Answer answer) const {
    // Wraps an answer so that it is dropped once the store is closed or gone. The weak pointer
    // covers a flag already freed, the value a store in the middle of its destructor.
    return [open = std::weak_ptr<bool>(open_), answer = std::move(answer)](std::vector<CalendarEvent> events) {
        const std::shared_ptr<bool> stillOpen = open.lock();
        if (stillOpen && *stillOpen)
            answer(std::move(events));
    };
}

void EdsCalendarStore::occurrences(zand::Date start, zand::Date end, const QStringList& calendarIDs,
                                   Answer answer) {
    auto query = std::make_shared<Query>();
    query->answer = whileOpen(std::move(answer));
    std::vector<CalendarInfo> wanted;
    for (const QString& id : calendarIDs) {
        // The ids are matched against the current list. An unknown one is left out, so its events
        // are simply absent from the answer.
        for (const CalendarInfo& info : calendars_) {
            if (info.identifier == id) {
                wanted.push_back(info);
                break;
            }
        }
    }
    query->perCalendar.resize(wanted.size());
    // One step more than the calendars, so an empty query answers in a later turn too.
    query->remaining = int(wanted.size()) + 1;
    // Rounded outwards to whole seconds, so the range never shrinks: 10.5 to 20.2 is asked for as
    // 10 to 21.
    const time_t from = static_cast<time_t>(std::floor(start.unixSeconds()));
    const time_t to = static_cast<time_t>(std::ceil(end.unixSeconds()));
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const CalendarInfo info = wanted[index];
        withClient(info.identifier, [this, query, index, info, from, to](void* handle) {
            auto* client = static_cast<ECalClient*>(handle);
            if (!client) {
                // A calendar without a connection still has to count down, or the query would
                // never answer.
                later([query] { query->finishOne(); });
                return;
            }
            auto* generation = new Generation{query, index, info, icalZone(zone_), zone_, {}};
            e_cal_client_generate_instances(
                client, from, to, nullptr, collectInstance, generation, [](gpointer data) {
                    // Called when the run has ended, however many instances it found. The
                    // Generation passes to the queued step, which frees it after moving the events
                    // into their slot.
                    auto* done = static_cast<Generation*>(data);
                    later([done] {
                        std::unique_ptr<Generation> owned(done);
                        owned->query->perCalendar[owned->index] = std::move(owned->events);
                        owned->query->finishOne();
                    });
                });
        });
    }
    later([query] { query->finishOne(); });
}

void EdsCalendarStore::storedEvents(const QString& calendarID, const QString& uid, Answer answer) {
    // Wrapped at the top, so every way out below, the unknown calendar included, respects a closed
    // store.
    answer = whileOpen(std::move(answer));
    const auto info = std::find_if(calendars_.begin(), calendars_.end(),
                                   [&](const CalendarInfo& c) { return c.identifier == calendarID; });
    if (info == calendars_.end()) {
        later([answer = std::move(answer)] { answer({}); });
        return;
    }
    // Holds copies of the calendar and zone, because calendars_ may be read anew and the zone
    // changed before the service replies.
    struct Lookup {
        CalendarInfo calendar;
        ICalTimezone* userZone = nullptr;
        QTimeZone zone;
        Answer answer;
    };
    withClient(calendarID, [lookup = std::make_shared<Lookup>(
                                Lookup{*info, icalZone(zone_), zone_, std::move(answer)}),
                            uid](void* handle) mutable {
        auto* client = static_cast<ECalClient*>(handle);
        if (!client) {
            later([lookup] { lookup->answer({}); });
            return;
        }
        e_cal_client_get_objects_for_uid(
            client, uid.toUtf8().constData(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The service carries one plain pointer, so the shared pointer travels in a heap
                // copy that is freed here; the local copy keeps the lookup alive for the queued
                // answer.
                std::unique_ptr<std::shared_ptr<Lookup>> owned(static_cast<std::shared_ptr<Lookup>*>(data));
                std::shared_ptr<Lookup> lookup = *owned;
                GSList* components = nullptr;
                GError* error = nullptr;
                std::vector<CalendarEvent> events;
                if (e_cal_client_get_objects_for_uid_finish(reinterpret_cast<ECalClient*>(source), result,
                                                            &components, &error)) {
                    // One uid can name several components, such as a series and its changed
                    // occurrences. One without a start cannot be placed in time and is left out.
                    for (GSList* item = components; item; item = item->next) {
                        ICalComponent* component =
                            e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(item->data));
                        ICalTime* start = storedTime(component, I_CAL_DTSTART_PROPERTY);
                        if (!start)
                            continue;
                        ICalTime* end = storedTime(component, I_CAL_DTEND_PROPERTY);
                        events.push_back(
                            eventOf(component, start, end, lookup->calendar, lookup->userZone, lookup->zone));
                        g_object_unref(start);
                        if (end)
                            g_object_unref(end);
                    }
                    g_slist_free_full(components, g_object_unref);
                }
                g_clear_error(&error);
                // Sent after a failure too, with an empty list, so the caller always hears back
                // while the store is open.
                later([lookup, events = std::move(events)]() mutable { lookup->answer(std::move(events)); });
            },
            new std::shared_ptr<Lookup>(lookup));
    });
}

} // namespace kyrozand

// The entry point by which the module gives out a store, which the caller then owns. The pool
// setting holds for the whole process, not just for this store.
extern "C" Q_DECL_EXPORT kyrozand::CalendarStore* kyrozand_create_calendar_store() {
    // The service's client does its blocking work on GLib's shared pool, whose idle
    // threads would otherwise end 15 s later and wake an idle program once more: like
    // Qt's pool (see main.cpp), they end with their work.
    g_thread_pool_set_max_unused_threads(0);
    return new kyrozand::EdsCalendarStore;
}
