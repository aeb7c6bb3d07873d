#pragma once

// One row of the merged day agenda: a calendar event of the desktop's calendars or an
// entry of a plugin's agenda contribution. Lists tell rows apart by `id`.

#include <QString>
#include <QUrl>

#include <optional>

#include "zand/Json.h"

namespace kyrozand {

struct AgendaEntry {
    QString id;
    QString title;
    zand::Date start;
    zand::Date end;
    bool isAllDay = false;
    QString source;
    QString colorHex; // "#RRGGBB"
    std::optional<QString> location;
    std::optional<QUrl> url;
    std::optional<QUrl> meetURL;
    // Shared by copies of one event across sources: the key of de-duplication.
    std::optional<QString> externalID;
    // The identity of a desktop calendar event; none for plugin rows.
    std::optional<QString> nativeID;
    bool isTask = false;

    friend bool operator==(const AgendaEntry&, const AgendaEntry&) = default;
};

} // namespace kyrozand
