#pragma once

// The host's side of one plugin session, as rules without state: the features the
// host offers in "hello", the message types it accepts, the checks every incoming
// message passes in order, the negotiation of the plugin's "ready", and the features
// that a message's content demands. The store keeps the state and applies them.
//
// Every refusal throws `zand::ModuleProblem` with the sentence the plugin's status
// shows; the first failing rule decides.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zand/PluginMessage.h"

namespace kyrozand::PluginSession {

inline constexpr std::size_t maximumNegotiatedFeatures = 16;
inline constexpr std::size_t maximumFrameBytes = 65'536;
inline constexpr int maximumFrameWidth = 1280;
inline constexpr int maximumFrameHeight = 720;

inline constexpr const char* identityMismatch = "Plugin identity or session mismatch.";
inline constexpr const char* handshakeFailed = "Plugin handshake failed.";
inline constexpr const char* invalidMessage = "Invalid or repeated plugin message.";
inline constexpr const char* captionsMissing = "Transient captions were not negotiated.";
inline constexpr const char* resourcesMissing = "View resources were not negotiated.";
inline constexpr const char* volumeMissing = "Volume capability was not negotiated.";
inline constexpr const char* presentationMissing = "Presentation capability was not negotiated.";
inline constexpr const char* actionsMissing = "Action capability was not negotiated.";
inline constexpr const char* longRunningMissing = "Long-running action capability was not negotiated.";
inline constexpr const char* agendaMissing = "Agenda capability was not negotiated.";
inline constexpr const char* snapshotMissing = "Plugin display data is missing.";
inline constexpr const char* invalidFrame = "Invalid media frame.";
inline constexpr const char* invalidImage = "Invalid media image.";
inline constexpr const char* formsMissing = "Form capability was not negotiated.";
inline constexpr const char* collectionsMissing = "Collection capability was not negotiated.";
inline constexpr const char* customViewsMissing = "Custom view capability was not negotiated.";
inline constexpr const char* framesMissing = "Embedded documents were not negotiated.";
inline constexpr const char* httpsFramesMissing = "HTTPS documents were not negotiated.";

// The 19 names of "hello", always in this order.
[[nodiscard]] const std::vector<std::string>& hostFeatures();
// The nine types a plugin may send after "ready".
[[nodiscard]] const std::vector<std::string_view>& acceptedTypes();

using Features = std::set<std::string, std::less<>>;

// The first 16 entries of "ready"'s list; names the host never offered are kept.
[[nodiscard]] Features negotiate(const std::optional<std::vector<std::string>>& offered);

enum class Verdict {
    handshake, // the plugin's "ready": the store completes the handshake
    content,   // an accepted type: its content comes next
};

// Identity, handshake, sequence and type, in this order. `lastSequence` is the last
// accepted sequence number (0 when none).
[[nodiscard]] Verdict check(const zand::PluginMessage& message, std::string_view id,
                            const zand::Uuid& session, bool ready, std::uint64_t lastSequence);

// The feature gate of an accepted type and its payload's presence; for a frame also its
// byte limit. A snapshot's content demands are `checkSnapshotDemands`.
void checkGate(const zand::PluginMessage& message, const Features& features);

// The features that a snapshot's panels and volume endpoints need, in the order forms,
// collections, custom views, embedded documents, https documents, resources, volume.
void checkSnapshotDemands(const zand::PluginSnapshot& snapshot, const Features& features);

} // namespace kyrozand::PluginSession
