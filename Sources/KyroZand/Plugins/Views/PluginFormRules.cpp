/*
 * Works out a form card's state without touching widgets. reset() makes the starting Entry,
 * enterNumber() keeps typed text and value in step, and valid() judges both. Its answer goes into
 * look() together with the followed run, and look() decides what the card enables and shows.
 */
#include "Plugins/Views/PluginFormRules.h"

#include <charconv>
#include <cmath>

#include "Plugins/Views/PluginValueText.h"
#include "zand/ModuleProblem.h"

namespace kyrozand::form_rules {

using Style = zand::PluginFormInput::Style;

Entry reset(const zand::PluginForm& form) {
    Entry entry;
    entry.values = form.defaults();
    for (const auto& input : form.inputs)
        if (input.style == Style::number && !entry.numbers.contains(input.id))
            entry.numbers[input.id] = pluginValueText(input.value);
    return entry;
}

std::optional<double> readNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "5x" is caught by stop != end. It
    // does read "inf" and "nan", which isfinite() refuses.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Typing "12" and then "12x" removes the value 12 but keeps the text, so an outdated number is not
// left behind to be submitted.
void enterNumber(Entry& entry, const std::string& inputID, std::string text) {
    if (const auto number = readNumber(text))
        entry.values[inputID] = zand::PluginValue::number(*number);
    else
        entry.values.erase(inputID);
    entry.numbers[inputID] = std::move(text);
}

bool valid(const zand::PluginForm& form, const Entry& entry) {
    try {
        form.validateValues(entry.values);
    } catch (const zand::ModuleProblem&) {
        return false;
    }
    // Number texts are checked apart from the values, so an unreadable one blocks submit whatever
    // the form makes of the missing value.
    for (const auto& input : form.inputs) {
        if (input.style != Style::number)
            continue;
        const auto it = entry.numbers.find(input.id);
        if (!readNumber(it == entry.numbers.end() ? std::string_view() : std::string_view(it->second)))
            return false;
    }
    return true;
}

std::optional<std::pair<double, double>> sliderBounds(const zand::PluginForm& form,
                                                      const zand::PluginFormInput& input) {
    for (const auto& field : form.action.input.fields) {
        if (field.name != input.id)
            continue;
        // Equal bounds are refused too; the slider divides by their difference.
        if (!field.minimum || !field.maximum || !(*field.minimum < *field.maximum))
            return std::nullopt;
        return std::pair(*field.minimum, *field.maximum);
    }
    return std::nullopt;
}

std::string statusText(const zand::PluginRunUpdate& update) {
    if (!update.message.empty())
        return update.message;
    std::string name = zand::rawValue(update.phase);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

Look look(bool formEnabled, bool valid, const std::optional<FollowedRun>& run) {
    Look result;
    const bool live = run && !zand::terminal(run->phase);
    result.inputsEnabled = formEnabled && !live;
    // A review returns early, leaving submit, cancel and status unset, as the review block has its
    // own buttons.
    if (run && run->phase == zand::PluginRunPhase::waitingReview) {
        result.review = true;
        return result;
    }
    result.submitEnabled = formEnabled && valid && !live;
    result.cancelShown = live && run->cancellable;
    // While cancelling, the button stays but is disabled, so the foot keeps its shape and is not
    // rebuilt for it.
    result.cancelEnabled = result.cancelShown && run->phase != zand::PluginRunPhase::cancelling;
    if (run)
        result.status = run->status;
    return result;
}

} // namespace kyrozand::form_rules
