#pragma once

// The desktop's calendars as evolution-data-server keeps them. Everything is
// asynchronous on the GLib main context Qt's event loop runs, so a slow or missing
// service never stalls the main thread; a registry that goes away makes the store
// unreachable until the next `connectRegistry()`.

#include <QObject>
#include <QTimeZone>

#include <map>
#include <memory>
#include <vector>

#include "Features/Calendar/CalendarStore.h"

namespace kyrozand {

// A QObject only so that callbacks of the service can tell whether it still exists.
class EdsCalendarStore final : public QObject, public CalendarStore {
public:
    EdsCalendarStore();
    ~EdsCalendarStore() override;

    [[nodiscard]] Reach reach() const override { return reach_; }
    void connectRegistry() override;
    [[nodiscard]] const std::vector<CalendarInfo>& calendars() const override { return calendars_; }
    void watch(const QStringList& calendarIDs) override;
    void storedEvents(const QString& calendarID, const QString& uid, Answer answer) override;
    void occurrences(zand::Date start, zand::Date end, const QStringList& calendarIDs,
                     Answer answer) override;
    void setZone(const QTimeZone& zone) override;

    // Calls the callbacks of the interface, if set.
    void announceReach();
    void announceChange();

    struct Client;
    struct Registry;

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
    // An answer that is dropped once the store begins to close.
    [[nodiscard]] Answer whileOpen(Answer answer) const;

    Reach reach_ = Reach::unknown;
    std::unique_ptr<Registry> registry_;
    std::vector<CalendarInfo> calendars_;
    std::map<QString, std::unique_ptr<Client>> clients_;
    QTimeZone zone_;
    // Closing the service's objects runs its main loop once more, which delivers the
    // answers and notices already on their way: from then on none reaches the caller.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

} // namespace kyrozand
