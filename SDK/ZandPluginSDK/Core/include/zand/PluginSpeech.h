#pragma once

// The standard read-aloud action. A speech provider registers exactly `speak`; clients
// recognise providers by that declaration alone, so every field of it is part of the
// contract. A reading is cut into segments that each fit one text argument.

#include <string>
#include <string_view>
#include <vector>

#include "zand/PluginAction.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginSpeechContract {
    static constexpr std::size_t maximumTextBytes = 32768;
    static constexpr std::size_t maximumSegmentBytes = 2048;
    static constexpr std::size_t maximumSegments = 32;

    // "speak_text", read-only, cancellable, 180 s: `text` in, `spoken` out.
    [[nodiscard]] static const PluginRegisteredAction& speak();

    // The entry offers an action equal to `speak` in every field.
    [[nodiscard]] static bool accepts(const PluginCatalogEntry& entry);

    // The text of one invocation, exactly as received: the schema's sentences, then
    // "No readable speech text.".
    [[nodiscard]] static std::string validate(const PluginValues& arguments);

    // Whole characters, at most 2,048 bytes a segment, 1 to 32 segments; joined they
    // give the text back. "Read up to 32 KB at a time.", "A text character exceeds the
    // speech limit.", "No readable speech text." or the schema's sentences.
    [[nodiscard]] static std::vector<std::string> segments(std::string_view text);
};

} // namespace zand
