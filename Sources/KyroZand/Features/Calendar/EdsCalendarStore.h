#pragma once

// The desktop's calendars as evolution-data-server keeps them: the registry's enabled
// calendar sources, the occurrences of their events in a time window, and word of every
// change. Everything is asynchronous on the GLib main context Qt's event loop runs, so
// a slow or missing service never stalls the main thread; a registry that goes away
// makes the store unreachable until the next `connectRegistry()`.

#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Features/Calendar/CalendarEvent.h"

namespace kyrozand {

class EdsCalendarStore final : public QObject {
    Q_OBJECT
public:
    enum class Reach { unknown, trying, reachable, unreachable };

    explicit EdsCalendarStore(QObject* parent = nullptr);
    ~EdsCalendarStore() override;

    [[nodiscard]] Reach reach() const { return reach_; }
    // Asks for the registry unless it is there or being asked for; `reachChanged`
    // follows the answer.
    void connectRegistry();

    // The registry's enabled calendars in its own order; empty while not reachable.
    [[nodiscard]] const std::vector<CalendarInfo>& calendars() const { return calendars_; }

    // Keeps a connection and a change view open to exactly these calendars.
    void watch(const QStringList& calendarIDs);

    using Answer = std::function<void(std::vector<CalendarEvent>)>;
    // The occurrences in [start, end) of the named calendars, calendar by calendar in the
    // order given; a calendar that cannot be read adds nothing. `answer` is always
    // called, later, on the main thread.
    void occurrences(zand::Date start, zand::Date end, const QStringList& calendarIDs, Answer answer);

    // The zone in which zoneless times and all-day dates are read.
    void setZone(const QTimeZone& zone);

    struct Client;
    struct Registry;

Q_SIGNALS:
    void reachChanged();
    // A calendar source or an event of a watched calendar changed.
    void changed();

private:
    friend struct EdsCalendarStoreAccess;
    void registryAnswered(void* registry, const QString& problem);
    void registryVanished();
    void readCalendars();
    void dropEverything();
    Client& client(const QString& id);
    void clientConnected(const QString& id, void* client);
    void clientDied(const QString& id);
    void withClient(const QString& id, std::function<void(void* client)> then);

    Reach reach_ = Reach::unknown;
    std::unique_ptr<Registry> registry_;
    std::vector<CalendarInfo> calendars_;
    std::map<QString, std::unique_ptr<Client>> clients_;
    QTimeZone zone_;
};

} // namespace kyrozand
