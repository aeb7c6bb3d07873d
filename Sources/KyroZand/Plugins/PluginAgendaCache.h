#pragma once

// Plugins' contributions to the day agenda: at most one per plugin and day, kept only
// for the day last asked for and for today, each until it expires. Turns one day's
// contributions into agenda rows and says whom to ask when the asked-for day changes.
// Main thread only.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Features/Calendar/AgendaEntry.h"
#include "zand/Json.h"
#include "zand/PluginAgenda.h"
#include "zand/PluginMessage.h"

namespace kyrozand {

// The start of the day that holds `date`, in the session's time zone (TZ): the first
// instant of that calendar day, also on a day whose midnight does not exist.
[[nodiscard]] zand::Date startOfDay(zand::Date date);

class PluginAgendaCache {
public:
    using Contributions = std::map<std::string, std::map<double, zand::PluginAgenda>>;
    using Clock = std::function<zand::Date()>;

    explicit PluginAgendaCache(Clock clock = &zand::Date::now);

    // Sets the asked-for day and drops every contribution of another day than that
    // one and today. The store then sends `agendaRequest` to each ready plugin that
    // negotiated "agenda-v1" and has a worker.
    void requestAgenda(zand::Date date);
    // The "agendaRequest" message for one plugin's session.
    [[nodiscard]] zand::PluginMessage agendaRequest(const std::string& pluginID,
                                                    const zand::Uuid& session) const;
    // An accepted contribution: kept under its day when that day is the asked-for day
    // or today (a newer one replaces the older); any other day is ignored.
    [[nodiscard]] bool store(const std::string& pluginID, const zand::PluginAgenda& agenda);
    // Drops expired contributions; true when something went.
    [[nodiscard]] bool expire();
    // A stopped plugin leaves nothing behind.
    void remove(const std::string& pluginID);

    // The rows of that day: plugins in ascending id order, each entry as it came,
    // only of plugins in `ready` and of contributions not yet expired.
    [[nodiscard]] std::vector<AgendaEntry> agenda(zand::Date date, const std::set<std::string>& ready) const;

    [[nodiscard]] const Contributions& agendas() const { return agendas_; }
    [[nodiscard]] zand::Date agendaDate() const { return agendaDate_; }

private:
    Clock clock_;
    Contributions agendas_;
    zand::Date agendaDate_;
};

} // namespace kyrozand
