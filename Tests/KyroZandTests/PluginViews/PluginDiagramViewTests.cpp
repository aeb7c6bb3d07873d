/*
 * Checks diagrams from the plain rules for fitting and colour texts up to the pixels painted. The
 * drawing tests go through render(), which calls the static paint() on an image in memory, so they
 * need no window. Expected pixels follow from the fit: a canvas coordinate times the scale, plus
 * the offset. The last test also builds a real view from a panel to check its summary and that it
 * has no children.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Plugins/Views/PluginDiagramRules.h"
#include "Plugins/Views/PluginDiagramView.h"

namespace kyrozand {
namespace {

using zand::PluginDiagram;
using Element = zand::PluginDiagramElement;
using Kind = Element::Kind;

TEST(DiagramRules, FitsTheCanvasCentredKeepingItsAspect) {
    struct Case {
        double w, h, cw, ch, scale, dx, dy;
    };
    // The scale is the smaller of the two ratios, and the space left over is halved. For 100x400
    // with a 200x100 canvas that is min(0.5, 4) = 0.5; the canvas becomes 50 high, so dy is (400 -
    // 50) / 2 = 175.
    for (const Case& c : {Case{400, 400, 200, 100, 2, 0, 100}, Case{400, 100, 200, 100, 1, 100, 0},
                          Case{300, 300, 300, 300, 1, 0, 0}, Case{100, 400, 200, 100, 0.5, 0, 175}}) {
        const auto fit = diagram_rules::fit(c.w, c.h, c.cw, c.ch);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(fit.dx, c.dx);
        EXPECT_DOUBLE_EQ(fit.dy, c.dy);
    }
}

TEST(DiagramRules, ReadsOpacityOnlyFromANineCharacterText) {
    struct Case {
        const char* text;
        double opacity;
        const char* color;
    };
    // In nine characters the last two are the opacity in hex: 80 is 128 of 255. "G" is no hex
    // digit, so that text counts as opaque, yet its colour is still cut to seven characters.
    // Shorter texts are opaque too.
    for (const Case& c :
         {Case{"#FF000080", 128 / 255.0, "#FF0000"}, Case{"#FF0000", 1, "#FF0000"},
          Case{"#ff0000ff", 1, "#ff0000"}, Case{"#FF00000G", 1, "#FF0000"}, Case{"#FF000000", 0, "#FF0000"},
          Case{"#FF00008", 1, "#FF0000"}, Case{"#F0", 1, "#F0"}}) {
        EXPECT_DOUBLE_EQ(diagram_rules::opacity(c.text), c.opacity) << c.text;
        EXPECT_EQ(diagram_rules::colorPart(c.text), c.color) << c.text;
    }
}

QImage render(const PluginDiagram& diagram, QSize size = {400, 400}) {
    QImage image(size, QImage::Format_ARGB32);
    // Starting fully transparent lets the tests tell painted pixels from untouched ones by alpha
    // alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PluginDiagramView::paint(painter, diagram, QSizeF(size));
    return image;
}

TEST(PluginDiagramView, DrawsAtFixedPixels) {
    PluginDiagram diagram("d", "Flow", 200, 100, "A red box and a green line",
                          {Element(Kind::box, 0, 0, 200, 100, "#FF000080"),
                           Element(Kind::line, 100, 10, -50, 0, std::nullopt, "#00FF00", std::nullopt,
                                   std::nullopt, std::nullopt, 4),
                           Element(Kind::box, 150, 50, 50, 50, "#0000FF"),
                           Element(Kind::box, 10, 60, 20, 20, std::nullopt, std::nullopt)});
    const QImage image = render(diagram);
    // Scale 2: the canvas covers y 100 to 300, nothing above or below.
    EXPECT_EQ(qAlpha(image.pixel(200, 50)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200, 350)), 0);
    const QColor half = image.pixelColor(50, 150);
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_GT(half.red(), 240);
    EXPECT_EQ(half.green(), 0);
    // The line runs left from (200, 120) to (100, 120), 8 pixels wide.
    EXPECT_GT(image.pixelColor(150, 120).green(), 200);
    EXPECT_EQ(image.pixelColor(150, 120).alpha(), 255);
    // Right of the line's start only the half-opaque box shows, so the negative width really runs
    // left.
    EXPECT_NEAR(image.pixelColor(250, 120).alpha(), 128, 1);
    // A later element covers an earlier one; an element without fill or stroke draws nothing.
    EXPECT_EQ(image.pixelColor(350, 250), QColor(0, 0, 255));
    // The box without colours would cover x 20 to 60 and y 220 to 260; its centre still has the
    // red box's alpha.
    EXPECT_NEAR(image.pixelColor(40, 240).alpha(), 128, 1);
}

TEST(PluginDiagramView, DrawsTextInTheDefaultColourCentredOnItsRectangle) {
    PluginDiagram diagram("d", "Label", 200, 100, "Hello",
                          {Element(Kind::text, 50, 25, 100, 50, std::nullopt, std::nullopt, "Hello")});
    // The image has the canvas's size, so the scale is 1 and the text's rectangle is centred on
    // (100, 50).
    const QImage image = render(diagram, {200, 100});
    // The bounds start inside out, so the first painted pixel sets all four. If nothing is
    // painted, left stays 200 and right 0, and the check after the loop fails.
    int left = 200, right = 0, top = 100, bottom = 0;
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
            bottom = std::max(bottom, y);
            // Glyph edges are blended and only partly opaque, so the most opaque pixel is the one
            // that carries the text's full colour.
            if (c.alpha() > strongest.alpha())
                strongest = c;
        }
    ASSERT_LT(left, right) << "no text drawn";
    EXPECT_NEAR((left + right) / 2.0, 100, 4);
    EXPECT_NEAR((top + bottom) / 2.0, 50, 6);
    EXPECT_EQ(strongest.alpha(), 255);
    EXPECT_NEAR(strongest.red(), 0xEC, 3);
    EXPECT_NEAR(strongest.blue(), 0xF2, 3);
}

TEST(PluginDiagramView, DrawsThreeHundredElementsAndNamesOnlyItsSummary) {
    std::vector<Element> elements;
    // Even indexes are boxes and odd ones ellipses, in three rows of a hundred at y 0, 30 and 60.
    for (int i = 0; i < 300; ++i)
        elements.emplace_back(i % 2 ? Kind::ellipse : Kind::box, i % 100, (i / 100) * 30, 20, 20,
                              "#33445566");
    zand::PluginPanel panel("p", "Panel");
    // This panel has no diagrams yet, so there is no view to make.
    EXPECT_EQ(makeDiagramView(panel), nullptr);
    panel.diagrams =
        std::vector<PluginDiagram>{PluginDiagram("d", "Many", 400, 200, "Three hundred shapes", elements)};
    std::unique_ptr<PluginDiagramView> view(makeDiagramView(panel));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Three hundred shapes"));
    EXPECT_TRUE(view->children().isEmpty());
    const QImage image = render(view->diagram());
    // The 400x200 canvas sits at scale 1 and 100 pixels down, so this is canvas point (10, 10),
    // inside the first box.
    EXPECT_GT(qAlpha(image.pixel(10, 110)), 0);
}

} // namespace
} // namespace kyrozand
