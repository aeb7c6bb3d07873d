#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "Panel/AppearancePainter.h"

using namespace kyrozand;

namespace {

// Channels may differ by a little where gradients are sampled at pixel centres.
::testing::AssertionResult near(const QColor& actual, int r, int g, int b, int a, int tolerance = 3) {
    const bool ok = std::abs(actual.red() - r) <= tolerance && std::abs(actual.green() - g) <= tolerance &&
                    std::abs(actual.blue() - b) <= tolerance && std::abs(actual.alpha() - a) <= tolerance;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << actual.red() << ", " << actual.green() << ", " << actual.blue() << ", "
           << actual.alpha() << "), expected (" << r << ", " << g << ", " << b << ", " << a << ")";
}

QImage paintBackground(const ZandBackground& background, QSize size = {200, 100}, double radius = 24) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    background.paint(painter, panelShape(area, radius), area);
    return image;
}

ZandAppearance style(const char* name, const char* start = "#101018", const char* end = "#000000",
                     const char* direction = "vertical") {
    ZandAppearance a;
    a.backgroundStyle = QString::fromUtf8(name);
    a.startHex = QString::fromUtf8(start);
    a.endHex = QString::fromUtf8(end);
    a.direction = QString::fromUtf8(direction);
    return a;
}

} // namespace

TEST(ZandBackground, MaskOpacities) {
    ZandAppearance a;
    a.opacity = 0.5;
    EXPECT_EQ(ZandBackground::maskOpacities(a, false), std::make_pair(0.5, 0.5));
    a.fades = true;
    a.startOpacity = 1;
    a.endOpacity = 0;
    EXPECT_EQ(ZandBackground::maskOpacities(a, false), std::make_pair(0.5, 0.0));
    a.startOpacity = 0.5;
    a.endOpacity = 0.25;
    EXPECT_EQ(ZandBackground::maskOpacities(a, false), std::make_pair(0.25, 0.125));
    EXPECT_EQ(ZandBackground::maskOpacities(a, true), std::make_pair(1.0, 1.0));
}

TEST(ZandBackground, EachStyleAtFixedPoints) {
    {
        const QImage image = paintBackground({style("black", "#FF0000"), QColor(Qt::red), false});
        EXPECT_TRUE(near(image.pixelColor(100, 50), 0, 0, 0, 255));
    }
    {
        const QImage image = paintBackground({style("solid", "#C7EB87"), std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(100, 50), 199, 235, 135, 255, 0));
        EXPECT_TRUE(near(image.pixelColor(0, 0), 199, 235, 135, 255, 0)) << "top corners are square";
    }
    {
        const QImage image = paintBackground({style("gradient", "#FF0000", "#0000FF"), std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(100, 0), 254, 0, 1, 255));
        EXPECT_TRUE(near(image.pixelColor(100, 50), 126, 0, 128, 255));
        EXPECT_TRUE(near(image.pixelColor(100, 99), 1, 0, 254, 255));
    }
    {
        const QImage image =
            paintBackground({style("gradient", "#FF0000", "#0000FF", "horizontal"), std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(0, 10), 254, 0, 1, 255));
        EXPECT_TRUE(near(image.pixelColor(100, 10), 127, 0, 127, 255));
        EXPECT_TRUE(near(image.pixelColor(199, 10), 1, 0, 254, 255));
    }
    {
        // Along the top-left to bottom-right diagonal: (190, 90) lies at 0.94 of the way.
        const QImage image =
            paintBackground({style("gradient", "#FF0000", "#0000FF", "diagonal"), std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(0, 0), 255, 0, 0, 255));
        EXPECT_TRUE(near(image.pixelColor(190, 90), 15, 0, 240, 255));
        EXPECT_TRUE(near(image.pixelColor(199, 0), 52, 0, 203, 255)); // 0.796
    }
    {
        // Black under the artwork's colour at 13 %.
        const QImage image = paintBackground({style("artwork"), QColor(Qt::red), false});
        EXPECT_TRUE(near(image.pixelColor(100, 50), 33, 0, 0, 255, 1));
        const QImage silent = paintBackground({style("artwork"), std::nullopt, false});
        EXPECT_TRUE(near(silent.pixelColor(100, 50), 0, 0, 0, 255, 0));
    }
    {
        const QImage image = paintBackground({style("Gradient", "#FF0000", "#0000FF"), std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(100, 50), 0, 0, 0, 255, 0)) << "unknown styles draw black";
    }
}

TEST(ZandBackground, OpacityMask) {
    ZandAppearance a = style("solid", "#FFFFFF");
    a.opacity = 0.5;
    {
        const QImage image = paintBackground({a, std::nullopt, false});
        for (int y : {0, 50, 99})
            EXPECT_TRUE(near(image.pixelColor(100, y), 255, 255, 255, 128, 1)) << y;
    }
    a.fades = true;
    a.startOpacity = 1;
    a.endOpacity = 0;
    {
        const QImage image = paintBackground({a, std::nullopt, false});
        EXPECT_TRUE(near(image.pixelColor(100, 0), 255, 255, 255, 127, 2));
        EXPECT_NEAR(image.pixelColor(100, 50).alpha(), 64, 2);
        EXPECT_LE(image.pixelColor(100, 99).alpha(), 2);
    }
    {
        // The mask follows the normalized direction; an unknown one runs top to bottom.
        a.direction = QStringLiteral("sideways");
        const QImage image = paintBackground({a, std::nullopt, false});
        EXPECT_NEAR(image.pixelColor(10, 0).alpha(), 127, 2);
        EXPECT_NEAR(image.pixelColor(190, 0).alpha(), 127, 2);
        EXPECT_LE(image.pixelColor(100, 99).alpha(), 2);
    }
    {
        const QImage image = paintBackground({a, std::nullopt, true});
        for (int y : {0, 50, 99})
            EXPECT_EQ(image.pixelColor(100, y).alpha(), 255) << "reduced transparency is opaque";
    }
}

TEST(PanelShape, SquareAboveRoundedBelow) {
    const QImage image = paintBackground({style("solid", "#FFFFFF"), std::nullopt, false}, {200, 100}, 24);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(image.pixelColor(199, 0).alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 99).alpha(), 0);
    EXPECT_EQ(image.pixelColor(199, 99).alpha(), 0);
    EXPECT_EQ(image.pixelColor(3, 96).alpha(), 0);
    EXPECT_EQ(image.pixelColor(12, 88).alpha(), 255);
    EXPECT_EQ(image.pixelColor(100, 99).alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 50).alpha(), 255);
    // A larger radius reaches further into the side.
    const QImage round = paintBackground({style("solid", "#FFFFFF"), std::nullopt, false}, {200, 100}, 40);
    EXPECT_LT(round.pixelColor(5, 85).alpha(), 255);
    EXPECT_EQ(image.pixelColor(5, 85).alpha(), 255);
}

TEST(ZandBorderGlow, AccentAlongTheBorderClearInside) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ZandBorderGlow{12, QColor(0xC7, 0xEB, 0x87)}.paint(painter, QRectF(0, 0, 200, 100));
    }
    // The sharp line at 80 % over the soft one.
    const QColor edge = image.pixelColor(100, 99);
    EXPECT_GE(edge.alpha(), 204);
    EXPECT_TRUE(near(edge, 199, 235, 135, edge.alpha(), 2));
    EXPECT_GE(image.pixelColor(0, 50).alpha(), 204);
    EXPECT_GE(image.pixelColor(100, 0).alpha(), 204);
    // The soft stroke fades inwards.
    const int a3 = image.pixelColor(100, 96).alpha();
    const int a6 = image.pixelColor(100, 93).alpha();
    EXPECT_GT(a3, a6);
    EXPECT_GT(a6, 0);
    EXPECT_EQ(image.pixelColor(100, 50).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 99).alpha(), 0) << "clipped to the rounded corner";
    EXPECT_EQ(image.pixelColor(199, 99).alpha(), 0);
}

TEST(ZandBorderGlow, LargeFramesPutTogetherFromPiecesMatchTheWholeRendering) {
    struct Case {
        QSizeF size;
        double dpr;
        double radius;
    };
    const ZandBorderGlow base{0, QColor(0x5A, 0xC8, 0xFA)};
    // Fractional scales are cut on device pixels as whole scales are.
    for (const Case& c : {Case{{900, 566}, 1, 24}, Case{{901, 333}, 2, 24}, Case{{276, 80}, 1, 12},
                          Case{{120, 120}, 2, 0}, Case{{300, 200}, 1.5, 24}, Case{{900, 568}, 1.25, 24},
                          Case{{604, 332}, 1.25, 12}, Case{{902, 334}, 1.5, 24}, Case{{120, 120}, 1.5, 0}}) {
        ZandBorderGlow glow = base;
        glow.radius = c.radius;
        const double cell = ZandBorderGlow::cornerCell(c.radius);
        ASSERT_GE(c.size.width(), 2 * cell + 1) << "the case must take the sliced path";
        QImage drawn(qRound(c.size.width() * c.dpr), qRound(c.size.height() * c.dpr),
                     QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(c.dpr);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            glow.paint(painter, QRectF(QPointF(0, 0), c.size));
        }
        const QImage whole = glow.image(c.size, c.dpr);
        ASSERT_EQ(drawn.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                                     std::abs(qBlue(a) - qBlue(b)) > 1 || std::abs(qAlpha(a) - qAlpha(b)) > 1
                                 ? 1
                                 : 0;
            }
        EXPECT_EQ(differing, 0) << c.size.width() << "x" << c.size.height() << "@" << c.dpr;
    }
}

// The panel's own text and symbols read at 4.5:1 on whatever background the user picks:
// white on dark ones, black on light ones.
TEST(ZandBackground, ForegroundKeepsItsContrast) {
    const auto faded = [](ZandAppearance a, double opacity) {
        a.opacity = opacity;
        return a;
    };
    const struct {
        const char* name;
        ZandAppearance appearance;
        QColor expected;
    } cases[] = {
        {"black", style("black"), Qt::white},
        {"solid white", style("solid", "#FFFFFF"), Qt::black},
        {"solid dark", style("solid", "#101018"), Qt::white},
        {"solid yellow", style("solid", "#FFD60A"), Qt::black},
        // #777777 gives white 4.48:1, black 4.69:1.
        {"solid mid grey", style("solid", "#777777"), Qt::black},
        {"solid blue", style("solid", "#0A3D91"), Qt::white},
        {"light gradient", style("gradient", "#FFFFFF", "#E0E0E0"), Qt::black},
        {"dark gradient", style("gradient", "#202020", "#000000"), Qt::white},
        // Mostly clear: what shows is what lies behind, dark without a compositor.
        {"white at 20 %", faded(style("solid", "#FFFFFF"), 0.2), Qt::white},
        {"artwork", style("artwork"), Qt::white},
    };
    for (const auto& c : cases) {
        const ZandBackground background{c.appearance, QColor(Qt::white), false};
        const QColor foreground = background.foreground();
        EXPECT_EQ(foreground, c.expected) << c.name;
    }
    // Reduce Transparency makes the white panel opaque again: black text.
    EXPECT_EQ((ZandBackground{faded(style("solid", "#FFFFFF"), 0.2), std::nullopt, true}.foreground()),
              QColor(Qt::black));
    EXPECT_NEAR(ZandBackground::contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ZandBackground::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

// The faintest the panel's captions may be: still 4.5:1 on both ends of the background
// where a glyph's strongest pixel is (nine tenths of the pen), and one hundredth fainter
// would not be; opaque where nothing fainter reads.
TEST(ZandBackground, FaintestForegroundIsTheLeastThatReads) {
    const auto over = [](const QColor& front, const QColor& back) {
        const double a = front.alphaF();
        const auto mix = [a](double f, double b) { return std::lround((a * f + (1 - a) * b) * 255) / 255.0; };
        return QColor::fromRgbF(static_cast<float>(mix(front.redF(), back.redF())),
                                static_cast<float>(mix(front.greenF(), back.greenF())),
                                static_cast<float>(mix(front.blueF(), back.blueF())));
    };
    const struct {
        const char* name;
        ZandAppearance appearance;
        double least; // the opacity expected, to the hundredth
    } cases[] = {
        {"black", style("black"), 0.51},
        {"solid white", style("solid", "#FFFFFF"), 0.60},
        {"solid yellow", style("solid", "#FFD60A"), 0.63},
        {"solid grey", style("solid", "#808080"), 0.91},
        // Where black only just reads 4.5:1 at the pen, all of it.
        {"grey gradient", style("gradient", "#777777", "#767676"), 1.0},
    };
    for (const auto& c : cases) {
        const ZandBackground background{c.appearance, std::nullopt, false};
        const QColor faint = background.faintestForeground();
        const auto [start, end] = background.shownEnds();
        EXPECT_EQ(faint.rgb(), background.foreground().rgb()) << c.name;
        EXPECT_NEAR(faint.alphaF(), c.least, 0.005) << c.name;
        // As a glyph's strongest pixel shows it.
        const auto drawn = [](QColor color) {
            color.setAlphaF(static_cast<float>(color.alphaF() * 0.9));
            return color;
        };
        if (c.least < 1) {
            EXPECT_GE(ZandBackground::contrast(over(drawn(faint), start), start), 4.5) << c.name;
            EXPECT_GE(ZandBackground::contrast(over(drawn(faint), end), end), 4.5) << c.name;
        }
        QColor fainter = faint;
        fainter.setAlphaF(faint.alphaF() - 0.01f);
        fainter = drawn(fainter);
        EXPECT_LT(std::min(ZandBackground::contrast(over(fainter, start), start),
                           ZandBackground::contrast(over(fainter, end), end)),
                  4.5)
            << c.name;
    }
}

TEST(ZandCardSurface, DarkCardAlmostOpaque) {
    for (bool reduce : {false, true}) {
        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            ZandCardSurface{14, reduce}.paint(painter, QRectF(0, 0, 100, 60));
        }
        EXPECT_TRUE(near(image.pixelColor(50, 30), 22, 22, 26, reduce ? 255 : 247, 1)) << reduce;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(99, 59).alpha(), 0);
    }
}
