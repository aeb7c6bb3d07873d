/*
 * Defines the contract of the speech action: its schema, the test for a catalog entry that offers
 * it, the check of its arguments and the splitting of long text. segments() cuts the text and
 * passes each piece through validate(), so what it returns meets the same rules as a single call.
 */
#include "zand/PluginSpeech.h"

#include "ContractText.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {

const char* const kNoReadableText = "No readable speech text.";

} // namespace

// Built on the first call and kept until the program ends, so the reference may be held.
const PluginRegisteredAction& PluginSpeechContract::speak() {
    static const PluginRegisteredAction action(
        "speak_text", "Read text aloud on this Mac",
        PluginValueSchema({PluginParameter("text", PluginParameter::Kind::string, true)}),
        PluginValueSchema({PluginParameter("spoken", PluginParameter::Kind::boolean, true)}),
        PluginRegisteredAction::Effect::readOnly, true, 180);
    return action;
}

bool PluginSpeechContract::accepts(const PluginCatalogEntry& entry) {
    return entry.action && *entry.action == speak();
}

std::string PluginSpeechContract::validate(const PluginValues& arguments) {
    // The schema refuses unknown, missing, mistyped and overlong arguments; blank text and
    // forbidden controls are left for the test below.
    speak().input.validate(arguments);
    const auto found = arguments.find("text");
    const std::string* text = found == arguments.end() ? nullptr : found->second.stringValue();
    if (text == nullptr || detail::isBlank(*text) || detail::containsForbiddenControl(*text))
        throw ModuleProblem(kNoReadableText);
    return *text;
}

std::vector<std::string> PluginSpeechContract::segments(std::string_view text) {
    if (text.size() > maximumTextBytes)
        throw ModuleProblem("Read up to 32 KB at a time.");
    std::vector<std::string> result;
    std::size_t segmentStart = 0;
    std::size_t characterStart = 0;
    // Fills each segment greedily and cuts between characters. With a limit of 10 bytes and
    // characters ending at 4, 8 and 12, the third overflows, so the cut falls at 8 and the next
    // segment starts there.
    for (std::size_t end : detail::clusterEnds(text)) {
        if (end - segmentStart > maximumSegmentBytes) {
            // No earlier character is available to cut after, so this one alone exceeds the limit.
            if (characterStart == segmentStart)
                throw ModuleProblem("A text character exceeds the speech limit.");
            result.emplace_back(text.substr(segmentStart, characterStart - segmentStart));
            segmentStart = characterStart;
            if (end - segmentStart > maximumSegmentBytes)
                throw ModuleProblem("A text character exceeds the speech limit.");
        }
        characterStart = end;
    }
    if (segmentStart < text.size())
        result.emplace_back(text.substr(segmentStart));
    if (result.empty() || result.size() > maximumSegments)
        throw ModuleProblem(kNoReadableText);
    // One blank segment is enough to refuse the whole text.
    for (const auto& segment : result)
        (void)validate({{"text", PluginValue::string(segment)}});
    return result;
}

} // namespace zand
