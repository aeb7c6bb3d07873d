/*
 * Holds agendas by plugin id and then by the start of their local day, so dates pass through
 * startOfDay before they are compared or looked up. Moving the asked-for day prunes by the same
 * two-day rule that store applies on entry. Expiry is tested when rows are read as well as in
 * expire, so a late cleanup shows no outdated rows.
 */
#include "Plugins/PluginAgendaCache.h"

#include <cmath>
#include <ctime>

namespace kyrozand {

zand::Date startOfDay(zand::Date date) {
    // Floor, not truncation: -0.5 must become -1, the last second of the day before, rather than
    // 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Let the zone decide: on a day whose clocks jump over midnight this lands on the
    // day's first real instant.
    local.tm_isdst = -1;
    // mktime rewrites its argument, so this copy keeps the calendar day that was wanted.
    std::tm asked = local;
    std::time_t start = std::mktime(&local);
    // A midnight that does not exist may be normalised back into the day before;
    // then the day starts at the first hour that exists.
    if (local.tm_mday != asked.tm_mday) {
        std::tm later = asked;
        // If clocks jump from 00:00 to 01:00 and mktime answered 23:00 of the day before, hour 1
        // gives the right day and ends the loop.
        for (int hour = 1; hour <= 3 && local.tm_mday != asked.tm_mday; ++hour) {
            later = asked;
            later.tm_hour = hour;
            later.tm_isdst = -1;
            start = std::mktime(&later);
            local = later;
        }
    }
    return zand::Date::fromUnixSeconds(static_cast<double>(start));
}

// clock_ must stay declared before agendaDate_, whose initialiser calls it.
PluginAgendaCache::PluginAgendaCache(Clock clock)
    : clock_(std::move(clock)), agendaDate_(startOfDay(clock_())) {}

void PluginAgendaCache::requestAgenda(zand::Date date) {
    agendaDate_ = startOfDay(date);
    const zand::Date today = startOfDay(clock_());
    for (auto& [plugin, days] : agendas_)
        std::erase_if(days, [&](const auto& day) {
            // Comparing doubles exactly works because both sides come from startOfDay.
            return day.first != agendaDate_.secondsSinceReference && day.first != today.secondsSinceReference;
        });
}

zand::PluginMessage PluginAgendaCache::agendaRequest(const std::string& pluginID,
                                                     const zand::Uuid& session) const {
    zand::PluginMessage message("agendaRequest", pluginID, session, 0);
    // Carries the stored day, so requestAgenda has to run first.
    message.agendaDate = agendaDate_;
    return message;
}

bool PluginAgendaCache::store(const std::string& pluginID, const zand::PluginAgenda& agenda) {
    const zand::Date day = startOfDay(agenda.date);
    if (day != agendaDate_ && day != startOfDay(clock_()))
        return false;
    agendas_[pluginID][day.secondsSinceReference] = agenda;
    return true;
}

bool PluginAgendaCache::expire() {
    const zand::Date now = clock_();
    bool dropped = false;
    // The test is negated so that an agenda expiring exactly now is dropped. A plugin whose days
    // are all gone keeps its empty map until remove, so agendas() stays non-empty.
    for (auto& [plugin, days] : agendas_)
        dropped |= std::erase_if(days, [&](const auto& day) { return !(day.second.expiresAt > now); }) > 0;
    return dropped;
}

void PluginAgendaCache::remove(const std::string& pluginID) {
    agendas_.erase(pluginID);
}

std::vector<AgendaEntry> PluginAgendaCache::agenda(zand::Date date,
                                                   const std::set<std::string>& ready) const {
    const double day = startOfDay(date).secondsSinceReference;
    const zand::Date now = clock_();
    std::vector<AgendaEntry> rows;
    // std::map keeps plugin ids in ascending order.
    for (const auto& [plugin, days] : agendas_) {
        const auto found = days.find(day);
        if (found == days.end() || !(found->second.expiresAt > now) || !ready.contains(plugin))
            continue;
        for (const auto& e : found->second.entries) {
            const auto text = [](const std::optional<std::string>& value) -> std::optional<QString> {
                if (!value)
                    return std::nullopt;
                return QString::fromStdString(*value);
            };
            const auto link = [](const std::optional<std::string>& value) -> std::optional<QUrl> {
                if (!value)
                    return std::nullopt;
                // Text that strict parsing rejects yields an invalid QUrl, not an absent one.
                return QUrl(QString::fromStdString(*value), QUrl::StrictMode);
            };
            // The plugin prefix separates equal entry ids: entry 1 of plugins a and b becomes a:1
            // and b:1.
            rows.push_back(AgendaEntry{QString::fromStdString(plugin + ":" + e.id), QString::fromStdString(e.title),
                                       e.start, e.end, e.allDay, QString::fromStdString(e.source),
                                       QString::fromStdString(e.color), text(e.location), link(e.url),
                                       link(e.meetingURL), text(e.externalID), std::nullopt, e.isTask});
        }
    }
    return rows;
}

} // namespace kyrozand
