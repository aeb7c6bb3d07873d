#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

#include "KyroZandApp.h"
#include "Support/DisplayIdentity.h"
#include "Support/ProgramIdentity.h"

using namespace kyrozand;

namespace {

double luminance(QColor c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the icon's shape that stands out (3:1, as a control outline must) from
// a tray of the given colour. White alone was about a fifth on a light tray.
double standingOut(const QIcon& icon, int size, QColor tray) {
    QImage shape = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage onTray(shape.size(), QImage::Format_RGB32);
    onTray.fill(tray);
    QPainter(&onTray).drawImage(0, 0, shape);
    int inShape = 0;
    int visible = 0;
    for (int y = 0; y < shape.height(); ++y)
        for (int x = 0; x < shape.width(); ++x) {
            if (qAlpha(shape.pixel(x, y)) < 128)
                continue;
            ++inShape;
            if (contrast(onTray.pixelColor(x, y), tray) >= 3.0)
                ++visible;
        }
    return inShape == 0 ? 0.0 : double(visible) / inShape;
}

} // namespace

TEST(ProgramIdentity, TheTrayIconStandsOutOnLightAndDarkTrays) {
    const QIcon icon = KyroZandApp::menuBarIcon();
    for (int size : {16, 22, 24, 32}) {
        for (const QColor tray :
             {QColor(Qt::white), QColor(0xF6, 0xF5, 0xF4), QColor(0x30, 0x30, 0x30), QColor(Qt::black)})
            EXPECT_GE(standingOut(icon, size, tray), 0.4) << size << " on " << tray.name().toStdString();
    }
}

TEST(ProgramIdentity, TheIconComesInEveryThemeSize) {
    const QIcon icon = ProgramIdentity::icon(QStringLiteral(KYROZAND_BUILD_DIR "/share/icons/hicolor"));
    ASSERT_FALSE(icon.isNull());
    // Our PNGs are read by Qt's own decoder: no image plugin (and its libraries) is
    // loaded to guess their format, which cost every start several milliseconds.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
    QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // Drawn from the SVG: the tile's dark face with the light-green top layer on it.
    const QImage image = icon.pixmap(128, 128).toImage();
    EXPECT_EQ(image.pixelColor(64, 20).name(), QStringLiteral("#1e1e22"));
    EXPECT_EQ(image.pixelColor(64, 46).name(), QStringLiteral("#c7eb87"));
    // Read from the files at each ask: the nearest size that fills the box, scaled down
    // into it, never up.
    const struct {
        int asked;
        int given;
    } boxes[] = {{16, 16}, {40, 40}, {48, 48}, {200, 200}, {256, 256}, {512, 256}};
    for (const auto& box : boxes) {
        EXPECT_EQ(icon.actualSize(QSize(box.asked, box.asked)), QSize(box.given, box.given)) << box.asked;
        EXPECT_EQ(icon.pixmap(box.asked, box.asked).size(), QSize(box.given, box.given)) << box.asked;
    }
}

TEST(DisplayName, TheMonitorsMakeAndModelAsAPersonKnowsThem) {
    const struct {
        const char* manufacturer;
        const char* model;
        const char* connector;
        const char* name;
    } cases[] = {
        {"Dell Inc.", "DELL U2720Q", "DP-1", "DELL U2720Q"},
        {"Dell Inc.", "DELL U2720Q-", "DP-1", "DELL U2720Q"}, // the EDID text's end, as Qt reads it
        {"LG Electronics", "LG ULTRAFINE", "DP-2", "LG ULTRAFINE"},
        {"Samsung Electric Company", "S24E450", "HDMI-1", "Samsung Electric S24E450"},
        {"Lenovo Group Limited", "", "DP-3", "Lenovo Group (DP-3)"},
        {"Hon Hai Co., Ltd.", "", "DP-5", "Hon Hai (DP-5)"}, // one form after another
        {"Acme, S.A.", "", "DP-6", "Acme (DP-6)"},
        {"Zinc", "", "DP-7", "Zinc (DP-7)"},       // a form only where a space or comma sets it apart
        {"Company", "", "DP-8", "Company (DP-8)"}, // nothing left would be no name
        {"", "Projector", "VGA-1", "Projector"},
        {"AU Optronics", "", "eDP-1", "Built-in Display"},
        {"BOE", "NV140FHM-N49", "LVDS1", "Built-in Display"},
        {"", "", "HDMI-A-0", "HDMI-A-0"},
        {"  ", "  ", "DP-4", "DP-4"},
        {"", "", "screen", "Screen"}, // Xvfb's connector: a name starts with a capital
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayIdentity::nameFor(QString::fromUtf8(c.manufacturer), QString::fromUtf8(c.model),
                                           QString::fromUtf8(c.connector)),
                  QString::fromUtf8(c.name))
            << c.manufacturer << " / " << c.model << " / " << c.connector;
}

TEST(DisplayName, TwoAlikeAreToldApartInScreenOrder) {
    EXPECT_EQ(DisplayIdentity::toldApart({"DELL U2720Q", "Built-in Display", "DELL U2720Q"}),
              QStringList({"DELL U2720Q (1)", "Built-in Display", "DELL U2720Q (2)"}));
    EXPECT_EQ(DisplayIdentity::toldApart({"A", "B"}), QStringList({"A", "B"}));
    EXPECT_EQ(DisplayIdentity::toldApart({}), QStringList());
}
