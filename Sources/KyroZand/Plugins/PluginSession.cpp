#include "Plugins/PluginSession.h"

#include <algorithm>

#include "zand/ModuleProblem.h"

namespace kyrozand::PluginSession {

using zand::ModuleProblem;
using zand::PluginMessage;

const std::vector<std::string>& hostFeatures() {
    static const std::vector<std::string> features{"dashboard-v1",
                                                   "inline-media-v1",
                                                   "panels-v1",
                                                   "artwork-v1",
                                                   "diagrams-v1",
                                                   "actions-v1",
                                                   "actions-long-running-v1",
                                                   "run-display-v1",
                                                   "control-cards-v1",
                                                   "forms-v1",
                                                   "agenda-v1",
                                                   "collections-v1",
                                                   "custom-views-v1",
                                                   "presentation-v1",
                                                   "volume-v1",
                                                   "view-resources-v1",
                                                   "isolated-frames-v1",
                                                   "https-frames-v1",
                                                   "transient-caption-v1"};
    return features;
}

const std::vector<std::string_view>& acceptedTypes() {
    static const std::vector<std::string_view> types{"snapshot", "heartbeat",    "frame",
                                                     "bus",      "agenda",       "present",
                                                     "caption",  "volumeResult", "viewResourceResult"};
    return types;
}

Features negotiate(const std::optional<std::vector<std::string>>& offered) {
    Features features;
    if (!offered)
        return features;
    // A repeated name still takes one of the 16 places.
    const std::size_t count = std::min(offered->size(), maximumNegotiatedFeatures);
    features.insert(offered->begin(), offered->begin() + static_cast<std::ptrdiff_t>(count));
    return features;
}

Verdict check(const PluginMessage& message, std::string_view id, const zand::Uuid& session, bool ready,
              std::uint64_t lastSequence) {
    if (message.pluginID != id || message.session != session)
        throw ModuleProblem(identityMismatch);
    if (!ready) {
        if (message.type != "ready" || message.sequence != 0)
            throw ModuleProblem(handshakeFailed);
        return Verdict::handshake;
    }
    if (message.sequence <= lastSequence)
        throw ModuleProblem(invalidMessage);
    const auto& types = acceptedTypes();
    if (std::find(types.begin(), types.end(), message.type) == types.end())
        throw ModuleProblem(invalidMessage);
    return Verdict::content;
}

namespace {

void require(const Features& features, const char* feature, bool present, const char* sentence) {
    if (!present || !features.contains(feature))
        throw ModuleProblem(sentence);
}

bool declaresCompletionTimeout(const zand::PluginBusMessage& bus) {
    if (!bus.registration)
        return false;
    return std::any_of(bus.registration->actions.begin(), bus.registration->actions.end(),
                       [](const auto& action) { return action.completionTimeoutSeconds.has_value(); });
}

} // namespace

void checkGate(const PluginMessage& message, const Features& features) {
    const std::string& type = message.type;
    if (type == "caption")
        require(features, "transient-caption-v1", message.caption.has_value(), captionsMissing);
    else if (type == "viewResourceResult")
        require(features, "view-resources-v1", message.viewResourceResult.has_value(), resourcesMissing);
    else if (type == "volumeResult")
        require(features, "volume-v1", message.volumeResult.has_value(), volumeMissing);
    else if (type == "present")
        require(features, "presentation-v1", true, presentationMissing);
    else if (type == "bus") {
        require(features, "actions-v1", message.bus.has_value(), actionsMissing);
        if (declaresCompletionTimeout(*message.bus))
            require(features, "actions-long-running-v1", true, longRunningMissing);
    } else if (type == "agenda")
        require(features, "agenda-v1", message.agenda.has_value(), agendaMissing);
    else if (type == "snapshot") {
        if (!message.snapshot)
            throw ModuleProblem(snapshotMissing);
    } else if (type == "frame")
        require(features, "inline-media-v1",
                message.frame.has_value() && message.frame->jpeg.data.size() <= maximumFrameBytes,
                invalidFrame);
}

void checkSnapshotDemands(const zand::PluginSnapshot& snapshot, const Features& features) {
    if (snapshot.panels) {
        const auto& panels = *snapshot.panels;
        const auto any = [&panels](auto&& test) { return std::any_of(panels.begin(), panels.end(), test); };
        const auto anyView = [&any](auto&& test) {
            return any([&test](const zand::PluginPanel& panel) {
                return panel.customView.has_value() && test(*panel.customView);
            });
        };
        if (any([](const zand::PluginPanel& panel) { return panel.forms.has_value(); }) &&
            !(features.contains("forms-v1") && features.contains("actions-v1")))
            throw ModuleProblem(formsMissing);
        if (any([](const zand::PluginPanel& panel) { return panel.collection.has_value(); }))
            require(features, "collections-v1", true, collectionsMissing);
        if (anyView([](const zand::PluginCustomView&) { return true; }))
            require(features, "custom-views-v1", true, customViewsMissing);
        if (anyView([](const zand::PluginCustomView& view) { return view.frames.has_value(); }))
            require(features, "isolated-frames-v1", true, framesMissing);
        if (anyView([](const zand::PluginCustomView& view) {
                return view.frames && std::any_of(view.frames->begin(), view.frames->end(),
                                                  [](const auto& frame) { return frame.isRemote(); });
            }))
            require(features, "https-frames-v1", true, httpsFramesMissing);
        if (anyView([](const zand::PluginCustomView& view) { return view.resourceNamespaces.has_value(); }))
            require(features, "view-resources-v1", true, resourcesMissing);
    }
    if (snapshot.volumeEndpoints)
        require(features, "volume-v1", true, volumeMissing);
}

} // namespace kyrozand::PluginSession
