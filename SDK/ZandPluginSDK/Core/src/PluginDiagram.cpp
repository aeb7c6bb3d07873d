/*
 * Checks, compares and converts to and from JSON a diagram made of boxes, ellipses, lines and
 * texts placed on a canvas of a given width and height. PluginDiagram::validate settles the canvas
 * size first and then hands it to each element's validate, which uses it as the limit for
 * positions. Reading and writing an element's kind share one name table.
 */
#include "zand/PluginDiagram.h"

#include <array>
#include <cmath>

#include "EnumField.h"
#include "RecordEquality.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// Both directions use this table: kindName for writing and requiredEnum for reading. A new kind
// needs a row here and a larger array size.
constexpr std::array<std::pair<PluginDiagramElement::Kind, const char*>, 4> kKinds{{
    {PluginDiagramElement::Kind::box, "box"},
    {PluginDiagramElement::Kind::ellipse, "ellipse"},
    {PluginDiagramElement::Kind::line, "line"},
    {PluginDiagramElement::Kind::text, "text"},
}};

// Both ends are included. NaN and the infinities fail whatever the limits are.
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

// An absent value passes; only a present one has to be in range.
bool optionalWithin(const std::optional<double>& v, double low, double high) {
    return !v || within(*v, low, high);
}

bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$", searched as ICU does: `$` also stands before
// one final line terminator.
bool isColour(std::string_view s) {
    std::size_t len = s.size();
    text::endsWithOneLineTerminator(s, len);
    s = s.substr(0, len);
    // Seven is '#' with six digits and nine is '#' with eight, so "#1a2b3c" and "#1a2b3cff" pass
    // while the short form "#abc" fails. The size test comes first, which makes reading s[0]
    // valid.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        return false;
    for (char c : s.substr(1))
        if (!hex(c))
            return false;
    return true;
}

bool optionalColour(const std::optional<std::string>& c) {
    return !c || isColour(*c);
}

// Two absent numbers are equal, and an absent one differs from any present one, including 0.
bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    return a == b;
}

} // namespace

const char* kindName(PluginDiagramElement::Kind kind) {
    return json::enumName(kind, kKinds);
}

// --- element --------------------------------------------------------------------

void PluginDiagramElement::validate(double width, double height) const {
    // Both the start point and the point at x + w, y + h must lie on the canvas. For a line, w and
    // h are offsets that may be negative: on a canvas 100 wide, x = 80 with w = -30 ends at 50 and
    // passes, while w = 30 ends at 110 and fails. Other kinds need w and h of at least 0, and zero
    // itself is allowed.
    const bool ok = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && x >= 0 &&
                    x <= width && y >= 0 && y <= height && (kind == Kind::line || (w >= 0 && h >= 0)) &&
                    x + w >= 0 && x + w <= width && y + h >= 0 && y + h <= height && optionalColour(fill) &&
                    optionalColour(stroke) && (!text || text::hasAtMostCharacters(*text, 200)) &&
                    optionalWithin(font, 8, 64) && optionalWithin(radius, 0, 100) &&
                    optionalWithin(weight, 0.5, 12);
    if (!ok)
        throw ModuleProblem("Invalid module diagram element.");
}

// Coordinates are compared exactly, with no tolerance. An element holding NaN is therefore not
// even equal to itself.
bool operator==(const PluginDiagramElement& a, const PluginDiagramElement& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
           detail::sameText(a.fill, b.fill) && detail::sameText(a.stroke, b.stroke) &&
           detail::sameText(a.text, b.text) && sameNumber(a.font, b.font) && sameNumber(a.radius, b.radius) &&
           sameNumber(a.weight, b.weight);
}

PluginDiagramElement PluginDiagramElement::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // Only the kind and the four coordinates are required. Ranges and colours are not examined
    // here but in validate.
    return PluginDiagramElement(detail::requiredEnum(r, "kind", kKinds), r.required<double>("x"),
                                r.required<double>("y"), r.required<double>("w"), r.required<double>("h"),
                                r.optional<std::string>("fill"), r.optional<std::string>("stroke"),
                                r.optional<std::string>("text"), r.optional<double>("font"),
                                r.optional<double>("radius"), r.optional<double>("weight"));
}

json::Value PluginDiagramElement::toJson() const {
    json::Value out = json::object();
    out["kind"] = kindName(kind);
    out["x"] = json::encode(x);
    out["y"] = json::encode(y);
    out["w"] = json::encode(w);
    out["h"] = json::encode(h);
    json::setOptional(out, "fill", fill);
    json::setOptional(out, "stroke", stroke);
    json::setOptional(out, "text", text);
    json::setOptional(out, "font", font);
    json::setOptional(out, "radius", radius);
    json::setOptional(out, "weight", weight);
    return out;
}

// --- diagram --------------------------------------------------------------------

void PluginDiagram::validate() const {
    // The title must not be empty, but the summary may be. Width and height must be finite and in
    // range before the loop below, because the elements are measured against them, and the element
    // count is limited before any element is visited.
    const bool ok = identifiers::isKey(id) && !title.empty() && text::hasAtMostCharacters(title, 60) &&
                    text::hasAtMostCharacters(summary, 4000) && within(width, 100, 2400) &&
                    within(height, 100, 1600) && elements.size() <= maximumElements;
    if (!ok)
        throw ModuleProblem("Invalid module diagram.");
    // The first bad element throws, so later ones are not looked at.
    for (const auto& element : elements)
        element.validate(width, height);
}

bool operator==(const PluginDiagram& a, const PluginDiagram& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) && a.width == b.width &&
           a.height == b.height && detail::sameText(a.summary, b.summary) && a.elements == b.elements;
}

PluginDiagram PluginDiagram::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginDiagram(r.required<std::string>("id"), r.required<std::string>("title"),
                         r.required<double>("width"), r.required<double>("height"),
                         r.required<std::string>("summary"),
                         r.required<std::vector<PluginDiagramElement>>("elements"));
}

json::Value PluginDiagram::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["title"] = title;
    out["width"] = json::encode(width);
    out["height"] = json::encode(height);
    out["summary"] = summary;
    out["elements"] = json::encode(elements);
    return out;
}

} // namespace zand
