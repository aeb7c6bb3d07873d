#pragma once

// What a form card asks of the plugin host: submit, approve and cancel, and the run
// it follows. Failures are `ModuleProblem` sentences, shown unchanged.

#include <memory>
#include <optional>
#include <string>

#include "zand/ActionRecords.h"
#include "zand/PluginForm.h"

namespace kyrozand {

class PluginFormHost {
public:
    PluginFormHost() = default;
    PluginFormHost(const PluginFormHost&) = delete;
    PluginFormHost& operator=(const PluginFormHost&) = delete;
    virtual ~PluginFormHost() = default;
    [[nodiscard]] virtual zand::Uuid submitForm(const std::string& pluginID, const zand::PluginForm& form,
                                                const zand::PluginValues& values) = 0;
    virtual void approveForm(const std::string& pluginID, const zand::PluginForm& form,
                             const zand::Uuid& runID) = 0;
    // Declines a waiting run or asks a running one to stop; failures are dropped.
    virtual void cancelRun(const zand::Uuid& runID) = 0;
    // The router's run with this id, while it still holds it.
    [[nodiscard]] virtual std::optional<zand::ActionRun> run(const zand::Uuid& runID) const = 0;

    // For a call that reaches the host on a later turn, from a card that may be gone by
    // then: it finds the host only while the host lives.
    [[nodiscard]] std::weak_ptr<PluginFormHost* const> lifetime() const { return self_; }

private:
    std::shared_ptr<PluginFormHost* const> self_ = std::make_shared<PluginFormHost* const>(this);
};

} // namespace kyrozand
