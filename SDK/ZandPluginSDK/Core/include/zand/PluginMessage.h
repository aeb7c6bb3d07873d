#pragma once

// The one record that travels between the notch application and a native plugin, in
// both directions and over both transports: a fixed header and sixteen optional
// payloads. On the wire each message is its JSON object on a line of its own
// (`encoded()`, and `PluginLines` to read them back). The envelope checks nothing of
// its payloads: every receiver validates the payload it takes.
//
// The conversation (hello, ready with sequence 0 and the chosen features, numbered
// messages, heartbeats, the nine types a plugin may send and the feature each needs)
// is described, with an example of every message, in SDK/README.md.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAgenda.h"
#include "zand/PluginBusMessage.h"
#include "zand/PluginCustomView.h"
#include "zand/PluginSnapshot.h"
#include "zand/PluginTransientCaption.h"
#include "zand/PluginViewResource.h"
#include "zand/PluginVolume.h"

namespace zand {

// The user's locale as the host's own views read it, told to the plugin in "hello" so
// that what the plugin lays out lines up with what the host draws around it: a month
// grid's first column is `firstWeekday`.
struct PluginLocale {
    std::string identifier;        // ICU form: "de_DE", "ar_EG", "en_US"
    std::int64_t firstWeekday = 1; // 1 for Sunday up to 7 for Saturday

    friend bool operator==(const PluginLocale&, const PluginLocale&) = default;

    static PluginLocale fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginMessage {
    static constexpr std::int64_t interfaceVersion = 1;

    std::int64_t apiVersion = interfaceVersion;
    std::string type;
    std::string pluginID;
    Uuid session;               // one launch of the plugin
    std::uint64_t sequence = 0; // the host sends 0 in every message of its own

    std::optional<std::string> action;
    std::optional<PluginSnapshot> snapshot;
    std::optional<std::vector<std::string>> features;
    std::optional<bool> visible;
    std::optional<PluginFrame> frame;
    std::optional<PluginBusMessage> bus;
    std::optional<PluginAgenda> agenda;
    std::optional<Date> agendaDate;
    std::optional<PluginViewEvent> viewEvent;
    std::optional<PluginVolumeCommand> volumeCommand;
    std::optional<PluginVolumeResult> volumeResult;
    std::optional<PluginViewResourceRequest> viewResource;
    std::optional<PluginViewResourceResult> viewResourceResult;
    std::optional<Uuid> viewResourceCancel;
    std::optional<PluginTransientCaption> caption;
    std::optional<PluginLocale> locale; // in "hello" only

    // Every field but the interface version, which is always 1 here; payloads are
    // absent unless given.
    PluginMessage(std::string type, std::string pluginID, Uuid session, std::uint64_t sequence,
                  std::optional<std::string> action = std::nullopt,
                  std::optional<PluginSnapshot> snapshot = std::nullopt,
                  std::optional<std::vector<std::string>> features = std::nullopt,
                  std::optional<bool> visible = std::nullopt, std::optional<PluginFrame> frame = std::nullopt,
                  std::optional<PluginBusMessage> bus = std::nullopt,
                  std::optional<PluginAgenda> agenda = std::nullopt,
                  std::optional<Date> agendaDate = std::nullopt,
                  std::optional<PluginViewEvent> viewEvent = std::nullopt,
                  std::optional<PluginVolumeCommand> volumeCommand = std::nullopt,
                  std::optional<PluginVolumeResult> volumeResult = std::nullopt,
                  std::optional<PluginViewResourceRequest> viewResource = std::nullopt,
                  std::optional<PluginViewResourceResult> viewResourceResult = std::nullopt,
                  std::optional<Uuid> viewResourceCancel = std::nullopt,
                  std::optional<PluginTransientCaption> caption = std::nullopt);

    // The message as one line: compact JSON and one line feed. Fails with "Plugin
    // message exceeds its limit." when the JSON is longer than
    // `PluginLines::maximumBytes`, or with the writer's error (a non-finite number in
    // a payload); nothing is produced then.
    [[nodiscard]] std::string encoded() const;

    // Reads every header key (missing, null or mistyped fails) and each payload that
    // is present and not null; tests nothing else, not even the interface version.
    static PluginMessage fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;

private:
    PluginMessage() = default; // for decoding, which fills every header field
};

} // namespace zand
