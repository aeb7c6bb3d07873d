// The panel on the test session's X server, closed and open, in each background style,
// checked at fixed points against the colours of the appearance's colour texts.
//
// They run in an X session of their own ("ctest -R panel.screenshots"). The images are
// written to KYROZAND_SCREENSHOT_DIR when it is set; the ones kept in this folder's
// "screenshots" were made, from the top of the source tree, with
//   KYROZAND_PANEL_SESSION=1 KYROZAND_SCREENSHOT_DIR=Tests/KyroZandTests/Panel/screenshots
//     scripts/test-session build/Tests/KyroZandTests/kyrozand_tests --gtest_filter='*PanelScreenshot*'

#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "Panel/PanelButton.h"
#include "Panel/PanelHeader.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Panel/ZandPanelView.h"
#include "PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/ColorText.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult looksLike(const QImage& image, QPoint at, Rgb expected, int tolerance = 3) {
    const QColor c = image.pixelColor(at);
    if (std::abs(c.red() - expected.r) <= tolerance && std::abs(c.green() - expected.g) <= tolerance &&
        std::abs(c.blue() - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << at.x() << ", " << at.y() << ") got (" << c.red() << ", " << c.green() << ", "
           << c.blue() << "), expected (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// A colour mixed over another: `top` at `opacity` over opaque `bottom`.
Rgb over(Rgb top, double opacity, Rgb bottom) {
    const auto mix = [&](int t, int b) {
        return static_cast<int>(std::lround(t * opacity + b * (1 - opacity)));
    };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}

// The default colour texts of the appearance.
const Rgb start{0x10, 0x10, 0x18};  // "#101018"
const Rgb accent{0xC7, 0xEB, 0x87}; // "#C7EB87"
const Rgb black{0, 0, 0};           // "#000000"

// The vertical gradient from "#101018" to "#000000" at pixel row y of h.
Rgb gradientAt(int y, int h) {
    const double t = (y + 0.5) / h;
    return over(start, 1 - t, black);
}

class PanelScreenshotTest : public ::testing::TestWithParam<const char*> {
protected:
    TestSettings settings;
    FakePanelHost host;
    WingProviders wings;
    PanelWidgetProviders widgets;
    kyrozand::testing::ManualScheduler scheduler;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PANEL_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R panel.screenshots)";
        ZandAppearance appearance = settings.store.sharedAppearance();
        appearance.backgroundStyle = QString::fromUtf8(GetParam());
        // The glow is shown over the two styles with colour; black and solid go without.
        appearance.borderGlow = style() == "gradient" || style() == "artwork";
        settings.store.setSharedAppearance(appearance);
        widgets.artworkTint = [] { return std::optional<QColor>(colorFromHex(u"#C7EB87")); };
        host.tab_ = QStringLiteral("Automations");
    }

    [[nodiscard]] QString style() const { return QString::fromUtf8(GetParam()); }
    [[nodiscard]] bool glow() const { return style() == "gradient" || style() == "artwork"; }

    // The background's colour at row y of a panel h high.
    [[nodiscard]] Rgb background(int y, int h) const {
        if (style() == "solid")
            return start;
        if (style() == "gradient")
            return gradientAt(y, h);
        if (style() == "artwork")
            return over(accent, 0.13, black);
        return black;
    }

    // Shows the panel as a window at the top left of the screen and grabs it there.
    QImage onScreen(ZandPanelView& panel, const QString& name) {
        panel.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        panel.move(0, 0);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel, kyrozand::testing::entryMsLeft()));
        QTest::qWait(50);
        QCoreApplication::processEvents();
        const QImage image =
            panel.screen()->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height()).toImage();
        const QByteArray dir = qgetenv("KYROZAND_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/%1-%2.png").arg(name, style()));
        }
        return image;
    }
};

} // namespace

TEST_P(PanelScreenshotTest, Closed) {
    // The closed panel of a screen without a notch: the 196 gap and two 40 wings, 28 high.
    ZandPanelView panel(host, settings.store, scheduler, wings, widgets);
    panel.resize(276, 28);
    const QImage shot = onScreen(panel, QStringLiteral("closed"));
    EXPECT_TRUE(looksLike(shot, {138, 14}, background(14, 28)));
    if (glow())
        EXPECT_TRUE(
            looksLike(shot, {138, 27}, over(accent, 0.8, over(accent, 0.45, background(27, 28))), 40));
    else
        EXPECT_TRUE(looksLike(shot, {138, 27}, background(27, 28)));
    // The glow runs along the top edge too.
    EXPECT_TRUE(looksLike(shot, {60, 4}, glow() ? over(accent, 0.1, background(4, 28)) : background(4, 28),
                          glow() ? 25 : 3));

    // Square above, rounded by 12 below; what lies outside is transparent.
    const QImage alpha = renderWidget(panel);
    EXPECT_EQ(alpha.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(alpha.pixelColor(275, 0).alpha(), 255);
    EXPECT_EQ(alpha.pixelColor(0, 27).alpha(), 0);
    EXPECT_EQ(alpha.pixelColor(275, 27).alpha(), 0);
}

TEST_P(PanelScreenshotTest, Open) {
    host.expanded_ = true;
    ZandPanelView panel(host, settings.store, scheduler, wings, widgets);
    panel.resize(760, 400);
    const QImage shot = onScreen(panel, QStringLiteral("open"));
    for (int y : {40, 200, 360})
        EXPECT_TRUE(looksLike(shot, {600, y}, background(y, 400))) << y;
    if (glow())
        EXPECT_TRUE(
            looksLike(shot, {380, 399}, over(accent, 0.8, over(accent, 0.45, background(399, 400))), 40));
    else
        EXPECT_TRUE(looksLike(shot, {380, 399}, background(399, 400)));

    // The highlighted tab: white at 15 % over the background, just inside its left edge.
    PanelButton* current = panel.header()->tabButtons().at(2);
    ASSERT_EQ(current->text(), "Automations");
    const QPoint inside = current->mapTo(&panel, QPoint(2, current->height() / 2));
    EXPECT_TRUE(looksLike(shot, inside, over({255, 255, 255}, 0.15, background(inside.y(), 400))));
    const QPoint beside = panel.header()->tabButtons().at(1)->mapTo(&panel, QPoint(2, current->height() / 2));
    EXPECT_TRUE(looksLike(shot, beside, background(beside.y(), 400)));
    // The header sits 18 from the sides and 12 below the content inset (0 here).
    EXPECT_EQ(panel.header()->geometry().topLeft(), QPoint(18, 12));

    const QImage alpha = renderWidget(panel);
    EXPECT_EQ(alpha.pixelColor(0, 399).alpha(), 0) << "rounded by the appearance's 24";
    EXPECT_EQ(alpha.pixelColor(4, 395).alpha(), 0);
    EXPECT_EQ(alpha.pixelColor(0, 0).alpha(), 255);
}

INSTANTIATE_TEST_SUITE_P(Styles, PanelScreenshotTest,
                         ::testing::Values("black", "solid", "gradient", "artwork"),
                         [](const auto& info) { return std::string(info.param); });
