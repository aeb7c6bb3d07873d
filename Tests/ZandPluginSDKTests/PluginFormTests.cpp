/*
 * Exercises forms laid over a registered action: which forms validate() accepts, which values a
 * form offers and takes back, and how it travels through JSON. Most tests copy the valid
 * three-input form from note(), change one property and compare the resulting problem sentence,
 * where an empty sentence means accepted. single() narrows a form to one parameter and one input,
 * so that style and choice rules can be checked alone. The exact sentence matters as much as the
 * refusal, because it shows which rule was reached first.
 */
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginForm.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Kind = PluginParameter::Kind;
using Style = PluginFormInput::Style;
using Effect = PluginRegisteredAction::Effect;

namespace {

// The given parameters become the input schema and the second schema stays empty, so a test varies
// only the part that the form's inputs have to match.
PluginRegisteredAction actionWith(std::vector<PluginParameter> params) {
    return PluginRegisteredAction("send", "Send", PluginValueSchema(std::move(params)), PluginValueSchema(),
                                  Effect::localChange, false, 30);
}

// A form over a single parameter.
PluginForm single(PluginParameter param, PluginFormInput input) {
    // Nothing is validated here, so a test table can hold combinations that validate() later
    // refuses.
    return PluginForm("compose", "Compose", "1", actionWith({std::move(param)}), {std::move(input)}, true);
}

// The valid starting form: its three inputs carry the ids of the three parameters, the level
// starts at 5 within 0 to 10, and the initial tone is one of its choices. The schema requires only
// text, which lets the value tests tell a missing argument from a displayed input without a value.
PluginForm note() {
    return PluginForm("compose", "Compose", "1",
                      actionWith({{"text", Kind::string, true},
                                  {"level", Kind::number, false, 0.0, 10.0},
                                  {"tone", Kind::string, false}}),
                      {PluginFormInput("text", "Text", Style::text, PluginValue::string("")),
                       PluginFormInput("level", "Level", Style::slider, PluginValue::number(5)),
                       PluginFormInput("tone", "Tone", Style::choice, PluginValue::string("calm"),
                                       std::vector<std::string>{"calm", "Calm", "loud"})},
                      true);
}

// Shared by faults in the form's id, title, revision, number of inputs and match between input ids
// and parameter ids. A case should therefore break just one of these, or it does not show which
// rule refused it.
const std::string kIdentity = "Invalid form identity or fields.";
const std::string kStyle = "Input style does not match the action schema.";

} // namespace

TEST(PluginFormValidation, IdentityAndFields) {
    // The unchanged form has to pass, or the refusals below could have another cause.
    EXPECT_EQ(problemOf([&] { note().validate(); }), "");

    // Despite the name, both lists hold seven entries until the pop_back() calls. Seven pairs are
    // refused and six pass. The lists must shrink together, since a parameter without its input
    // fails with the same sentence.
    std::vector<PluginParameter> six;
    std::vector<PluginFormInput> sixInputs;
    for (int i = 0; i < 7; ++i) {
        six.emplace_back("p" + std::to_string(i), Kind::boolean, false);
        sixInputs.emplace_back("p" + std::to_string(i), "P", Style::toggle, PluginValue::boolean(false));
    }
    auto seven = PluginForm("f", "F", "1", actionWith(six), sixInputs, true);
    EXPECT_EQ(problemOf([&] { seven.validate(); }), kIdentity);
    six.pop_back();
    sixInputs.pop_back();
    EXPECT_EQ(problemOf([&] { PluginForm("f", "F", "1", actionWith(six), sixInputs, true).validate(); }), "");

    // Each change is applied to a form from note(), and the sentence is what validate() must then
    // report. Limits are tried on both sides, such as 80 and 81 characters for the title or 128
    // and 129 for the revision. The id compose with one final line feed is expected to pass.
    struct Case {
        std::function<void(PluginForm&)> change;
        std::string sentence;
    } cases[] = {
        {[](auto& f) { f.title = std::string(80, 't'); }, ""},
        // 80 characters built from several code points each: flags and combining accents.
        {[](auto& f) {
             // Each pass adds a flag of two code points and an e with a combining accent, so 40
             // passes give 80 visible characters, but 160 code points and 440 bytes. Counting code
             // points or bytes against the limit of 80 would wrongly refuse this title.
             f.title.clear();
             for (int i = 0; i < 40; ++i)
                 f.title += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                            "e\xCC\x81";
         },
         ""},
        {[](auto& f) { f.title = std::string(81, 't'); }, kIdentity},
        {[](auto& f) { f.title = ""; }, kIdentity},
        {[](auto& f) { f.revision = ""; }, kIdentity},
        {[](auto& f) { f.revision = std::string(128, 'r'); }, ""},
        {[](auto& f) { f.revision = std::string(129, 'r'); }, kIdentity},
        {[](auto& f) { f.id = "compose\n"; }, ""},
        {[](auto& f) { f.id = "com-pose"; }, kIdentity},
        {[](auto& f) { f.inputs.clear(); }, kIdentity},
        {[](auto& f) { f.inputs.pop_back(); }, kIdentity}, // a parameter without its input
        {[](auto& f) { f.inputs[2] = f.inputs[0]; }, kIdentity},
        {[](auto& f) { f.inputs[0].id = "body"; }, kIdentity},
        {[](auto& f) { f.action.title = ""; }, "Invalid registered action."},
        {[](auto& f) { f.inputs[0].label = ""; }, "Invalid form input."},
        {[](auto& f) { f.inputs[0].label = std::string(81, 'l'); }, "Invalid form input."},
    };
    // The changes have no name to print, so a failure shows the position of its case in the table,
    // counted from zero.
    int n = 0;
    for (const auto& c : cases) {
        // A new form for each case keeps one change from leaking into the next.
        auto f = note();
        c.change(f);
        EXPECT_EQ(problemOf([&] { f.validate(); }), c.sentence) << n;
        ++n;
    }

    // Two inputs with one id fail although their set of ids is the parameters'.
    auto twice = single({"a", Kind::boolean, false},
                        PluginFormInput("a", "A", Style::toggle, PluginValue::boolean(true)));
    twice.inputs.push_back(twice.inputs[0]);
    EXPECT_EQ(problemOf([&] { twice.validate(); }), kIdentity);
    // An action without input parameters can have no valid form.
    auto none = note();
    none.action.input.fields.clear();
    EXPECT_EQ(problemOf([&] { none.validate(); }), kIdentity);
}

// Checks which style may display which kind of parameter, and the order of the rules: first style
// against kind, then choices or bounds, then the initial value against the schema, and last the
// initial value against the choices. A case that breaks two rules expects the sentence of the
// earlier one. The number 1 as the initial value of a choice, for example, is reported for its
// type and not for being absent from the list.
TEST(PluginFormValidation, StylesAndChoices) {
    const auto text = PluginParameter("a", Kind::string, false);
    const auto number = PluginParameter("a", Kind::number, false);
    // Either bound may be left out, because a slider with only one of them has to be refused as
    // well.
    const auto bounded = [](std::optional<double> lo, std::optional<double> hi) {
        return PluginParameter("a", Kind::number, false, lo, hi);
    };
    // Choices left out are absent, which differs from an empty list: a number input passes without
    // choices and fails with an empty list.
    const auto input = [](Style s, PluginValue v,
                          std::optional<std::vector<std::string>> choices = std::nullopt) {
        return PluginFormInput("a", "A", s, std::move(v), std::move(choices));
    };
    const auto s = [](const char* t) { return PluginValue::string(t); };
    // Gives c0, c1 and so on, all short and distinct, so that only their number can be at fault:
    // 24 pass and 25 do not.
    const auto choices = [](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back("c" + std::to_string(i));
        return out;
    };
    // Two cases need a closer look. The bounds -1e308 and 1e308 are each finite, but their
    // distance of 2e308 is beyond the largest double, about 1.8e308, so the span becomes infinite
    // and the slider is refused. The two spellings of café, with a precomposed and a combining
    // accent, differ in bytes but count as a repeated choice, whereas up and Up are two separate
    // choices.
    struct Case {
        PluginForm form;
        std::string sentence;
        const char* what;
    } cases[] = {
        {single(PluginParameter("a", Kind::boolean, false), input(Style::toggle, PluginValue::boolean(true))),
         "", "toggle"},
        {single(text, input(Style::toggle, PluginValue::boolean(true))), kStyle, "toggle over text"},
        {single(number, input(Style::text, s("x"), std::vector<std::string>{"x"})), kStyle,
         "style before choices"},
        {single(number, input(Style::number, PluginValue::number(1), std::vector<std::string>{})),
         "Unexpected choices.", "empty choices on a number"},
        {single(number, input(Style::number, PluginValue::number(1))), "", "number"},
        {single(bounded(0.0, 1.0),
                input(Style::slider, PluginValue::number(0.5), std::vector<std::string>{"x"})),
         "Sliders require finite bounds.", "slider with choices"},
        {single(bounded(0.0, 0.0), input(Style::slider, PluginValue::number(0))),
         "Sliders require finite bounds.", "equal bounds"},
        {single(bounded(-1e308, 1e308), input(Style::slider, PluginValue::number(0))),
         "Sliders require finite bounds.", "overflowing span"},
        {single(bounded(0.0, std::nullopt), input(Style::slider, PluginValue::number(0))),
         "Sliders require finite bounds.", "one bound"},
        {single(bounded(0.0, 1.0), input(Style::slider, PluginValue::number(2))),
         "Number is outside its limits.", "initial value outside"},
        {single(text, input(Style::slider, PluginValue::number(0))), kStyle, "slider over text"},
        {single(text, input(Style::choice, s("c0"), choices(24))), "", "24 choices"},
        {single(text, input(Style::choice, s("c0"), choices(25))), "Invalid choices.", "25 choices"},
        {single(text, input(Style::choice, s("c0"))), "Invalid choices.", "no choices"},
        {single(text, input(Style::choice, s("c0"), std::vector<std::string>{})), "Invalid choices.",
         "empty choices"},
        {single(text, input(Style::choice, s("c0"), std::vector<std::string>{"c0", ""})), "Invalid choices.",
         "empty"},
        {single(text, input(Style::choice, s("c0"), std::vector<std::string>{"c0", std::string(81, 'x')})),
         "Invalid choices.", "long choice"},
        {single(text, input(Style::choice, s("c0"), std::vector<std::string>{"c0", "c0"})),
         "Invalid choices.", "repeat"},
        {single(text, input(Style::choice, s("caf\xC3\xA9"),
                            std::vector<std::string>{"caf\xC3\xA9", "cafe\xCC\x81"})),
         "Invalid choices.", "canonical repeat"},
        {single(text, input(Style::choice, s("Up"), std::vector<std::string>{"up", "Up"})), "",
         "case differs"},
        {single(text, input(Style::choice, s("down"), std::vector<std::string>{"up"})),
         "Choose an available value.", "initial not a choice"},
        {single(text, input(Style::choice, PluginValue::number(1), std::vector<std::string>{"up"})),
         "Argument type does not match its schema.", "initial of another kind"},
        {single(number, input(Style::choice, s("up"), std::vector<std::string>{"up"})), kStyle,
         "choice over number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.form.validate(); }), c.sentence) << c.what;
}

// Follows the initial values of a form into the check of submitted ones. defaults() maps each
// input id to its initial value, and the submissions below start from a copy of that map with one
// entry changed.
TEST(PluginFormValues, DefaultsAndSubmittedValues) {
    const auto form = note();
    const auto defaults = form.defaults();
    EXPECT_EQ(defaults.size(), 3u);
    EXPECT_EQ(defaults.at("tone"), PluginValue::string("calm"));

    auto values = defaults;
    values.erase("tone"); // not required by the schema, but displayed
    EXPECT_EQ(problemOf([&] { form.validateValues(values); }), "Every displayed input needs a value.");
    values = defaults;
    // Without text two rules are broken, as it is both required and displayed. The schema's
    // sentence is expected, so the schema is checked before the rule about displayed inputs.
    values.erase("text");
    EXPECT_EQ(problemOf([&] { form.validateValues(values); }), "Missing argument: text");
    values = defaults;
    // An id that no parameter has is refused even though the three expected values are all
    // present.
    values["extra"] = PluginValue::boolean(true);
    EXPECT_EQ(problemOf([&] { form.validateValues(values); }), "Unexpected action arguments.");
    values = defaults;
    // The choices hold both calm and Calm, so CALM is refused only if the comparison respects
    // case.
    values["tone"] = PluginValue::string("CALM");
    EXPECT_EQ(problemOf([&] { form.validateValues(values); }), "Choose an available value.");
    values["tone"] = PluginValue::string("Calm");
    EXPECT_EQ(problemOf([&] { form.validateValues(values); }), "");

    // Of two inputs with one id, the first one's value stays.
    auto repeated = note();
    // The third input now repeats the id text, which leaves text and level as the only keys.
    // validate() would refuse such a form, but defaults() still has to give a predictable map.
    repeated.inputs[2] = PluginFormInput("text", "Again", Style::text, PluginValue::string("second"));
    repeated.inputs[0].value = PluginValue::string("first");
    const auto d = repeated.defaults();
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.at("text"), PluginValue::string("first"));
}

TEST(PluginFormJson, RoundTripAndKeys) {
    const auto form = note();
    // Going through written text, not just the JSON value, also covers the optional parts that
    // note() contains: bounds on one parameter and choices on one input.
    EXPECT_EQ(PluginForm::fromJson(json::parse(json::write(form.toJson()))), form);
    const auto input = PluginFormInput("a", "A", Style::number, PluginValue::number(2));
    // Absent choices leave no key behind, and the number 2 is written without a fraction.
    EXPECT_EQ(json::write(input.toJson()), R"({"id":"a","label":"A","style":"number","value":2})");

    // Each step starts again from the valid JSON. An unknown style, a missing enabled key and a
    // null value stop the decoding, while null for the optional choices is read as absent.
    auto j = form.toJson();
    j["inputs"][0]["style"] = "date";
    EXPECT_THROW(PluginForm::fromJson(j), json::DecodeError);
    j = form.toJson();
    j.erase("enabled");
    EXPECT_THROW(PluginForm::fromJson(j), json::DecodeError);
    j = form.toJson();
    j["inputs"][0]["value"] = nullptr;
    EXPECT_THROW(PluginForm::fromJson(j), json::DecodeError);
    j = form.toJson();
    j["inputs"][0]["choices"] = nullptr;
    EXPECT_FALSE(PluginForm::fromJson(j).inputs[0].choices);

    auto other = form;
    // Only the last choice is gone from the copy, so equality has to look inside the list.
    other.inputs[2].choices->pop_back();
    EXPECT_NE(other, form);
    other = form;
    other.inputs[0].choices = std::vector<std::string>{};
    EXPECT_NE(other, form); // an empty list is not an absent one
}
