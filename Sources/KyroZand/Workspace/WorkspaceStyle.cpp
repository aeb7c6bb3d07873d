/*
 * Supplies the workspace views with fonts in fixed sizes, whose weight most callers may choose,
 * with colours for a dark surface, and with a label that shows text literally.
 */
#include "Workspace/WorkspaceStyle.h"

#include "Panel/PanelLabel.h"
#include "Support/ColorText.h"
#include "Support/SettingsStore.h"

#include <QLabel>

namespace kyrozand::WorkspaceStyle {

QFont caption2(QFont::Weight weight) {
    return panelFont(10, weight);
}
QFont caption(QFont::Weight weight) {
    return panelFont(10, weight);
}
QFont callout(QFont::Weight weight) {
    return panelFont(12, weight);
}
QFont body(QFont::Weight weight) {
    return panelFont(13, weight);
}
QFont headline() {
    return panelFont(13, QFont::Bold);
}
QFont title3(QFont::Weight weight) {
    return panelFont(15, weight);
}
QFont title2(QFont::Weight weight) {
    return panelFont(17, weight);
}

QColor primary() {
    return QColor(255, 255, 255, 235);
}
QColor secondary() {
    return QColor(255, 255, 255, 140);
}
QColor warning() {
    return QColor(0xFF, 0x9F, 0x0A);
}
// `opacity` is a fraction from 0 to 1: 0.06 gives an alpha of about 15 out of 255.
QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}
QColor accent(const SettingsStore& settings) {
    return colorFromHex(settings.accentHex());
}

QLabel* plainLabel(const QString& text, QWidget* parent, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    // Set before the text, because a label's default format would guess and could render markup in
    // `text`.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    // A font equal to the default counts as not given, and the label keeps its inherited one.
    if (font != QFont())
        label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace kyrozand::WorkspaceStyle
