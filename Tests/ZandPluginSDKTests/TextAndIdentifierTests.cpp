/*
 * Checks how UTF-8 text is counted, cut and compared, the exception type that carries one
 * sentence, and the rules for identifiers. Characters here are user-perceived ones, so the
 * expected counts differ from both byte and code point counts. The identifier tests run tables of
 * text and verdict through one rule at a time, with texts on both sides of the length limits. The
 * last test sets two rules against each other: a text can pass as an identifier and still be
 * refused as a name.
 */
#include <gtest/gtest.h>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

using namespace zand;

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(text::characterCount(""), 0u);
    EXPECT_EQ(text::characterCount("abc"), 3u);
    EXPECT_EQ(text::characterCount("\r\n"), 1u);
    EXPECT_EQ(text::characterCount("e\xCC\x81"), 1u);                      // e + combining acute
    EXPECT_EQ(text::characterCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u); // ZWJ sequence
    EXPECT_EQ(text::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u); // flag
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the second e would be read into \x81. Six bytes and four code points make two characters,
    // which just meets the limit.
    EXPECT_TRUE(text::hasAtMostCharacters("e\xCC\x81" "e\xCC\x81", 2));
    EXPECT_FALSE(text::hasAtMostCharacters("abc", 2));
    EXPECT_EQ(text::prefixCharacters("he\xCC\x81llo", 2), "he\xCC\x81");
    EXPECT_EQ(text::prefixCharacters("abc", 5), "abc");
}

TEST(Text, LimitTestAgreesWithTheCount) {
    // Texts whose code points outnumber their characters, and ill-formed bytes.
    const std::string texts[] = {
        std::string(300, 'a'),
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB" "abc\r\n" "e\xCC\x81" "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
        "a\xCC\x81\xCC\x82\xCC\x83\xCC\x84" "b\xCC\x81",
        "ab\xFF\xC3" "cd\x80" "e\xCC\x81",
        "\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4\xE0\xA4\xBE\xE0\xA4\xAC", // Devanagari with vowel signs
    };
    for (const auto& t : texts) {
        const std::size_t n = text::characterCount(t);
        // With n at zero, n - 1 would wrap round to the largest size_t, and the refusal below
        // would ask about a limit the text cannot exceed.
        ASSERT_GT(n, 0u);
        EXPECT_TRUE(text::hasAtMostCharacters(t, n)) << t;
        EXPECT_FALSE(text::hasAtMostCharacters(t, n - 1)) << t;
    }
}

TEST(Text, CanonicalEquivalence) {
    EXPECT_TRUE(text::canonicallyEqual("\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(text::canonicallyEqual("e", "\xC3\xA9"));
    EXPECT_TRUE(text::isValidUtf8("\xC3\xA9"));
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
    EXPECT_EQ(text::trimmed("  a b \n"), "a b");
}

TEST(ModuleProblemTest, DescriptionIsTheSentence) {
    ModuleProblem p("Invalid module action.");
    EXPECT_STREQ(p.what(), "Invalid module action.");
    EXPECT_EQ(p.message(), "Invalid module action.");
}

struct RuleCase {
    std::string text;
    bool expected;
};

TEST(IdentifierRules, NamespacedIdentifier) {
    // Two characters plus 98 give exactly 100, which is accepted; the table then adds one more and
    // expects a refusal.
    const std::string hundred = "a." + std::string(98, 'b');
    const RuleCase cases[] = {
        {"zq.kyro.hello", true}, {"a.b", true}, {"zq.kyro-app.x-1", true}, {"kyro", false},
        {"Zq.kyro", false}, {"zq.9kyro", false}, {"zq-x.kyro", false}, {"zq..kyro", false},
        {"zq.kyro.", false}, {"", false}, {hundred, true}, {hundred + "c", false},
        {"zq.kyro\n", true}, {"zq.kyro\r\n", true}, {"zq.kyro\xE2\x80\xA8", true},
        {"zq.kyro\n\n", false}, {"zq.\nkyro", false}, {"zq.kyr\xC3\xB6", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifiers::isNamespacedIdentifier(c.text), c.expected) << c.text;
}

TEST(IdentifierRules, Key) {
    // One line break at the very end is let through, two are not. The last two rows hold the
    // full-width forms of A and 1, which do not count as a letter or digit here.
    const RuleCase cases[] = {
        {"a", true}, {"A_1", true}, {std::string(64, 'k'), true}, {"_a", false}, {"1a", false},
        {"a-b", false}, {"a.b", false}, {std::string(65, 'k'), false}, {"", false}, {"key\n", true},
        {"key\n\n", false}, {"\xEF\xBC\xA1", false}, {"k\xEF\xBC\x91", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifiers::isKey(c.text), c.expected) << c.text;
}

TEST(IdentifierRules, ThreePartVersion) {
    // A part may have up to four digits, leading zeros included: 9999 passes and 10000 does not.
    const RuleCase cases[] = {
        {"1.0.0", true}, {"0.0.0", true}, {"0001.9999.10", true}, {"1.0", false}, {"1.0.0.0", false},
        {"10000.0.0", false}, {"1.0.0-beta", false}, {"v1.0.0", false}, {"1.0.0\n", true},
        {"1.\xEF\xBC\x90.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifiers::isThreePartVersion(c.text), c.expected) << c.text;
}

TEST(IdentifierRules, SafeForNamingRefusesWhatTheRulesLetThrough) {
    EXPECT_TRUE(identifiers::isNamespacedIdentifier("zq.kyro\n"));
    EXPECT_FALSE(identifiers::isSafeForNaming("zq.kyro\n"));
    EXPECT_TRUE(identifiers::isSafeForNaming("zq.kyro"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\rb", "a\xC2\x85"})
        EXPECT_FALSE(identifiers::isSafeForNaming(bad)) << bad;
}
