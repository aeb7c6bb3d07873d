/*
 * Derives fonts by scaling the widget's point size and the dimmer text colours by fading its
 * window text colour: with a 10-point widget font, caption is 8.5 points and largeTitle 22. The
 * status and file colours are fixed values.
 */
#include "CollectionStyle.h"

#include <QWidget>

namespace zand::collection_style {

namespace {

// Expects a widget font sized in points, as pointSizeF() is -1 for one sized in pixels.
QFont scaled(const QWidget* w, double factor, QFont::Weight weight) {
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setWeight(weight);
    return f;
}

QColor faded(QColor c, double alpha) {
    // Multiplies the alpha the colour already has, so a palette text colour at 0.5 comes out of
    // secondary at 0.31.
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

} // namespace

QFont callout(const QWidget* w, QFont::Weight weight) {
    return scaled(w, 1.0, weight);
}
QFont caption(const QWidget* w, QFont::Weight weight) {
    return scaled(w, 0.85, weight);
}
QFont caption2(const QWidget* w) {
    return scaled(w, 0.78, QFont::Normal);
}
QFont headline(const QWidget* w) {
    return scaled(w, 1.05, QFont::DemiBold);
}
QFont title3(const QWidget* w) {
    return scaled(w, 1.3, QFont::Normal);
}
QFont largeTitle(const QWidget* w) {
    return scaled(w, 2.2, QFont::Normal);
}

QColor primary(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}
QColor secondary(const QWidget* w) {
    return faded(primary(w), 0.62);
}
QColor tertiary(const QWidget* w) {
    return faded(primary(w), 0.38);
}
QColor accent(const QWidget* w) {
    return w->palette().color(QPalette::Highlight);
}
QColor white(double opacity) {
    // Adding 0.5 makes the cast round to the nearest step: 0.05 gives 13.25 and becomes 13, not
    // 12.
    return QColor(255, 255, 255, static_cast<int>(opacity * 255 + 0.5));
}
QColor blue() {
    return QColor(0x0A, 0x84, 0xFF);
}
QColor green() {
    return QColor(0x30, 0xD1, 0x58);
}
QColor orange() {
    return QColor(0xFF, 0x9F, 0x0A);
}

QColor fileColor(collection_rules::FileColor color) {
    switch (color) {
    case collection_rules::FileColor::green:
        return green();
    case collection_rules::FileColor::orange:
        return orange();
    case collection_rules::FileColor::cyan:
        return QColor(0x64, 0xD2, 0xFF);
    case collection_rules::FileColor::red:
        return QColor(0xFF, 0x45, 0x3A);
    case collection_rules::FileColor::blue:
        // Leaves the switch for the final return, which also serves values outside the
        // enumerators.
        break;
    }
    return blue();
}

} // namespace zand::collection_style
