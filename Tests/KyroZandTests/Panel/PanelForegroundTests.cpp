// What the panel draws on its own background takes the colour that background chose:
// faint texts never fainter than what reads there, a state's colour only where it reads,
// a selected tab's veil never so dark that its title stops reading. On a card, the
// card's white and its own faint texts.

#include <QWidget>

#include <gtest/gtest.h>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelCard.h"
#include "Panel/PanelForeground.h"
#include "Support/ColorText.h"
#include "Support/ZandStyle.h"

using namespace kyrozand;

namespace {

// A panel's view on `hex`, as the panel hands its foreground down, with a label on it
// and a card holding another.
struct Panel {
    explicit Panel(const char* hex) {
        ZandAppearance appearance;
        appearance.backgroundStyle = QStringLiteral("solid");
        appearance.startHex = QString::fromLatin1(hex);
        background = ZandBackground{appearance, std::nullopt, false};
        QPalette palette = ZandStyle::palette(colorFromHex(QStringLiteral("#C7EB87")));
        PanelForeground::apply(palette, background.foreground(), background.faintestForeground());
        view.setPalette(palette);
        const auto [start, end] = background.shownEnds();
        PanelForeground::setBackground(view, start, end);
        card->setContent(onCard);
    }

    ZandBackground background;
    QWidget view;
    QWidget* label = new QWidget(&view);
    PanelCard* card = new PanelCard(14, 10, &view);
    QWidget* onCard = new QWidget;
};

QColor over(const QColor& front, const QColor& back) {
    const double a = front.alphaF();
    const auto mix = [a](double f, double b) { return a * f + (1 - a) * b; };
    return QColor::fromRgbF(static_cast<float>(mix(front.redF(), back.redF())),
                            static_cast<float>(mix(front.greenF(), back.greenF())),
                            static_cast<float>(mix(front.blueF(), back.blueF())));
}

TEST(PanelForeground, EveryColourOnThePanelReadsOnItsBackground) {
    const QColor green(0x32, 0xD7, 0x4B);
    for (const char* hex : {"#000000", "#FFFFFF", "#FFD60A", "#808080", "#0A3D91"}) {
        Panel panel(hex);
        const QColor fill = colorFromHex(QString::fromLatin1(hex));
        const QColor foreground = panel.background.foreground();

        // A caption meant at 40 % is drawn in the foreground, never fainter than reads.
        const QColor caption = PanelForeground::at(*panel.label, 0.4);
        EXPECT_EQ(caption.rgb(), foreground.rgb()) << hex;
        EXPECT_GE(ZandBackground::contrast(over(caption, fill), fill), 4.5) << hex;
        // One meant stronger than that keeps its own strength.
        EXPECT_NEAR(PanelForeground::at(*panel.label, 0.95).alphaF(), 0.95, 1e-3) << hex;

        // A state's green where it reads 3:1, else the foreground.
        const QColor state = PanelForeground::readable(*panel.label, green, 3.0);
        if (ZandBackground::contrast(green, fill) >= 3.0)
            EXPECT_EQ(state, green) << hex;
        else
            EXPECT_EQ(state.rgb(), foreground.rgb()) << hex;

        // The selected tab's veil leaves the title 4.5:1 on it, even a step nearer.
        const QColor veil = PanelForeground::highlight(*panel.label, 0.15);
        EXPECT_LE(veil.alphaF(), 0.15 + 2e-3) << hex;
        EXPECT_GE(ZandBackground::contrast(foreground, over(veil, fill)), 4.5) << hex;

        // On the card: white, its faint texts as meant, a green that reads there as it is.
        EXPECT_EQ(PanelForeground::at(*panel.onCard).rgb(), QColor(Qt::white).rgb()) << hex;
        EXPECT_NEAR(PanelForeground::at(*panel.onCard, 0.4).alphaF(), 0.4, 1e-3) << hex;
        EXPECT_EQ(PanelForeground::readable(*panel.onCard, green, 3.0), green) << hex;
        // The ring around a control shows on the background the control stands on.
        EXPECT_GE(ZandBackground::contrast(ZandStyle::focusRingColor(panel.label->palette()), fill), 3.0)
            << hex;
    }
    // On black the panel's veil is as meant; on a mid grey, a dark one is held back.
    EXPECT_NEAR(PanelForeground::highlight(*Panel("#000000").label, 0.15).alphaF(), 0.15, 2e-3);
    EXPECT_LT(PanelForeground::highlight(*Panel("#808080").label, 0.15).alphaF(), 0.15f);
    // Where no background is declared (a window of its own), a colour is left as it is.
    QWidget alone;
    EXPECT_EQ(PanelForeground::readable(alone, green), green);
}

} // namespace
