/*
 * Maps an output's UID to the plugin control chosen for it and turns the map to and from JSON. An
 * empty UID, meaning no output, never has a route and cannot be given one.
 */
#include "Features/Hud/VolumeRoutes.h"

namespace kyrozand {

std::optional<PluginVolumeTarget> VolumeRoutes::target(const std::string& output) const {
    if (output.empty())
        return std::nullopt;
    auto found = outputs_.find(output);
    return found == outputs_.end() ? std::nullopt : std::optional(found->second);
}

// The limit holds only for new outputs: with 64 stored, an existing choice can still be replaced
// or removed.
void VolumeRoutes::set(const std::optional<PluginVolumeTarget>& target, const std::string& output) {
    if (output.empty())
        return;
    if (!target) {
        outputs_.erase(output);
        return;
    }
    if (auto found = outputs_.find(output); found != outputs_.end()) {
        found->second = *target;
        return;
    }
    if (outputs_.size() < maximumOutputs)
        outputs_.emplace(output, *target);
}

// One entry that fails to decode makes the whole result none, so the caller can tell unreadable
// data from an empty map.
std::optional<VolumeRoutes> VolumeRoutes::decode(const QByteArray& data) {
    try {
        const zand::json::Value document = zand::json::parse(std::string_view(data.constData(), data.size()));
        const zand::json::ObjectReader reader(document);
        VolumeRoutes routes;
        routes.outputs_ = reader.required<std::map<std::string, PluginVolumeTarget>>("outputs");
        return routes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QByteArray VolumeRoutes::encode() const {
    zand::json::Value document = zand::json::object();
    document["outputs"] = zand::json::encode(outputs_);
    return QByteArray::fromStdString(zand::json::write(document));
}

} // namespace kyrozand
