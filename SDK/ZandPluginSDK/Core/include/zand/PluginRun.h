#pragma once

// What the bus learns about one run of an action: its phase, how far it has come, a
// short message, result values and an optional progress display. Which phase may
// follow which is the router's rule; these records only carry and bound the state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zand/Json.h"
#include "zand/PluginValue.h"

namespace zand {

// Spelled as the enumerators ("succeeded", "waitingReview", …). A plugin that executes
// an action sends running, cancelling (cancellable actions only) and one terminal phase;
// waitingReview and interrupted are the router's.
enum class PluginRunPhase { waitingReview, running, cancelling, succeeded, failed, cancelled, interrupted };

[[nodiscard]] const char* rawValue(PluginRunPhase phase);
// The phase whose text is exactly `text` (case-sensitive), else nothing.
[[nodiscard]] std::optional<PluginRunPhase> pluginRunPhaseFromRawValue(std::string_view text);
// succeeded, failed, cancelled and interrupted end a run.
[[nodiscard]] bool terminal(PluginRunPhase phase);

struct PluginRunDisplay {
    static constexpr std::size_t maximumTitleCharacters = 80;
    static constexpr std::size_t maximumStepCharacters = 80;
    static constexpr std::size_t maximumDetailCharacters = 300;
    static constexpr std::int64_t maximumTotalSteps = 64;

    std::string title;
    std::string step;
    std::string detail;
    std::int64_t completedSteps = 0;
    std::int64_t totalSteps = 0;
    bool needsReview = false;

    PluginRunDisplay() = default;
    PluginRunDisplay(std::string title, std::string step, std::string detail, std::int64_t completedSteps,
                     std::int64_t totalSteps, bool needsReview)
        : title(std::move(title)), step(std::move(step)), detail(std::move(detail)),
          completedSteps(completedSteps), totalSteps(totalSteps), needsReview(needsReview) {}

    // "Invalid run display."
    void validate() const;

    friend bool operator==(const PluginRunDisplay&, const PluginRunDisplay&) = default;

    static PluginRunDisplay fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginRunUpdate {
    static constexpr std::size_t maximumMessageCharacters = 300;
    static constexpr std::size_t maximumValues = 16;

    PluginRunPhase phase = PluginRunPhase::running;
    std::optional<double> progress; // fraction of the work done, 0 to 1
    std::string message;
    PluginValues values;
    std::optional<PluginRunDisplay> display;

    PluginRunUpdate() = default;
    PluginRunUpdate(PluginRunPhase phase, std::optional<double> progress, std::string message,
                    PluginValues values, std::optional<PluginRunDisplay> display = std::nullopt)
        : phase(phase), progress(progress), message(std::move(message)), values(std::move(values)),
          display(std::move(display)) {}

    // "Invalid execution update.", then the display's own sentence. The phase and the
    // contents of the values are the router's business.
    void validate() const;

    friend bool operator==(const PluginRunUpdate&, const PluginRunUpdate&) = default;

    static PluginRunUpdate fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

namespace json {

template <> struct Codec<PluginRunPhase> {
    static PluginRunPhase decode(const Value& v);
    static Value encode(PluginRunPhase p) { return rawValue(p); }
};

} // namespace json
} // namespace zand
