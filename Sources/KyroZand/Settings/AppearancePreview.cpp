/*
 * Paints a fixed-height sample of the panel from a stored appearance and transparency flag.
 * setAppearance keeps both and asks for a repaint; paintEvent then builds the whole picture again
 * from them, back to front: colour backdrop, slanted bars, panel background, optional glow and two
 * lines of text. Shape, background and glow come from the panel's painting code, so the sample
 * follows changes made there.
 */
#include "Settings/AppearancePreview.h"

#include <QPainter>

#include "Panel/AppearancePainter.h"
#include "Support/AccessibleControls.h"
#include "Support/ColorText.h"

namespace kyrozand {

namespace {

// The desktop's dark-scheme indigo, teal, orange and purple.
const QColor indigo(0x5E, 0x5C, 0xE6);
const QColor teal(0x40, 0xC8, 0xE0);
const QColor orange(0xFF, 0x9F, 0x0A);
const QColor purple(0xBF, 0x5A, 0xF2);

} // namespace

AppearancePreview::AppearancePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appearancePreview"));
    setFixedHeight(previewHeight);
    setMinimumWidth(160);
    setAccessibleName(QStringLiteral("Preview"));
    // A picture of the panel, read as one.
    AccessibleControls::setRole(this, QAccessible::Graphic);
}

void AppearancePreview::setAppearance(const ZandAppearance& appearance, bool reduceTransparency) {
    // The settings pane hands over its appearance on every refresh, so equal values return here
    // without a repaint.
    if (appearance == appearance_ && reduceTransparency == reduceTransparency_)
        return;
    appearance_ = appearance;
    reduceTransparency_ = reduceTransparency;
    update();
}

// Leaves 12 on every side: a preview 300 wide and 108 high gives a panel of 276 by 84.
QRectF AppearancePreview::panelRect() const {
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void AppearancePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.setClipRect(frame);

    QLinearGradient backdrop(frame.topLeft(), frame.bottomRight());
    backdrop.setColorAt(0, indigo);
    backdrop.setColorAt(0.5, teal);
    backdrop.setColorAt(1, orange);
    painter.fillRect(frame, backdrop);

    // Eight slanted bars, 25 apart and centred, show how much the background lets through.
    constexpr int bars = 8;
    constexpr double barWidth = 12;
    constexpr double spacing = 25;
    // Eight bars and seven gaps: 8 * 12 + 7 * 25 = 271, so the row starts 135.5 left of the
    // centre.
    const double rowWidth = bars * barWidth + (bars - 1) * spacing;
    double x = frame.center().x() - rowWidth / 2;
    for (int i = 0; i < bars; ++i, x += barWidth + spacing) {
        // Each bar turns about its own centre; without save and restore the shifts and turns would
        // add up from bar to bar.
        painter.save();
        painter.translate(x + barWidth / 2, frame.center().y());
        painter.rotate(25);
        painter.fillRect(QRectF(-barWidth / 2, -frame.height() / 2, barWidth, frame.height()),
                         QColor(255, 255, 255, 51));
        painter.restore();
    }

    const QRectF panel = panelRect();
    const QPainterPath shape = panelShape(panel, appearance_.cornerRadius);
    const ZandBackground background{appearance_, purple, reduceTransparency_};
    background.paint(painter, shape, panel);
    if (appearance_.borderGlow)
        ZandBorderGlow{appearance_.cornerRadius, colorFromHex(appearance_.accentHex)}.paint(painter, panel);

    // The panel's own text colour for this background, as the open panel takes it.
    painter.setPen(background.foreground());
    QFont headline = font();
    headline.setPointSizeF(13);
    headline.setWeight(QFont::DemiBold);
    QFont caption = font();
    caption.setPointSizeF(10);
    // The metrics come from the fonts that draw the lines, so the pair is centred as one block:
    // heights of 16 and 12 with the gap of 5 make 33, and the text starts 16.5 above the centre.
    const QFontMetricsF headMetrics(headline);
    const QFontMetricsF captionMetrics(caption);
    const double total = headMetrics.height() + 5 + captionMetrics.height();
    const double top = panel.center().y() - total / 2;
    painter.setFont(headline);
    painter.drawText(QRectF(panel.left(), top, panel.width(), headMetrics.height()), Qt::AlignCenter,
                     QStringLiteral("KyroZand"));
    painter.setFont(caption);
    painter.drawText(
        QRectF(panel.left(), top + headMetrics.height() + 5, panel.width(), captionMetrics.height()),
        Qt::AlignCenter, QStringLiteral("Text and controls stay clear"));
}

} // namespace kyrozand
