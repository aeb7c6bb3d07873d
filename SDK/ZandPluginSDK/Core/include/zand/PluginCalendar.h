#pragma once

// The standard calendar actions: list the events of a short range page by page, and
// verify an event linked earlier by its reference. Both ends share the declarations,
// the records with their limits and the canonical JSON they are measured in. Event
// times are seconds since 1970, not the library's 2001-based dates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginCalendarReference {
    static constexpr std::size_t maximumFieldBytes = 512;
    static constexpr std::size_t maximumJsonBytes = 1800;

    std::string calendar;
    std::string event;
    std::string occurrence;

    PluginCalendarReference() = default;
    PluginCalendarReference(std::string calendar, std::string event, std::string occurrence)
        : calendar(std::move(calendar)), event(std::move(event)), occurrence(std::move(occurrence)) {}

    // "Invalid calendar reference."
    void validate() const;

    friend bool operator==(const PluginCalendarReference&, const PluginCalendarReference&) = default;
    friend auto operator<=>(const PluginCalendarReference&, const PluginCalendarReference&) = default;

    static PluginCalendarReference fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginCalendarEvent {
    static constexpr std::size_t maximumTitleBytes = 180;
    static constexpr std::size_t maximumCalendarNameBytes = 120;
    static constexpr std::size_t maximumJsonBytes = 1900;
    static constexpr double earliestSeconds = -2208988800.0; // 1900-01-01 00:00:00 UTC
    static constexpr double latestSeconds = 4133980800.0;    // 2101-01-01 00:00:00 UTC

    PluginCalendarReference reference;
    std::string title;
    std::string calendarName;
    double start = 0; // seconds since 1970
    double end = 0;   // seconds since 1970
    bool allDay = false;
    std::optional<std::string> url;        // absolute link text
    std::optional<std::string> meetingURL; // absolute link text

    PluginCalendarEvent() = default;
    PluginCalendarEvent(PluginCalendarReference reference, std::string title, std::string calendarName,
                        Date start, Date end, bool allDay, std::optional<std::string> url = std::nullopt,
                        std::optional<std::string> meetingURL = std::nullopt)
        : reference(std::move(reference)), title(std::move(title)), calendarName(std::move(calendarName)),
          start(start.unixSeconds()), end(end.unixSeconds()), allDay(allDay), url(std::move(url)),
          meetingURL(std::move(meetingURL)) {}

    // The reference's sentence, "Calendar event exceeds the text or date limits." or
    // "Invalid calendar website link.".
    void validate() const;

    friend bool operator==(const PluginCalendarEvent&, const PluginCalendarEvent&) = default;

    static PluginCalendarEvent fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginCalendarRange {
    Date start;
    Date end;
    std::int64_t offset = 0;
};

struct PluginCalendarContract {
    static constexpr std::size_t maximumPageEvents = 6;
    static constexpr std::size_t maximumPageBytes = 2048;
    static constexpr std::size_t maximumListEvents = 10000;
    static constexpr double maximumSpanSeconds = 172800;
    static constexpr std::size_t maximumLinkBytes = 500;

    [[nodiscard]] static const PluginRegisteredAction& list(); // "list_calendar_events"
    [[nodiscard]] static const PluginRegisteredAction& read(); // "read_calendar_event"

    // Canonical JSON; the writer's own error for a number that is not finite.
    [[nodiscard]] static std::string json(const json::Value& value);
    template <json::JsonRecord T> [[nodiscard]] static std::string json(const T& record) {
        return json(record.toJson());
    }

    // https, a host, no user or password, at most 500 bytes.
    [[nodiscard]] static bool safeURL(std::string_view link);
    // The text cut by whole characters from its end until it fits in `bytes`.
    [[nodiscard]] static std::string bounded(std::string_view text, std::size_t bytes);
    // The entry offers `action` (`list` or `read`) under any title, with a timeout of at
    // most 60 s.
    [[nodiscard]] static bool accepts(const PluginCatalogEntry& entry, const PluginRegisteredAction& action);

    // Provider side.
    [[nodiscard]] static PluginCalendarRange range(const PluginValues& arguments);
    [[nodiscard]] static PluginCalendarReference reference(const PluginValues& arguments);
    [[nodiscard]] static PluginValues page(const std::vector<PluginCalendarEvent>& events,
                                           std::int64_t offset, Date now);
    [[nodiscard]] static PluginValues result(const std::optional<PluginCalendarEvent>& event, Date now);
};

} // namespace zand
