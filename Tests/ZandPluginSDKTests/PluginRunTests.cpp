/*
 * Checks the updates that a plugin run reports: the texts of its phases, the limits on an update
 * and on its optional display, and their JSON form. Validation is driven by tables whose rows hold
 * an input and the expected outcome; problemOf turns the outcome of validate() into text, where an
 * empty string means a pass. Decoding is tested apart from validation, for missing keys, wrong
 * types and the handling of null.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginRun.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

// Each copy takes 8 bytes in UTF-8, so 300 copies are 2,400 bytes and 600 code points. They still
// pass a limit of 300, which shows that texts are measured in characters as a reader sees them.
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two code points, one character

// The keys v0, v1 and so on are distinct, so the map ends up with exactly count entries. A
// repeated key would overwrite one and spoil the 16 and 17 limit rows.
PluginValues valuesOf(int count) {
    PluginValues values;
    for (int i = 0; i < count; ++i)
        values["v" + std::to_string(i)] = PluginValue::number(i);
    return values;
}

} // namespace

TEST(PluginRunPhase, TextsAndTerminal) {
    const std::pair<PluginRunPhase, bool> phases[] = {
        {PluginRunPhase::waitingReview, false}, {PluginRunPhase::running, false},
        {PluginRunPhase::cancelling, false},    {PluginRunPhase::succeeded, true},
        {PluginRunPhase::failed, true},         {PluginRunPhase::cancelled, true},
        {PluginRunPhase::interrupted, true},
    };
    // Each phase is also taken to its text and back, so two phases sharing a text would fail here.
    for (const auto& [phase, isTerminal] : phases) {
        EXPECT_EQ(terminal(phase), isTerminal) << rawValue(phase);
        EXPECT_EQ(pluginRunPhaseFromRawValue(rawValue(phase)), phase);
    }
    // The loop would pass with any set of distinct texts, so one is pinned literally.
    EXPECT_STREQ(rawValue(PluginRunPhase::waitingReview), "waitingReview");
    EXPECT_EQ(pluginRunPhaseFromRawValue("Running"), std::nullopt);
}

TEST(PluginRunUpdate, ValidationRules) {
    struct Case {
        const char* what;
        // Progress may be absent or lie from 0 to 1 inclusive, and -0.0 passes because it compares
        // equal to 0. NaN has its own row because it compares false with both bounds, so a test
        // for values outside the range would miss it.
        PluginRunUpdate update;
        std::string sentence;
    } cases[] = {
        {"no progress", {PluginRunPhase::running, std::nullopt, "", {}}, ""},
        {"progress 0", {PluginRunPhase::running, 0.0, "", {}}, ""},
        {"progress -0", {PluginRunPhase::running, -0.0, "", {}}, ""},
        {"progress 1", {PluginRunPhase::running, 1.0, "", {}}, ""},
        {"progress above 1", {PluginRunPhase::running, 1.0000001, "", {}}, "Invalid execution update."},
        {"progress below 0", {PluginRunPhase::running, -0.1, "", {}}, "Invalid execution update."},
        {"progress NaN", {PluginRunPhase::running, NAN, "", {}}, "Invalid execution update."},
        {"progress inf", {PluginRunPhase::running, INFINITY, "", {}}, "Invalid execution update."},
        {"message 300", {PluginRunPhase::running, std::nullopt, repeated(kFlag, 300), {}}, ""},
        {"message 301",
         {PluginRunPhase::running, std::nullopt, repeated(kFlag, 301), {}},
         "Invalid execution update."},
        {"16 values", {PluginRunPhase::succeeded, std::nullopt, "", valuesOf(16)}, ""},
        {"17 values",
         {PluginRunPhase::succeeded, std::nullopt, "", valuesOf(17)},
         "Invalid execution update."},
        {"bad display",
         {PluginRunPhase::running, std::nullopt, "", {}, PluginRunDisplay("", "", "", 5, 4, false)},
         "Invalid run display."},
        // The update's own rules are tested before its display.
        {"both bad",
         {PluginRunPhase::running, 2.0, "", {}, PluginRunDisplay("", "", "", 5, 4, false)},
         "Invalid execution update."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.update.validate(); }), c.sentence) << c.what;
}

// Title and step may have 80 characters and detail 300. The total runs from 0 to 64 and the
// completed count from 0 to the total, so 0 of 0 passes while 5 of 4 fails.
TEST(PluginRunDisplay, ValidationRules) {
    struct Case {
        std::string title, step, detail;
        // Signed, so that the rows can hold -1 and see it refused.
        std::int64_t completed, total;
        bool valid;
    } cases[] = {
        {"", "", "", 0, 0, true},
        {"", "", "", 64, 64, true},
        {"", "", "", 0, 65, false},
        {"", "", "", 0, -1, false},
        {"", "", "", -1, 4, false},
        {"", "", "", 5, 4, false},
        {repeated(kFlag, 80), repeated("é", 80), repeated("x", 300), 1, 2, true},
        {std::string(81, 't'), "", "", 0, 0, false},
        {"", std::string(81, 's'), "", 0, 0, false},
        {"", "", std::string(301, 'd'), 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] {
                      PluginRunDisplay(c.title, c.step, c.detail, c.completed, c.total, true).validate();
                  }),
                  c.valid ? "" : "Invalid run display.")
            << c.completed << "/" << c.total;
}

TEST(PluginRunJson, CodingAndStrictness) {
    // Both optional parts are set here, so the equality check covers them as well as two kinds of
    // value.
    PluginRunUpdate full(PluginRunPhase::succeeded, 0.5, "Done",
                         {{"count", PluginValue::number(3)}, {"ok", PluginValue::boolean(true)}},
                         PluginRunDisplay("Copy", "2 of 3", "", 2, 3, true));
    EXPECT_EQ(PluginRunUpdate::fromJson(json::parse(json::write(full.toJson()))), full);

    PluginRunUpdate bare(PluginRunPhase::running, std::nullopt, "", {});
    // Message and values are written even when empty, since reading requires them. Progress and
    // display are left out when unset.
    EXPECT_EQ(json::write(bare.toJson()), R"({"message":"","phase":"running","values":{}})");
    // For the two optional keys null reads the same as absence, and an unknown key is ignored.
    EXPECT_EQ(PluginRunUpdate::fromJson(json::parse(R"({"phase":"running","message":"","values":{},)"
                                                    R"("progress":null,"display":null,"other":1})")),
              bare);

    // These fail in decoding, before any limit is looked at. A string is not turned into a number,
    // a step count must be whole, and the last row is refused because its display lacks
    // needsReview.
    for (const char* bad : {
             R"({"phase":"running","message":""})",                     // values required
             R"({"phase":"Running","message":"","values":{}})",         // case-sensitive phase
             R"({"phase":"running","message":"","values":{"a":null}})", // a value is never null
             R"({"phase":"running","message":"","values":{},"progress":"1"})",
             R"({"phase":"running","message":"","values":{},"display":{"title":"","step":"","detail":"",)"
             R"("completedSteps":1.5,"totalSteps":2,"needsReview":false}})",
             R"({"phase":"running","message":"","values":{},"display":{"title":"","step":"","detail":"",)"
             R"("completedSteps":1,"totalSteps":2}})",
         })
        EXPECT_THROW((void)PluginRunUpdate::fromJson(json::parse(bad)), json::DecodeError) << bad;
}
