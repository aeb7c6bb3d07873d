#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

#include "Workspace/ModulesDashboardView.h"
#include "zand/widgets/PluginIconView.h"
#include "zand/widgets/Symbols.h"

namespace kyrozand {
namespace {

constexpr int kScale = 4;

// A tile of size 40 drawn four times over, so samples can sit between its points.
QImage tile(const zand::PluginIcon& icon) {
    QImage image(40 * kScale, 40 * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(kScale, kScale);
    zand::PluginIconView::paint(painter, icon, QPointF(0, 0), 40);
    return image;
}

QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x * kScale), static_cast<int>(y * kScale));
}

class PluginIconViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A symbol that fills its whole square shows where the square lies.
        zand::symbols::addDrawings(
            {{QStringLiteral("test.square.full"),
              [](QPainter& p, const QPen&, const QColor& c) { p.fillRect(QRectF(0, 0, 16, 16), c); }}});
    }
};

TEST_F(PluginIconViewTest, GeometryAtSizeForty) {
    const QImage image =
        tile(zand::PluginIcon("test.square.full", "FF0000", std::string("test.square.full")));
    // Corner radius 10.4: just inside and just outside the corner's arc.
    EXPECT_GT(at(image, 3.3, 3.3).alpha(), 0);
    EXPECT_EQ(at(image, 2.6, 2.6).alpha(), 0);
    // The symbol's square, 21.6 wide about the centre, in the opaque tint.
    EXPECT_EQ(at(image, 9.6, 20).red(), 255);
    EXPECT_EQ(at(image, 9.6, 20).alpha(), 255);
    EXPECT_LT(at(image, 8.8, 20).alpha(), 160);
    EXPECT_EQ(at(image, 30.4, 12).alpha(), 255);
    EXPECT_LT(at(image, 31.2, 12).alpha(), 160);
    // The badge: a circle of 15.6 about the point 12.8 right of and below the centre,
    // its symbol in white, its fill the tint at 0.9.
    const QColor middle = at(image, 32.8, 32.8);
    EXPECT_EQ(middle.green(), 255);
    EXPECT_EQ(middle.blue(), 255);
    const QColor fill = at(image, 32.8 + 6.2, 32.8);
    EXPECT_GT(fill.red(), 200);
    EXPECT_LT(fill.green(), 40);
    EXPECT_GT(fill.alpha(), 220);
    EXPECT_LT(at(image, 32.8, 32.8 - 8.6).alpha(), 160);
}

TEST_F(PluginIconViewTest, MissingSymbolsFallBackAndMissingBadgesVanish) {
    EXPECT_EQ(tile(zand::PluginIcon("no.such.symbol", "33AA55")),
              tile(zand::PluginIcon(zand::PluginIconView::fallbackSymbol, "33AA55")));
    EXPECT_TRUE(zand::symbols::has(QString::fromLatin1(zand::PluginIconView::fallbackSymbol)));
    EXPECT_EQ(tile(zand::PluginIcon("calendar", "33AA55", std::string("no.such.badge"))),
              tile(zand::PluginIcon("calendar", "33AA55")));
}

// A name without a drawing draws nothing at all (no outline that reads as an unticked
// check box), wherever it is drawn; the names with a drawing are listed for plugin
// authors.
TEST_F(PluginIconViewTest, AnUnknownSymbolDrawsNothingAndTheKnownOnesAreListed) {
    for (const QString& name : {QStringLiteral("no.such.symbol"), QString(), QStringLiteral("Calendar")}) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        zand::symbols::paint(painter, name, QRectF(0, 0, 64, 64), Qt::white);
        painter.end();
        QImage empty(64, 64, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        EXPECT_EQ(image, empty) << name.toStdString();
    }
    const QStringList names = zand::symbols::names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"calendar", "square.stack.3d.up.fill", "test.square.full", "chevron.right"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(names.contains(QStringLiteral("no.such.symbol")));
    for (const QString& name : names)
        EXPECT_TRUE(zand::symbols::has(name)) << name.toStdString();
}

TEST_F(PluginIconViewTest, TintReadsHexadecimalAndFallsBack) {
    struct Case {
        const char* color;
        QRgb rgb;
    };
    for (const Case& c : {Case{"33aa55", 0x33AA55}, Case{"+33AA55", 0x33AA55}, Case{"FF33AA55", 0x33AA55},
                          Case{"zz0000", 0x7C83FF}, Case{"", 0x7C83FF}, Case{"123456\n", 0x7C83FF},
                          Case{"1FFFFFFFF", 0x7C83FF}})
        EXPECT_EQ(zand::PluginIconView::tint(c.color).rgb() & 0xFFFFFF, c.rgb) << c.color;
}

} // namespace
} // namespace kyrozand

namespace kyrozand {
namespace {

TEST(PluginChoiceIconTest, APluginWithAManifestIconShowsItsTileInTheWorkspace) {
    WorkspacePlugin plugin;
    plugin.id = QStringLiteral("com.example.sample");
    plugin.name = QStringLiteral("Sample");
    plugin.icon = zand::PluginIcon("calendar", "3A8DFF");
    const WorkspaceChoice choice = WorkspaceChoices::plugin(plugin);
    ASSERT_TRUE(choice.icon);
    for (double size : {32.0, 36.0}) {
        QImage drawn(40, 40, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QImage expected = drawn;
        {
            QPainter painter(&drawn);
            ModulesDashboardView::paintChoiceIcon(painter, choice, QRectF(2, 2, size, size));
        }
        {
            QPainter painter(&expected);
            zand::PluginIconView::paint(painter, *plugin.icon, QPointF(2, 2), size);
        }
        EXPECT_EQ(drawn, expected) << size;
    }
}

} // namespace
} // namespace kyrozand
