/*
 * Decides whether a plugin's message may be taken in, given the state of its session. `check`
 * tests identity, handshake and sequence, `checkGate` tests that the message's type was negotiated
 * and its payload is present, and `checkSnapshotDemands` looks inside a dashboard. The gates read
 * the set that `negotiate` builds, so it has to come first. Apart from two constant lists nothing
 * is kept here: the caller holds the ready flag, the last sequence and the features. A refusal is
 * thrown as a `DetailedProblem` with a sentence, a rule and a field.
 */
#include "Plugins/PluginSession.h"

#include <algorithm>

#include "zand/DetailedProblem.h"
#include "zand/ModuleProblem.h"

namespace kyrozand::PluginSession {

using zand::ModuleProblem;
using zand::PluginMessage;

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// gates below spell the feature names again as literals, so a renamed feature must be changed in
// both places.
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

// "ready" is absent because `check` handles it before this list is used; a second "ready" is
// therefore refused.
const std::vector<std::string_view>& acceptedTypes() {
    static const std::vector<std::string_view> types{"snapshot", "heartbeat",    "frame",
                                                     "bus",      "agenda",       "present",
                                                     "caption",  "volumeResult", "viewResourceResult"};
    return types;
}

Features negotiate(const std::optional<std::vector<std::string>>& offered) {
    Features features;
    // Without an offer the set is empty, and every gate that needs a feature then refuses.
    if (!offered)
        return features;
    // A repeated name still takes one of the 16 places.
    const std::size_t count = std::min(offered->size(), maximumNegotiatedFeatures);
    // Names past the limit are ignored without an error. With 17 names offered and one repeated
    // within the first 16, the set holds 15 and the last is not negotiated.
    features.insert(offered->begin(), offered->begin() + static_cast<std::ptrdiff_t>(count));
    return features;
}

// Identity comes first, so a message from another plugin or session is refused before its type or
// sequence is looked at. The function changes no state: after `handshake` or `content` it is for
// the caller to record the new ready flag and sequence.
Verdict check(const PluginMessage& message, std::string_view id, const zand::Uuid& session, bool ready,
              std::uint64_t lastSequence) {
    // The screen shows the sentence; the log says which rule and field.
    if (message.pluginID != id)
        throw zand::DetailedProblem(identityMismatch, "the plugin id of the hello", "pluginID");
    if (message.session != session)
        throw zand::DetailedProblem(identityMismatch, "the session of the hello", "session");
    // Until the handshake is accepted `lastSequence` is not read; the one message that passes is
    // "ready" with sequence 0.
    if (!ready) {
        if (message.type != "ready")
            throw zand::DetailedProblem(handshakeFailed, "the first message must be \"ready\"", "type");
        if (message.sequence != 0)
            throw zand::DetailedProblem(handshakeFailed, "\"ready\" must have sequence 0", "sequence");
        return Verdict::handshake;
    }
    // Sequences must rise but may skip: after 4, a 9 passes and another 4 is refused. With a last
    // sequence of 0 from "ready", the first content message needs at least 1.
    if (message.sequence <= lastSequence)
        throw zand::DetailedProblem(
            invalidMessage, "above the last accepted sequence, " + std::to_string(lastSequence), "sequence");
    const auto& types = acceptedTypes();
    if (std::find(types.begin(), types.end(), message.type) == types.end())
        throw zand::DetailedProblem(invalidMessage,
                                    "one of the types a plugin sends, once \"ready\" is accepted", "type");
    return Verdict::content;
}

namespace {

// `payload`: the message's key that must be present (none for a message without one).
void require(const Features& features, const char* feature, bool present, const char* sentence,
             const char* payload = nullptr) {
    // The feature is tested before the payload, so a message lacking both is reported for the
    // missing feature.
    if (!features.contains(feature))
        throw zand::DetailedProblem(
            sentence, std::string("needs \"") + feature + "\" in the features of \"ready\"", "features");
    if (!present)
        throw zand::DetailedProblem(sentence, "required", payload != nullptr ? payload : "");
}

// One action with a timeout is enough; a bus message without a registration declares none.
bool declaresCompletionTimeout(const zand::PluginBusMessage& bus) {
    if (!bus.registration)
        return false;
    return std::any_of(bus.registration->actions.begin(), bus.registration->actions.end(),
                       [](const auto& action) { return action.completionTimeoutSeconds.has_value(); });
}

} // namespace

// Assumes `check` has already accepted the type: a type with no branch here, such as "heartbeat",
// passes without any demand.
void checkGate(const PluginMessage& message, const Features& features) {
    const std::string& type = message.type;
    if (type == "caption")
        require(features, "transient-caption-v1", message.caption.has_value(), captionsMissing, "caption");
    else if (type == "viewResourceResult")
        require(features, "view-resources-v1", message.viewResourceResult.has_value(), resourcesMissing,
                "viewResourceResult");
    else if (type == "volumeResult")
        require(features, "volume-v1", message.volumeResult.has_value(), volumeMissing, "volumeResult");
    else if (type == "present")
        require(features, "presentation-v1", true, presentationMissing);
    else if (type == "bus") {
        // This call must stay ahead of the next test, which dereferences `bus`; `require` throws
        // when it is absent.
        require(features, "actions-v1", message.bus.has_value(), actionsMissing, "bus");
        if (declaresCompletionTimeout(*message.bus))
            require(features, "actions-long-running-v1", true, longRunningMissing);
    } else if (type == "agenda")
        require(features, "agenda-v1", message.agenda.has_value(), agendaMissing, "agenda");
    else if (type == "snapshot") {
        // A dashboard needs no feature of its own at this point. What its contents need is tested
        // by `checkSnapshotDemands`, which is not called from here.
        if (!message.snapshot)
            throw zand::DetailedProblem(snapshotMissing, "required", "snapshot");
    } else if (type == "frame") {
        // Presence is settled first because the size test below reads through `frame`. A picture
        // of exactly `maximumFrameBytes` still passes.
        require(features, "inline-media-v1", message.frame.has_value(), invalidFrame, "frame");
        if (message.frame->jpeg.data.size() > maximumFrameBytes)
            throw zand::DetailedProblem(invalidFrame, "at most 65,536 bytes", "frame.jpeg");
    }
}

// Demands are tested in a fixed order and the first unmet one is thrown, so a plugin lacking
// several features learns of them one at a time.
void checkSnapshotDemands(const zand::PluginSnapshot& snapshot, const Features& features) {
    if (snapshot.panels) {
        const auto& panels = *snapshot.panels;
        const auto any = [&panels](auto&& test) { return std::any_of(panels.begin(), panels.end(), test); };
        // Panels without a custom view are skipped, so the tests passed in may use the view
        // without checking for it.
        const auto anyView = [&any](auto&& test) {
            return any([&test](const zand::PluginPanel& panel) {
                return panel.customView.has_value() && test(*panel.customView);
            });
        };
        // Forms need two features at once because submitting one runs an action. `require` names a
        // single feature, so the problem is built here.
        if (any([](const zand::PluginPanel& panel) { return panel.forms.has_value(); }) &&
            !(features.contains("forms-v1") && features.contains("actions-v1")))
            throw zand::DetailedProblem(formsMissing,
                                        "needs \"forms-v1\" and \"actions-v1\" in the features of \"ready\"",
                                        "features");
        if (any([](const zand::PluginPanel& panel) { return panel.collection.has_value(); }))
            require(features, "collections-v1", true, collectionsMissing);
        // The test accepts whatever view it is given, so this asks only whether some panel has
        // one.
        if (anyView([](const zand::PluginCustomView&) { return true; }))
            require(features, "custom-views-v1", true, customViewsMissing);
        // Presence of the list is what counts, even if it is empty.
        if (anyView([](const zand::PluginCustomView& view) { return view.frames.has_value(); }))
            require(features, "isolated-frames-v1", true, framesMissing);
        // Added to the two demands above, not in place of them: a view with one remote frame needs
        // "custom-views-v1", "isolated-frames-v1" and "https-frames-v1".
        if (anyView([](const zand::PluginCustomView& view) {
                return view.frames && std::any_of(view.frames->begin(), view.frames->end(),
                                                  [](const auto& frame) { return frame.isRemote(); });
            }))
            require(features, "https-frames-v1", true, httpsFramesMissing);
        if (anyView([](const zand::PluginCustomView& view) { return view.resourceNamespaces.has_value(); }))
            require(features, "view-resources-v1", true, resourcesMissing);
    }
    // Volume endpoints belong to the snapshot and not to a panel, so they are tested even when
    // there are no panels.
    if (snapshot.volumeEndpoints)
        require(features, "volume-v1", true, volumeMissing);
}

} // namespace kyrozand::PluginSession
