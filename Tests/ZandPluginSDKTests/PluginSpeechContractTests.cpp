/*
 * Pins down how PluginSpeechContract cuts text into segments, what it refuses, how it checks
 * arguments, and which catalogue entries pass as speech providers. Refusals are compared as whole
 * sentences taken from problemOf, so rewording a message in the contract breaks these tests.
 */
#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/PluginSpeech.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

std::string segmentProblem(const std::string& text) {
    return problemOf([&] { (void)PluginSpeechContract::segments(text); });
}

} // namespace

TEST(SpeechContract, SegmentsCutAtTheByteLimitWithoutSplittingCharacters) {
    struct Case {
        std::string text;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {repeated("a", 2048), {2048}},
        {repeated("a", 2049), {2048, 1}},
        {repeated("a", 32768), std::vector<std::size_t>(16, 2048)},
        // A euro sign (three bytes) that would cross the mark starts the next segment.
        {repeated("a", 2046) + "\xE2\x82\xAC" + "b", {2046, 4}},
    };
    // Sizes are in bytes. In the euro case the sign would fill bytes 2047 to 2049, so the first
    // segment stops at 2046 and the second holds 3 + 1 = 4. Joining the pieces also shows that
    // nothing is trimmed or lost at a cut.
    for (const auto& c : cases) {
        const auto segments = PluginSpeechContract::segments(c.text);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const auto& s : segments) {
            sizes.push_back(s.size());
            joined += s;
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(joined, c.text);
    }
}

TEST(SpeechContract, Refusals) {
    // The longest text is 16 × 2048 = 32768 bytes, so 32769 is refused. The combining marks make
    // one character of 1 + 2 × 1100 = 2201 bytes, which cannot be cut to fit 2048. The text with a
    // NUL needs its explicit length, or the string would end after "a".
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {repeated("a", 32769), "Read up to 32 KB at a time."},
        {"", "No readable speech text."},
        {" \n\t \u2029", "No readable speech text."},
        {"a\u200Db", "No readable speech text."},
        {std::string("a\0b", 3), "No readable speech text."},
        // One character of many combining marks is longer than a segment.
        {"a" + repeated("\xCC\x81", 1100), "A text character exceeds the speech limit."},
        {repeated("a", 2048) + "   ", "No readable speech text."}, // a blank last segment
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmentProblem(c.text), c.problem) << c.text.size();
}

TEST(SpeechContract, ValidateReturnsTheTextUntrimmed) {
    EXPECT_EQ(PluginSpeechContract::validate({{"text", PluginValue::string("\tHello\nworld \r\n")}}),
              "\tHello\nworld \r\n");
    EXPECT_EQ(problemOf([] {
                  (void)PluginSpeechContract::validate({{"text", PluginValue::number(1)}});
              }),
              "Argument type does not match its schema.");
    // The required text is missing here too, yet the unknown name is what gets reported.
    EXPECT_EQ(problemOf([] {
                  (void)PluginSpeechContract::validate({{"words", PluginValue::string("a")}});
              }),
              "Unexpected action arguments.");
}

TEST(SpeechContract, ProvidersAreRecognisedByTheWholeDeclaration) {
    const PluginActionAddress address("demo.speech", "speak_text");
    EXPECT_TRUE(PluginSpeechContract::accepts(PluginCatalogEntry(address, PluginSpeechContract::speak())));
    std::vector<std::function<void(PluginRegisteredAction&)>> changes{
        [](auto& a) { a.title = "Speak"; },
        [](auto& a) { a.timeoutSeconds = 120; },
        [](auto& a) { a.input.fields[0].required = false; },
        [](auto& a) { a.input.fields[0].minimum = 0; },
        [](auto& a) { a.completionTimeoutSeconds = 200; },
    };
    // Each change is made to a fresh declaration, so a refusal comes from that one difference and
    // not from an earlier one.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto a = PluginSpeechContract::speak();
        changes[i](a);
        EXPECT_FALSE(PluginSpeechContract::accepts(PluginCatalogEntry(address, a))) << i;
    }
    // An entry built from the address alone, with no declaration, is refused as well.
    EXPECT_FALSE(PluginSpeechContract::accepts(PluginCatalogEntry(address)));
}
