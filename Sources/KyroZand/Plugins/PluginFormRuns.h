#pragma once

// The host's side of plugin forms: a submitted form runs its action through the
// action router with the plugin itself as caller, and a run waiting for review is
// approved only while the form, the action and the values are still the ones the
// user saw. Nothing the view holds is trusted. Main thread only, like the router.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Plugins/Views/PluginFormHost.h"
#include "zand/ActionRouter.h"
#include "zand/PluginForm.h"
#include "zand/PluginSnapshot.h"
#include "zand/RouterClock.h"

namespace kyrozand {

class PluginFormRuns final : public PluginFormHost {
public:
    static constexpr const char* unavailable =
        "This form changed or is unavailable. Review the current values.";
    static constexpr const char* notStarted = "The action could not be started.";
    static constexpr const char* changed =
        "This form changed. Review the current values before trying again.";

    // What the store knows of a plugin at the moment of asking.
    struct Plugin {
        bool ready = false;   // finished its handshake
        bool running = false; // its status is exactly "Running"
        bool forms = false;   // negotiated "forms-v1"
        const zand::PluginSnapshot* snapshot = nullptr;
    };
    using Lookup = std::function<Plugin(const std::string& pluginID)>;

    PluginFormRuns(zand::ActionRouter& router, Lookup lookup,
                   zand::RouterClock clock = zand::RouterClock::system());

    // The id of the run the router made; throws `ModuleProblem`.
    [[nodiscard]] zand::Uuid submit(const std::string& pluginID, const zand::PluginForm& form,
                                    const zand::PluginValues& values);
    // Throws `ModuleProblem`; a refusal declines a waiting run of this plugin.
    void approve(const std::string& pluginID, const zand::PluginForm& form, const zand::Uuid& runID);
    // A newly accepted snapshot: waiting runs of forms it no longer carries unchanged
    // are declined.
    void snapshotAccepted(const std::string& pluginID, const zand::PluginSnapshot& snapshot);

    // As the form cards ask for it.
    [[nodiscard]] zand::Uuid submitForm(const std::string& pluginID, const zand::PluginForm& form,
                                        const zand::PluginValues& values) override {
        return submit(pluginID, form, values);
    }
    void approveForm(const std::string& pluginID, const zand::PluginForm& form,
                     const zand::Uuid& runID) override {
        approve(pluginID, form, runID);
    }
    void cancelRun(const zand::Uuid& runID) override;
    [[nodiscard]] std::optional<zand::ActionRun> run(const zand::Uuid& id) const override;

    [[nodiscard]] const std::map<zand::Uuid, std::pair<std::string, zand::PluginForm>>& pending() const {
        return pending_;
    }

    [[nodiscard]] static bool carries(const zand::PluginSnapshot* snapshot, const zand::PluginForm& form);

private:
    void declineWaiting(const zand::Uuid& id);

    zand::ActionRouter& router_;
    Lookup lookup_;
    zand::RouterClock clock_;
    std::map<zand::Uuid, std::pair<std::string, zand::PluginForm>> pending_;
};

} // namespace kyrozand
