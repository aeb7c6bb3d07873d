/*
 * Pins down how appearance settings are brought into range and how they pass through JSON. The two
 * are separate steps: normalizing clamps or replaces odd values, while decoding keeps them as they
 * stand and rejects only missing members and wrong types. The tests therefore build values by
 * hand, run one step and compare whole objects, so a change to a field that should have been left
 * alone fails as well.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Support/DisplayAppearance.h"
#include "Support/ZandAppearance.h"
#include "zand/Json.h"

using namespace kyrozand;
namespace json = zand::json;

namespace {
// Every ordered comparison with NaN is false, so a clamp made of comparisons alone can't be relied
// on to catch it; that is why it has rows of its own below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Finite numbers out of range go to the nearest limit, but NaN and the infinities go to a fixed
// value for that field: a height of 561 becomes 560, an infinite height 400. Likewise a start
// opacity of minus infinity becomes 1, not the lower limit 0. Unknown style and direction words,
// matched exactly, become "black" and "vertical".
TEST(ZandAppearance, NormalizationTable) {
    const struct {
        const char* name;
        std::function<void(ZandAppearance&)> input;
        std::function<void(ZandAppearance&)> expected;
    } cases[] = {
        {"width above range", [](auto& a) { a.width = 5000; }, [](auto& a) { a.width = 3840; }},
        {"width below range", [](auto& a) { a.width = 10; }, [](auto& a) { a.width = 600; }},
        {"width NaN", [](auto& a) { a.width = kNaN; }, [](auto& a) { a.width = 760; }},
        {"height below range", [](auto& a) { a.height = 100; }, [](auto& a) { a.height = 300; }},
        {"height infinite", [](auto& a) { a.height = kInf; }, [](auto& a) { a.height = 400; }},
        {"height above range", [](auto& a) { a.height = 561; }, [](auto& a) { a.height = 560; }},
        {"corner radius 0", [](auto& a) { a.cornerRadius = 0; }, [](auto& a) { a.cornerRadius = 10; }},
        {"corner radius NaN", [](auto& a) { a.cornerRadius = kNaN; }, [](auto& a) { a.cornerRadius = 24; }},
        {"corner radius 41", [](auto& a) { a.cornerRadius = 41; }, [](auto& a) { a.cornerRadius = 40; }},
        {"opacity negative", [](auto& a) { a.opacity = -0.5; }, [](auto& a) { a.opacity = 0; }},
        {"opacity NaN", [](auto& a) { a.opacity = kNaN; }, [](auto& a) { a.opacity = 1; }},
        {"opacity 3", [](auto& a) { a.opacity = 3; }, [](auto& a) { a.opacity = 1; }},
        {"start opacity -inf", [](auto& a) { a.startOpacity = -kInf; }, [](auto& a) { a.startOpacity = 1; }},
        {"end opacity NaN becomes 0", [](auto& a) { a.endOpacity = kNaN; },
         [](auto& a) { a.endOpacity = 0; }},
        {"end opacity 2", [](auto& a) { a.endOpacity = 2; }, [](auto& a) { a.endOpacity = 1; }},
        {"style differing in case", [](auto& a) { a.backgroundStyle = QStringLiteral("Gradient"); },
         [](auto& a) { a.backgroundStyle = QStringLiteral("black"); }},
        {"style with a space", [](auto& a) { a.backgroundStyle = QStringLiteral("solid "); },
         [](auto& a) { a.backgroundStyle = QStringLiteral("black"); }},
        {"direction unknown", [](auto& a) { a.direction = QStringLiteral("radial"); },
         [](auto& a) { a.direction = QStringLiteral("vertical"); }},
        {"in-range values stay",
         [](auto& a) {
             a.backgroundStyle = QStringLiteral("artwork");
             a.direction = QStringLiteral("diagonal");
             a.opacity = 0.5;
             // Width 600, height 560 and corner radius 40 sit exactly on their limits, which shows
             // that the limits belong to the range.
             a.width = 600;
             a.height = 560;
             a.cornerRadius = 40;
             // Colour text is not checked by normalizing, so even an unreadable one is kept.
             a.startHex = QStringLiteral("not a colour");
         },
         [](auto& a) {
             a.backgroundStyle = QStringLiteral("artwork");
             a.direction = QStringLiteral("diagonal");
             a.opacity = 0.5;
             a.width = 600;
             a.height = 560;
             a.cornerRadius = 40;
             a.startHex = QStringLiteral("not a colour");
         }},
    };
    // Both edits start from a default object, so each row also shows that the fields it does not
    // name pass through normalizing unchanged.
    for (const auto& c : cases) {
        ZandAppearance input;
        c.input(input);
        ZandAppearance expected;
        c.expected(expected);
        const ZandAppearance once = input.normalized();
        EXPECT_EQ(once, expected) << c.name;
        // Normalizing again must change nothing: a replacement value has to lie within the range
        // itself.
        EXPECT_EQ(once.normalized(), once) << c.name << " (twice)";
    }
}

TEST(ZandAppearance, JsonRequiresAllThirteenMembersWithTheirTypes) {
    ZandAppearance a;
    a.backgroundStyle = QStringLiteral("plaid"); // decoding does not normalize
    // Above the limit of 3840, so a decoder that normalized would fail the comparison below.
    a.width = 5000;
    const json::Value encoded = a.toJson();
    EXPECT_EQ(encoded.size(), 13u);
    EXPECT_EQ(ZandAppearance::fromJson(encoded), a);

    // Takes each member in turn, once removed and once with the wrong type. The edits are made on
    // copies, so the object being iterated stays intact.
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        json::Value missing = encoded;
        missing.erase(it.key());
        EXPECT_THROW((void)ZandAppearance::fromJson(missing), json::DecodeError) << it.key();
        json::Value wrong = encoded;
        // A text member gets the number 1 and any other the text "1", so the type is wrong in both
        // cases and a number written as text is not accepted.
        wrong[it.key()] = it->is_string() ? json::Value(1) : json::Value("1");
        EXPECT_THROW((void)ZandAppearance::fromJson(wrong), json::DecodeError) << it.key();
    }
    // Unknown members are ignored, so data carrying additional settings still loads.
    json::Value extra = encoded;
    extra["future"] = true;
    EXPECT_EQ(ZandAppearance::fromJson(extra), a);
    json::Value boolForNumber = encoded;
    // A boolean does not count as a number, although C++ itself would convert true to 1.
    boolForNumber["opacity"] = true;
    EXPECT_THROW((void)ZandAppearance::fromJson(boolForNumber), json::DecodeError);

    ZandAppearance notFinite;
    // JSON has no notation for NaN, so encoding throws; values have to be finite before they are
    // saved.
    notFinite.opacity = kNaN;
    EXPECT_THROW((void)notFinite.toJson(), json::EncodeError);
}

TEST(DisplayAppearance, BothMembersAreRequired) {
    const DisplayAppearance d{QStringLiteral("Built-in Display"), ZandAppearance{}};
    const json::Value v = d.toJson();
    EXPECT_EQ(DisplayAppearance::fromJson(v), d);
    for (const char* key : {"name", "appearance"}) {
        json::Value missing = v;
        missing.erase(key);
        EXPECT_THROW((void)DisplayAppearance::fromJson(missing), json::DecodeError) << key;
    }
    // A value that isn't an object gives the same kind of error as a missing member.
    EXPECT_THROW((void)DisplayAppearance::fromJson(json::Value::array()), json::DecodeError);
}
