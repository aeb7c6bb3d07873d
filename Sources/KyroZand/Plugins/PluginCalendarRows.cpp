#include "Plugins/PluginCalendarRows.h"

#include <QPointer>

#include "Features/Calendar/CalendarManager.h"
#include "Plugins/NativePluginStore.h"

namespace kyrozand::PluginCalendarRows {

void connect(NativePluginStore& store, CalendarManager& calendar) {
    const QPointer<NativePluginStore> host(&store);
    CalendarManager::PluginAgendas agendas;
    agendas.agendaOn = [host](zand::Date date) {
        return host ? host->agenda(date) : std::vector<AgendaEntry>{};
    };
    agendas.requestAgenda = [host](zand::Date date) {
        if (host)
            host->requestAgenda(date);
    };
    // The calendar shows its empty state rather than the access prompt once any
    // plugin contributed, even with no rows for the shown day.
    agendas.hasAgendas = [host] { return host && !host->agendas().empty(); };
    calendar.setPluginAgendas(std::move(agendas));
    QObject::connect(&store, &NativePluginStore::agendasChanged, &calendar,
                     &CalendarManager::pluginAgendasChanged);
}

} // namespace kyrozand::PluginCalendarRows
