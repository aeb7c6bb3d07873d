#pragma once

// One row of the day agenda, from a system calendar event or from a plugin's agenda
// contribution. Lists tell rows apart by `id`.

#include <optional>
#include <string>

#include "zand/Json.h"

namespace kyrozand {

struct AgendaEntry {
    std::string id;
    std::string title;
    zand::Date start;
    zand::Date end;
    bool isAllDay = false;
    std::string source;
    std::string colorHex; // "#" and six hexadecimal digits
    std::optional<std::string> location;
    std::optional<std::string> url;        // the link that opening the row follows
    std::optional<std::string> meetURL;    // a meeting link
    std::optional<std::string> externalID; // shared by copies of one event across sources
    std::optional<std::string> nativeID;   // the system event's own identifier
    bool isTask = false;

    friend bool operator==(const AgendaEntry&, const AgendaEntry&) = default;
};

} // namespace kyrozand
