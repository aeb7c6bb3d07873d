#pragma once

// Rows that a plugin adds to the day agenda beside the system's calendar events: one
// contribution per plugin and day, with a short lifetime, so rows stay visible only
// while the plugin keeps sending fresh ones.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"

namespace zand {

struct PluginAgendaEntry {
    static constexpr std::size_t maximumIdBytes = 512;
    static constexpr std::size_t maximumTitleCharacters = 300;
    static constexpr std::size_t maximumSourceCharacters = 100;
    static constexpr std::size_t maximumLocationCharacters = 300;
    static constexpr std::size_t maximumExternalIDCharacters = 512;
    static constexpr std::size_t maximumLinkBytes = 2048;

    std::string id; // unique within its contribution
    std::string title;
    Date start;
    Date end;
    bool allDay = false;
    std::string source;
    std::string color; // "#RRGGBB"
    std::optional<std::string> location;
    // Links keep their absolute text. Reading refuses text that is not a URI reference;
    // only https links without credentials pass validation.
    std::optional<std::string> url;
    std::optional<std::string> meetingURL;
    std::optional<std::string> externalID;
    bool isTask = false;

    PluginAgendaEntry() = default;
    PluginAgendaEntry(std::string id, std::string title, Date start, Date end, bool allDay,
                      std::string source, std::string color, std::optional<std::string> location,
                      std::optional<std::string> url, std::optional<std::string> meetingURL,
                      std::optional<std::string> externalID, bool isTask)
        : id(std::move(id)), title(std::move(title)), start(start), end(end), allDay(allDay),
          source(std::move(source)), color(std::move(color)), location(std::move(location)),
          url(std::move(url)), meetingURL(std::move(meetingURL)), externalID(std::move(externalID)),
          isTask(isTask) {}

    // "Invalid agenda entry." or, for a link, "Invalid agenda link."
    void validate() const;

    // Texts compare under canonical equivalence.
    friend bool operator==(const PluginAgendaEntry& a, const PluginAgendaEntry& b);

    static PluginAgendaEntry fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginAgenda {
    static constexpr std::size_t maximumEntries = 64;
    static constexpr double maximumFetchedAheadSeconds = 30;
    static constexpr double maximumLifetimeSeconds = 600;

    Date date; // any instant of the day the contribution is for
    Date fetchedAt;
    Date expiresAt;
    std::vector<PluginAgendaEntry> entries;

    PluginAgenda() = default;
    PluginAgenda(Date date, Date fetchedAt, Date expiresAt, std::vector<PluginAgendaEntry> entries)
        : date(date), fetchedAt(fetchedAt), expiresAt(expiresAt), entries(std::move(entries)) {}

    // Checks the contribution against the receiver's current wall time:
    // "Invalid agenda contribution.", then the first failing entry's own sentence.
    void validate(Date now) const;

    friend bool operator==(const PluginAgenda&, const PluginAgenda&) = default;

    static PluginAgenda fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
