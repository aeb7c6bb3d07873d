#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"
#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace {

[[noreturn]] void incompatible() {
    throw ModuleProblem("Condition values are incompatible.");
}

// Case-insensitive containment as a person reading in the user's language expects it:
// both texts case-folded (Turkic languages keep their dotted and dotless i apart) and
// brought to one canonical form, so "É" written precomposed or with a combining
// accent is the same letter. An empty needle is never found, as the platform's
// localized search never finds it.
bool localizedCaseInsensitiveContains(const std::string& haystack, const std::string& needle) {
    if (needle.empty())
        return false;
    const std::string language = icu::Locale::getDefault().getLanguage();
    const uint32_t options =
        (language == "tr" || language == "az") ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    auto prepare = [&](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeString n = nfc->normalize(u.foldCase(options), st);
        return U_SUCCESS(st) ? n : u;
    };
    const icu::UnicodeString h = prepare(haystack);
    const icu::UnicodeString n = prepare(needle);
    return !n.isEmpty() && h.indexOf(n) >= 0;
}

} // namespace

PluginValue WorkflowBinding::resolve(const StepOutputs& outputs) const {
    if (value) {
        if (!source && !field)
            return *value;
    } else if (source && field) {
        if (auto step = outputs.find(*source); step != outputs.end())
            if (auto found = step->second.find(*field); found != step->second.end())
                return found->second;
    }
    throw ModuleProblem("A required input is unavailable.");
}

std::optional<std::string> WorkflowDocument::next(const std::string& node, const std::string& branch) const {
    for (const auto& edge : edges)
        if (edge.source == node && edge.handle() == branch)
            return edge.target;
    return std::nullopt;
}

bool WorkflowDocument::matches(const PluginValue& left, const std::string& comparison,
                               const PluginValue& right) {
    auto equal = [&] {
        if (left.kind() != right.kind())
            return false;
        if (left.isString())
            return text::canonicallyEqual(*left.stringValue(), *right.stringValue());
        return left == right;
    };
    if (comparison == "equals")
        return equal();
    if (comparison == "notEquals")
        return !equal();
    if (comparison == "greater") {
        if (!left.isNumber() || !right.isNumber())
            incompatible();
        return *left.numberValue() > *right.numberValue();
    }
    if (comparison == "contains") {
        if (!left.isString() || !right.isString())
            incompatible();
        return localizedCaseInsensitiveContains(*left.stringValue(), *right.stringValue());
    }
    incompatible();
}

} // namespace zand
