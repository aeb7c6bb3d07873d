#pragma once

// Volume controls that a plugin offers, so that the volume keys and the HUD can drive
// a device or service the plugin manages like the system's own output. Every time in
// these records is a plain number of seconds since 1970-01-01 00:00 UTC (not the
// library's date form), because the plugin measures it with its own wall clock.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "zand/Json.h"

namespace zand {

// One control as the plugin last observed it.
struct PluginVolumeEndpoint {
    static constexpr std::size_t maximumIdBytes = 200;
    static constexpr std::size_t maximumNameCharacters = 80;
    // A state observed a little in the future (clock skew) still counts as fresh...
    static constexpr double freshAheadSeconds = 5;
    // ...one older than this does not.
    static constexpr double freshForSeconds = 45;

    std::string id;
    std::string name;
    bool available = false;
    std::optional<double> volume; // 0 (silent) to 1 (full)
    std::optional<bool> muted;
    bool canSetVolume = false; // only with a volume
    bool canMute = false;      // only with a mute state
    double observedAt = 0;     // Unix seconds

    PluginVolumeEndpoint() = default;
    PluginVolumeEndpoint(std::string id, std::string name, bool available, std::optional<double> volume,
                         std::optional<bool> muted, bool canSetVolume, bool canMute, double observedAt)
        : id(std::move(id)), name(std::move(name)), available(available), volume(volume), muted(muted),
          canSetVolume(canSetVolume), canMute(canMute), observedAt(observedAt) {}

    // "Invalid volume endpoint."
    void validate() const;
    // Whether this state may still be acted on at `now` (Unix seconds).
    [[nodiscard]] bool isFresh(double now) const;

    // Texts compare under canonical equivalence.
    friend bool operator==(const PluginVolumeEndpoint& a, const PluginVolumeEndpoint& b);

    static PluginVolumeEndpoint fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// What to do to a control. In JSON an object with exactly one member named after the
// case, holding the payload under "_0": {"setVolume":{"_0":0.5}}, {"toggleMute":{}}.
class PluginVolumeOperation {
public:
    enum class Case { setVolume, adjustVolume, setMuted, toggleMute };

    static constexpr double maximumStep = 0.25;

    static PluginVolumeOperation setVolume(double level) { return {Case::setVolume, level}; }
    static PluginVolumeOperation adjustVolume(double step) { return {Case::adjustVolume, step}; }
    static PluginVolumeOperation setMuted(bool muted) { return {Case::setMuted, muted}; }
    static PluginVolumeOperation toggleMute() { return {Case::toggleMute, std::monostate{}}; }

    [[nodiscard]] Case kind() const { return case_; }
    // The level of setVolume or the step of adjustVolume.
    [[nodiscard]] std::optional<double> number() const;
    // The state of setMuted.
    [[nodiscard]] std::optional<bool> mutedValue() const;

    // setMuted and toggleMute act on the mute state, the others on the level.
    [[nodiscard]] bool isMute() const { return case_ == Case::setMuted || case_ == Case::toggleMute; }

    // "Invalid volume." or "Invalid volume step."
    void validate() const;

    friend bool operator==(const PluginVolumeOperation& a, const PluginVolumeOperation& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_; // doubles as doubles
    }

    static PluginVolumeOperation fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;

private:
    using Payload = std::variant<std::monostate, double, bool>;
    PluginVolumeOperation(Case c, Payload p) : case_(c), payload_(p) {}

    Case case_;
    Payload payload_;
};

// One operation addressed to one control; the host validates it with its current time
// right before sending it.
struct PluginVolumeCommand {
    static constexpr double maximumLifetimeSeconds = 15;

    Uuid requestID;
    std::string endpointID;
    PluginVolumeOperation operation;
    double expiresAt = 0; // Unix seconds

    PluginVolumeCommand(Uuid requestID, std::string endpointID, PluginVolumeOperation operation,
                        double expiresAt)
        : requestID(requestID), endpointID(std::move(endpointID)), operation(operation),
          expiresAt(expiresAt) {}

    // The operation's sentence, then "Volume gesture expired or has an invalid target."
    void validate(double now) const;

    friend bool operator==(const PluginVolumeCommand& a, const PluginVolumeCommand& b);

    static PluginVolumeCommand fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// The plugin's answer to one command: the control's new state, or why it failed.
struct PluginVolumeResult {
    static constexpr std::size_t maximumErrorCharacters = 350;

    Uuid requestID;
    std::string endpointID;
    std::optional<PluginVolumeEndpoint> state;
    std::optional<std::string> error;

    PluginVolumeResult() = default;
    PluginVolumeResult(Uuid requestID, std::string endpointID, std::optional<PluginVolumeEndpoint> state,
                       std::optional<std::string> error)
        : requestID(requestID), endpointID(std::move(endpointID)), state(std::move(state)),
          error(std::move(error)) {}

    // "Invalid volume result.", then the state's "Invalid volume endpoint."
    void validate() const;

    friend bool operator==(const PluginVolumeResult& a, const PluginVolumeResult& b);

    static PluginVolumeResult fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
