/*
 * Checks the limits of a transient caption and its JSON form. The two are separate layers:
 * breaking a length or range rule gives one fixed sentence through problemOf, while JSON of the
 * wrong shape throws json::DecodeError. Both start from the same valid caption and alter one part
 * of it, so a failure points at that part.
 */
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginTransientCaption.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;
using Phase = PluginTransientCaption::Phase;

namespace {

const std::string kEmoji = "\xF0\x9F\x8E\xA7"; // four bytes, one character

// A valid active caption with empty text and detail and no display number. The tests change copies
// of it, so it has to stay valid or the refusal cases prove nothing.
PluginTransientCaption caption(Phase phase = Phase::active) {
    return PluginTransientCaption(phase, "Transcribing", "", "", "waveform", std::nullopt);
}

} // namespace

TEST(PluginTransientCaption, ValidationRules) {
    // Title and text are measured differently. Eighty emoji are 320 bytes and still pass as a
    // title, so titles count characters. Text counts bytes: 600 two-byte letters make 1200 and
    // pass, 601 make 1202 and fail. A dismiss caption may leave its title empty, but the upper
    // limit of 80 still holds for it.
    struct Case {
        const char* what;
        std::function<void(PluginTransientCaption&)> change;
        bool valid;
    } cases[] = {
        {"plain", [](auto&) {}, true},
        {"dismiss with empty title",
         [](auto& c) {
             c.phase = Phase::dismiss;
             c.title = "";
         },
         true},
        {"active with empty title", [](auto& c) { c.title = ""; }, false},
        {"result with empty title",
         [](auto& c) {
             c.phase = Phase::result;
             c.title = "";
         },
         false},
        {"title of 80 emoji", [](auto& c) { c.title = repeated(kEmoji, 80); }, true},
        {"title of 81", [](auto& c) { c.title = std::string(81, 't'); }, false},
        {"dismiss title of 81",
         [](auto& c) {
             c.phase = Phase::dismiss;
             c.title = std::string(81, 't');
         },
         false},
        {"text of 1,200 bytes", [](auto& c) { c.text = std::string(1200, 'x'); }, true},
        {"text of 600 two-byte", [](auto& c) { c.text = repeated("\xC3\xA9", 600); }, true},
        {"text of 601 two-byte", [](auto& c) { c.text = repeated("\xC3\xA9", 601); }, false},
        {"detail of 160", [](auto& c) { c.detail = std::string(160, 'd'); }, true},
        {"detail of 161", [](auto& c) { c.detail = std::string(161, 'd'); }, false},
        {"symbol of 50", [](auto& c) { c.symbol = std::string(50, 's'); }, true},
        {"symbol of 51", [](auto& c) { c.symbol = std::string(51, 's'); }, false},
        {"empty symbol", [](auto& c) { c.symbol = ""; }, true},
        {"display 1", [](auto& c) { c.displayNumber = 1u; }, true},
        {"display max", [](auto& c) { c.displayNumber = 4294967295u; }, true},
        {"display 0", [](auto& c) { c.displayNumber = 0u; }, false},
    };
    for (const auto& c : cases) {
        auto cap = caption();
        c.change(cap);
        EXPECT_EQ(problemOf(cap), c.valid ? "" : "Invalid transient caption.") << c.what;
    }
}

TEST(PluginTransientCaption, Json) {
    // Keys come out in alphabetical order, and an unset display number is left out instead of
    // being written as null.
    EXPECT_EQ(json::write(caption().toJson()),
              R"({"detail":"","phase":"active","symbol":"waveform","text":"","title":"Transcribing"})");
    auto shown = caption(Phase::result);
    shown.displayNumber = 4294967295u;
    EXPECT_EQ(PluginTransientCaption::fromJson(json::parse(json::write(shown.toJson()))), shown);
    // Reading is more lenient than writing: an explicit null means the same as a missing number.
    auto nullNumber = caption().toJson();
    nullNumber["displayNumber"] = nullptr;
    EXPECT_EQ(PluginTransientCaption::fromJson(nullNumber), caption());

    for (const char* phase : {"Active", "shown", ""}) {
        auto bad = caption().toJson();
        bad["phase"] = phase;
        EXPECT_THROW((void)PluginTransientCaption::fromJson(bad), json::DecodeError) << phase;
    }
    // 4294967296 is one more than the largest 32-bit value and must be refused, not wrapped round
    // to 0. Likewise 1.5 is not rounded and the string "1" is not converted.
    for (const json::Value& number :
         {json::Value(-1), json::Value(4294967296LL), json::Value(1.5), json::Value("1")}) {
        auto bad = caption().toJson();
        bad["displayNumber"] = number;
        EXPECT_THROW((void)PluginTransientCaption::fromJson(bad), json::DecodeError) << number.dump();
    }
    // These five keys must be present even where an empty string is a valid value. The display
    // number is not listed because it may be absent.
    for (const char* key : {"phase", "title", "text", "detail", "symbol"}) {
        auto missing = caption().toJson();
        missing.erase(key);
        EXPECT_THROW((void)PluginTransientCaption::fromJson(missing), json::DecodeError) << key;
    }
    EXPECT_EQ(PluginTransientCaption::phaseFromRawValue("dismiss"), Phase::dismiss);
    // The lookup is case-sensitive and reports an unknown phase with an empty optional; it is
    // fromJson that turns this into a thrown error.
    EXPECT_EQ(PluginTransientCaption::phaseFromRawValue("Dismiss"), std::nullopt);
}
