#pragma once

// A simple vector drawing a plugin shows in a dashboard panel: boxes, ellipses,
// lines and texts on a canvas in its own units (origin top left, y down). No image
// data travels; the host draws every diagram itself.

#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"

namespace zand {

// JSON `kind` is spelled "box", "ellipse", "line" or "text".
struct PluginDiagramElement {
    enum class Kind { box, ellipse, line, text };

    Kind kind = Kind::box;
    double x = 0;
    double y = 0;
    double w = 0;                      // width, or the horizontal offset of a line's end
    double h = 0;                      // height, or the vertical offset of a line's end
    std::optional<std::string> fill;   // "#RRGGBB" or "#RRGGBBAA"
    std::optional<std::string> stroke; // same form
    std::optional<std::string> text;
    std::optional<double> font;
    std::optional<double> radius;
    std::optional<double> weight;

    PluginDiagramElement() = default;
    PluginDiagramElement(Kind kind, double x, double y, double w, double h,
                         std::optional<std::string> fill = std::nullopt,
                         std::optional<std::string> stroke = std::nullopt,
                         std::optional<std::string> text = std::nullopt,
                         std::optional<double> font = std::nullopt,
                         std::optional<double> radius = std::nullopt,
                         std::optional<double> weight = std::nullopt)
        : kind(kind), x(x), y(y), w(w), h(h), fill(std::move(fill)), stroke(std::move(stroke)),
          text(std::move(text)), font(font), radius(radius), weight(weight) {}

    // "Invalid module diagram element." unless the element lies on a canvas of this
    // size and its optional values are in range; changes nothing.
    void validate(double width, double height) const;

    friend bool operator==(const PluginDiagramElement& a, const PluginDiagramElement& b);

    static PluginDiagramElement fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginDiagram {
    static constexpr std::size_t maximumElements = 300;

    std::string id;
    std::string title;
    double width = 0;
    double height = 0;
    std::string summary; // the text alternative of the whole drawing
    std::vector<PluginDiagramElement> elements;

    PluginDiagram() = default;
    PluginDiagram(std::string id, std::string title, double width, double height, std::string summary,
                  std::vector<PluginDiagramElement> elements)
        : id(std::move(id)), title(std::move(title)), width(width), height(height),
          summary(std::move(summary)), elements(std::move(elements)) {}

    // "Invalid module diagram." for the diagram's own rules, all of which run before
    // the first element's; then the first failing element's sentence.
    void validate() const;

    friend bool operator==(const PluginDiagram& a, const PluginDiagram& b);

    static PluginDiagram fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* kindName(PluginDiagramElement::Kind kind);

} // namespace zand
