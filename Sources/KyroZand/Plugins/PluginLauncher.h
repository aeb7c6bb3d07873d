#pragma once

// Where the plugin store starts and ends plugin workers. The store decides when a
// plugin runs (start, wake, enable, install, restart) and when it stops (sleep, stop,
// disable, update, removal); the launcher owns the workers themselves. Until a real
// launcher is installed nothing runs, and the settings show "Stopped".

#include <string>
#include <vector>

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
};

// The launcher of a host that runs nothing.
class IdleLauncher final : public PluginLauncher {
public:
    void launch(const NativePluginRecord&) override {}
    void stop(const std::string&) override {}
    [[nodiscard]] std::vector<std::string> workers() const override { return {}; }
};

} // namespace kyrozand
