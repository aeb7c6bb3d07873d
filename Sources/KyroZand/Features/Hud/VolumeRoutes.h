#pragma once

// The plugin control chosen for each audio output, by output UID. An output without
// an entry uses the system's own volume. At most 64 outputs keep a choice.

#include <QByteArray>

#include <map>
#include <optional>
#include <string>

#include "Features/Hud/PluginVolumeRegistry.h"

namespace kyrozand {

class VolumeRoutes {
public:
    static constexpr std::size_t maximumOutputs = 64;

    [[nodiscard]] std::optional<PluginVolumeTarget> target(const std::string& output) const;
    // None removes the choice; a choice for a 65th output is dropped.
    void set(const std::optional<PluginVolumeTarget>& target, const std::string& output);
    [[nodiscard]] const std::map<std::string, PluginVolumeTarget>& outputs() const { return outputs_; }

    // {"outputs":{"<uid>":{"pluginID":…,"endpointID":…}}}; none when it does not decode.
    [[nodiscard]] static std::optional<VolumeRoutes> decode(const QByteArray& data);
    [[nodiscard]] QByteArray encode() const;

private:
    std::map<std::string, PluginVolumeTarget> outputs_;
};

} // namespace kyrozand
