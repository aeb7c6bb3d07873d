#pragma once

// Where the plugin store starts and ends plugin workers. The store decides when a
// plugin runs (start, wake, enable, install, restart) and when it stops (sleep, stop,
// disable, update, removal); the launcher owns the workers themselves. Until a real
// launcher is installed nothing runs, and the settings show "Stopped".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "zand/PluginLines.h"
#include "zand/PluginMessage.h"

namespace kyrozand {

struct NativePluginRecord;

class PluginLauncher {
public:
    virtual ~PluginLauncher() = default;

    // Starts the plugin's worker; a plugin whose worker runs (or is being launched)
    // is left alone.
    virtual void launch(const NativePluginRecord& record) = 0;
    // Ends the plugin's worker, if it has one. Never fails.
    virtual void stop(const std::string& id) = 0;
    // Ids of the plugins that have a worker, launching ones included.
    [[nodiscard]] virtual std::vector<std::string> workers() const = 0;

    // What the workers report to the store, on the main thread and only while the
    // reporting worker is still the plugin's current one.
    struct Events {
        std::function<void(const std::string& id, zand::PluginMessage message)> message;
        std::function<void(const std::string& id)> exited;
        // The worker failed; why, for the log (the screen shows "Plugin sent invalid data.").
        std::function<void(const std::string& id, const zand::PluginLines::Refusal& why)> failed;
        // The launch did not get a worker running; the sentence to show.
        std::function<void(const std::string& id, const QString& sentence)> launchFailed;
    };
    virtual void setEvents(Events events) { events_ = std::move(events); }

    // The session of the plugin's running worker; none while it launches or without one.
    [[nodiscard]] virtual std::optional<zand::Uuid> session(const std::string&) const { return std::nullopt; }
    // Whether the plugin is an application that has not yet connected with its token.
    [[nodiscard]] virtual bool awaitingConnection(const std::string&) const { return false; }
    // Queues a message for the plugin's running worker; the failure's sentence, or nothing.
    [[nodiscard]] virtual std::optional<QString> send(const std::string&, const zand::PluginMessage&) {
        return QStringLiteral("Plugin input queue is unavailable or full.");
    }

protected:
    Events events_;
};

// The launcher of a host that runs nothing.
class IdleLauncher final : public PluginLauncher {
public:
    void launch(const NativePluginRecord&) override {}
    void stop(const std::string&) override {}
    [[nodiscard]] std::vector<std::string> workers() const override { return {}; }
};

} // namespace kyrozand
