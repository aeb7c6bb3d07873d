#pragma once

// A form with which the user starts one of a plugin's own actions: it carries the full
// declaration of the action and one input per input parameter of that action. The
// host submits the values as the action's arguments through the action router.

#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginFormInput {
    // text, number and slider, toggle and choice suit string, number, boolean and
    // string parameters.
    enum class Style { text, number, slider, toggle, choice };

    static constexpr std::size_t maximumChoices = 24;

    std::string id; // the name of the action input parameter it fills
    std::string label;
    Style style = Style::text;
    PluginValue value;                               // shown at first and after a reset
    std::optional<std::vector<std::string>> choices; // a choice input's values, in display order

    PluginFormInput() = default;
    PluginFormInput(std::string id, std::string label, Style style, PluginValue value,
                    std::optional<std::vector<std::string>> choices = std::nullopt)
        : id(std::move(id)), label(std::move(label)), style(style), value(std::move(value)),
          choices(std::move(choices)) {}

    friend bool operator==(const PluginFormInput& a, const PluginFormInput& b);

    static PluginFormInput fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* styleName(PluginFormInput::Style style);

// A form works only together with the action bus: the plugin registers the very same
// action (equal in every field) with a "register" bus message, and answers the
// router's "execute" for it with an "update" in phase "succeeded" (or "failed"). An
// action whose effect is not readOnly waits for the user's Confirm first. Input
// `style` is spelled "text", "number", "slider", "toggle" or "choice"; ids are keys.
// See SDK/README.md, "Forms".
struct PluginForm {
    static constexpr std::size_t maximumInputs = 6;

    std::string id;
    std::string title;
    std::string revision; // the plugin's version label of the form
    PluginRegisteredAction action;
    std::vector<PluginFormInput> inputs;
    bool enabled = false; // the host submits only an enabled form; validation ignores it

    PluginForm() = default;
    PluginForm(std::string id, std::string title, std::string revision, PluginRegisteredAction action,
               std::vector<PluginFormInput> inputs, bool enabled)
        : id(std::move(id)), title(std::move(title)), revision(std::move(revision)),
          action(std::move(action)), inputs(std::move(inputs)), enabled(enabled) {}

    // The form is well made and fits its action, and its initial values are
    // acceptable; changes nothing.
    void validate() const;

    // Each input's initial value under its id; of two inputs with one id the first wins.
    [[nodiscard]] PluginValues defaults() const;

    // The values fit the action's input schema, hold exactly one value per input, and
    // every choice input's value is one of its choices.
    void validateValues(const PluginValues& values) const;

    friend bool operator==(const PluginForm& a, const PluginForm& b);

    static PluginForm fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
