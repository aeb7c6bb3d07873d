/*
 * Checks the limits of a diagram and its elements, and the JSON form of both. The validation tests
 * place one change or one element in a small valid diagram and compare the sentence from
 * validate() with the one for its level, diagram or element. Diagram rules are settled first, so
 * an element fault shows only when the diagram around it is valid. The JSON test writes a diagram,
 * reads it back, then damages copies to show which keys are required.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginDiagram.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Kind = PluginDiagramElement::Kind;

namespace {

// Valid 400 by 300 canvas. The geometry cases are worked out against this size, so changing it
// would shift which elements fit.
PluginDiagram diagram(std::vector<PluginDiagramElement> elements = {}) {
    return PluginDiagram("flow", "Flow", 400, 300, "", std::move(elements));
}

const std::string kElement = "Invalid module diagram element.";
const std::string kDiagram = "Invalid module diagram.";

} // namespace

// Limits are inclusive: width 100 and 2400 pass, 99.5 and 2400.5 fail. NaN and infinity are
// refused too. An empty summary is allowed, as the baseline has one, but an empty title is not.
TEST(PluginDiagramValidation, DiagramRules) {
    struct Case {
        std::function<void(PluginDiagram&)> change;
        bool valid;
    } cases[] = {
        {[](auto& d) { d.width = 100, d.height = 100; }, true},
        {[](auto& d) { d.width = 2400, d.height = 1600; }, true},
        {[](auto& d) { d.width = 99.5; }, false},
        {[](auto& d) { d.width = 2400.5; }, false},
        {[](auto& d) { d.height = 1600.5; }, false},
        {[](auto& d) { d.width = NAN; }, false},
        {[](auto& d) { d.height = INFINITY; }, false},
        {[](auto& d) { d.summary = std::string(4000, 's'); }, true},
        {[](auto& d) { d.summary = std::string(4001, 's'); }, false},
        {[](auto& d) { d.title = std::string(60, 't'); }, true},
        {[](auto& d) { d.title = std::string(61, 't'); }, false},
        {[](auto& d) { d.title = ""; }, false},
        {[](auto& d) { d.id = "a-b"; }, false},
        {[](auto& d) { d.elements.assign(300, PluginDiagramElement(Kind::box, 0, 0, 1, 1)); }, true},
        {[](auto& d) { d.elements.assign(301, PluginDiagramElement(Kind::box, 0, 0, 1, 1)); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh diagram per case keeps a changed size or title from affecting later ones.
        auto d = diagram();
        c.change(d);
        EXPECT_EQ(problemOf([&] { d.validate(); }), c.valid ? "" : kDiagram) << n;
        ++n;
    }
    // Every diagram rule runs before any element rule.
    auto both = diagram({PluginDiagramElement(Kind::box, -1, 0, 1, 1)});
    // Now the title and the element's x of -1 are both wrong, and only the diagram sentence may
    // come back.
    both.title = "";
    EXPECT_EQ(problemOf([&] { both.validate(); }), kDiagram);
}

// An element must end inside the canvas: x 400 with width 0 ends on the edge and passes, while
// width 0.5 ends at 400.5 and fails. Lines may have negative extents, so 10 - 10 = 0 passes and 10
// - 11 = -1 fails. Boxes and ellipses may not, even where the result stays inside, as with 50 - 1
// = 49. Colours take six or eight hex digits after "#", in either case.
TEST(PluginDiagramValidation, ElementGeometryAndStyle) {
    using E = PluginDiagramElement;
    struct Case {
        E element;
        bool valid;
    } cases[] = {
        {E(Kind::box, 400, 0, 0, 10), true},
        {E(Kind::box, 400, 0, 0.5, 10), false},
        {E(Kind::line, 10, 10, -10, -10), true},
        {E(Kind::line, 10, 10, -11, -10), false},
        {E(Kind::box, 50, 50, -1, 5), false},
        {E(Kind::ellipse, 50, 50, 5, -1), false},
        {E(Kind::text, 0, 0, 400, 300), true},
        {E(Kind::box, 0, 300.5, 0, 0), false},
        {E(Kind::box, NAN, 0, 1, 1), false},
        {E(Kind::box, 0, 0, 1, 1, "#AABBCC", "#aabbcc"), true},
        {E(Kind::box, 0, 0, 1, 1, "#AABBCC80"), true},
        {E(Kind::box, 0, 0, 1, 1, "#AABBCC\n"), true}, // one final line terminator is tolerated
        {E(Kind::box, 0, 0, 1, 1, "AABBCC"), false},
        {E(Kind::box, 0, 0, 1, 1, std::nullopt, "#ABC"), false},
        {E(Kind::box, 0, 0, 1, 1, std::nullopt, "#AABBCC8"), false},
        {E(Kind::box, 0, 0, 1, 1, "#GGBBCC"), false},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, ""), true},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, std::string(200, 'x')), true},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, std::string(201, 'x')), false},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, 8.0), true},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, 64.0), true},
        {E(Kind::text, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, 7.9), false},
        {E(Kind::box, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0), true},
        {E(Kind::box, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 100.0), true},
        {E(Kind::box, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, -0.1), false},
        {E(Kind::line, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.5),
         true},
        {E(Kind::line, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
           12.0),
         true},
        {E(Kind::line, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.4),
         false},
        {E(Kind::line, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
           12.1),
         false},
        {E(Kind::line, 0, 0, 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, NAN),
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The element is wrapped in a diagram because its bounds depend on the canvas size.
        EXPECT_EQ(problemOf([&] { diagram({c.element}).validate(); }), c.valid ? "" : kElement) << n;
        ++n;
    }
}

// The first element mixes set and unset optional fields with a four-byte UTF-8 character, so the
// round trip covers both. Each damaged copy starts again from d.toJson(), so only one fault is
// present at a time.
TEST(PluginDiagramJson, KeysAndRoundTrip) {
    auto d = diagram({PluginDiagramElement(Kind::text, 1.5, 2, 3, 4, "#000000", std::nullopt,
                                           "Hi \xF0\x9F\x98\x80", 12.0, std::nullopt, 1.0),
                      PluginDiagramElement(Kind::line, 10, 10, -10, -10)});
    const auto text = json::write(d.toJson());
    EXPECT_EQ(PluginDiagram::fromJson(json::parse(text)), d);
    // Unset optional fields are left out instead of being written as null, and negative extents
    // keep their sign.
    EXPECT_EQ(json::write(d.elements[1].toJson()), R"({"h":-10,"kind":"line","w":-10,"x":10,"y":10})");

    auto j = d.toJson();
    j["elements"][0]["kind"] = "arrow";
    EXPECT_THROW(PluginDiagram::fromJson(j), json::DecodeError);
    j = d.toJson();
    j["elements"][0].erase("h");
    EXPECT_THROW(PluginDiagram::fromJson(j), json::DecodeError);
    j = d.toJson();
    // The summary is required in JSON even when it is empty.
    j.erase("summary");
    EXPECT_THROW(PluginDiagram::fromJson(j), json::DecodeError);
    j = d.toJson();
    // Null is read as an unset font size, the same as leaving the key out.
    j["elements"][0]["font"] = nullptr;
    EXPECT_FALSE(PluginDiagram::fromJson(j).elements[0].font);
}
