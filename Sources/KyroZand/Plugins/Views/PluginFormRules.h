#pragma once

// The decisions of a form card apart from its drawing: the values it starts with,
// how typed numbers become values, when submit is allowed, a slider's bounds, and
// what the card shows for the run it follows.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zand/PluginForm.h"
#include "zand/PluginRun.h"

namespace kyrozand::form_rules {

// What the user entered: the values a submit sends and the texts of number inputs.
struct Entry {
    zand::PluginValues values;
    std::map<std::string, std::string> numbers;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The form's defaults, number inputs showing theirs as text (5 shows as "5").
[[nodiscard]] Entry reset(const zand::PluginForm& form);

// The whole text as a finite number: no spaces, no trailing characters, no infinity.
[[nodiscard]] std::optional<double> readNumber(std::string_view text);

// A typed number text: kept as typed; the value is the number it reads as, or gone.
void enterNumber(Entry& entry, const std::string& inputID, std::string text);

// The form accepts the values and every number text reads as a number.
[[nodiscard]] bool valid(const zand::PluginForm& form, const Entry& entry);

// A slider's range from the action's input field of the same name; nothing when the
// field or a bound is missing or the bounds are not in order.
[[nodiscard]] std::optional<std::pair<double, double>> sliderBounds(const zand::PluginForm& form,
                                                                    const zand::PluginFormInput& input);

// The run's message, else its phase with a capital first letter ("Running").
[[nodiscard]] std::string statusText(const zand::PluginRunUpdate& update);

// The run a card follows, as far as the card's look depends on it.
struct FollowedRun {
    zand::PluginRunPhase phase = zand::PluginRunPhase::running;
    bool cancellable = false;
    std::string status;
};

struct Look {
    bool inputsEnabled = false;
    bool review = false; // the review block in place of the action row
    bool submitEnabled = false;
    bool cancelShown = false;
    bool cancelEnabled = false;
    std::optional<std::string> status;

    friend bool operator==(const Look&, const Look&) = default;
};

[[nodiscard]] Look look(bool formEnabled, bool valid, const std::optional<FollowedRun>& run);

} // namespace kyrozand::form_rules
