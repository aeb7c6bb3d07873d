/*
 * Checks the rules for an icon's symbol, badge and color, and how icons compare and decode from
 * JSON. An icon can be built with values that break the rules, and the problem shows only when
 * problemOf() examines it. One sentence serves for a fault in any of the three parts, so the
 * tables change one part and keep the others valid.
 */
#include <functional>

#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginIcon.h"

using namespace zand;
using zand::testing::problemOf;

namespace {

const std::string kSentence = "Invalid module icon. Use a symbol name of lower-case letters and digits "
                              "joined by dots (music.note) and a six-digit RGB color without #.";

} // namespace

TEST(PluginIcon, NameRule) {
    // 39 letters, a dot and 40 letters make exactly 80 characters, the longest name accepted; one
    // more letter is refused.
    const std::string eighty = std::string(39, 'a') + "." + std::string(40, 'b');
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"square.stack.3d.up.fill", true},
        {"bolt", true},
        {"3d", true},
        {eighty, true},
        {eighty + "c", false},
        {"", false},
        {".bolt", false},
        {"bolt.", false},
        {"bolt..fill", false},
        {"Bolt", false},
        {"bolt fill", false},
        {"bolt_fill", false},
        {"bolt-fill", false},
        {"bolt\n", true}, // `$` before one final line terminator
        {"bolt\n\n", false},
        {"\n", false},
        {"b\xC3\xA9", false}, // non-ASCII letter
    };
    // Symbol and badge follow the same name rule, so each name is tried in both places. An empty
    // badge is therefore refused, although an absent one passes.
    for (const auto& c : cases) {
        EXPECT_EQ(problemOf(PluginIcon(c.name, "7C83FF")), c.valid ? "" : kSentence) << "symbol " << c.name;
        EXPECT_EQ(problemOf(PluginIcon("bolt", "7C83FF", c.name)), c.valid ? "" : kSentence)
            << "badge " << c.name;
    }
    EXPECT_EQ(problemOf(PluginIcon("bolt", "7C83FF")), ""); // absent badge
}

TEST(PluginIcon, ColorRule) {
    // Six hexadecimal digits pass in either case, also with one final line feed. The text +a1b2c
    // has six characters too, but a sign is not a digit.
    struct Case {
        std::string color;
        bool valid;
    } cases[] = {
        {"a1b2c3", true},   {"A1B2C3", true},      {"a1B2c3", true},   {"a1b2c3\n", true},
        {"#a1b2c3", false}, {"a1b2c", false},      {"a1b2c3d", false}, {"GGGGGG", false},
        {"", false},        {"a1b2c3\n\n", false}, {"+a1b2c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf(PluginIcon("bolt", c.color)), c.valid ? "" : kSentence) << c.color;
}

TEST(PluginIcon, JsonAndEquality) {
    EXPECT_EQ(json::write(PluginIcon("bolt", "ffffff").toJson()), R"({"color":"ffffff","symbol":"bolt"})");
    const PluginIcon badged("bolt", "ffffff", "star");
    EXPECT_EQ(PluginIcon::fromJson(json::parse(json::write(badged.toJson()))), badged);
    // A null badge reads as absent and the unknown key x is ignored.
    EXPECT_EQ(PluginIcon::fromJson(json::parse(R"({"symbol":"bolt","color":"ffffff","badge":null,"x":1})")),
              PluginIcon("bolt", "ffffff"));
    // An empty badge is a value of its own and not the same as none.
    EXPECT_NE(PluginIcon("bolt", "ffffff", ""), PluginIcon("bolt", "ffffff"));
    // Canonically equivalent texts are the same: "é" precomposed and decomposed.
    EXPECT_EQ(PluginIcon("\xC3\xA9", "ffffff"), PluginIcon("e\xCC\x81", "ffffff"));
    // Covers a missing key for each required text and a wrong type for a required and an optional
    // one.
    for (const char* bad :
         {R"({"symbol":"bolt"})", R"({"color":"ffffff"})", R"({"symbol":1,"color":"ffffff"})",
          R"({"symbol":"bolt","color":"ffffff","badge":true})"})
        EXPECT_THROW((void)PluginIcon::fromJson(json::parse(bad)), json::DecodeError) << bad;
}
