#include "Support/ZandStyle.h"

#include <QApplication>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

namespace kyrozand::ZandStyle {

namespace {

// Hover lifts a control's outline; a disabled one sinks towards its surface.
QColor hoverOutline() {
    return QColor(0xC4, 0xC4, 0xCC);
}
QColor disabledOutline() {
    return QColor(0x4A, 0x4A, 0x52);
}
QColor disabledFill() {
    return QColor(0x3A, 0x3A, 0x40);
}

void paintCheckMark(QPainter& painter, const QRectF& box, const QColor& color, bool partial) {
    QPen pen(color, std::max(1.5, box.width() / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (partial) {
        painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                         QPointF(box.right() - box.width() * 0.28, box.center().y()));
        return;
    }
    QPainterPath mark;
    mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    mark.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
    painter.drawPath(mark);
}

// A check box or radio indicator: an outlined field when off, the accent when on.
void paintIndicator(QPainter& painter, const QStyleOption& option, bool round) {
    const bool enabled = option.state & QStyle::State_Enabled;
    const bool hover = enabled && (option.state & QStyle::State_MouseOver);
    const bool on = option.state & (QStyle::State_On | QStyle::State_NoChange);
    const bool sunken = enabled && (option.state & QStyle::State_Sunken);
    const QColor accent = option.palette.color(QPalette::Active, QPalette::Highlight);
    const double side = std::min(option.rect.width(), option.rect.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option.rect).center());
    box.adjust(0.75, 0.75, -0.75, -0.75);
    const double radius = round ? box.width() / 2.0 : std::max(2.5, side / 5.0);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    QColor outline;
    if (on) {
        fill = enabled ? (sunken ? accent.darker(120) : accent) : disabledFill();
        outline = fill;
    } else {
        fill = enabled ? (sunken ? surface() : field()) : window();
        outline = !enabled ? disabledOutline() : hover ? hoverOutline() : controlOutline();
    }
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (on) {
        const QColor mark = enabled ? onAccent(accent) : disabledText();
        if (round) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark);
            const double dot = box.width() * 0.4;
            painter.drawEllipse(box.center(), dot / 2.0, dot / 2.0);
        } else {
            paintCheckMark(painter, box, mark, option.state & QStyle::State_NoChange);
        }
    }
    if (enabled && (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = box.adjusted(-2, -2, 2, 2);
        painter.drawRoundedRect(ring, radius + 2, radius + 2);
    }
    painter.restore();
}

} // namespace

QColor window() {
    return QColor(0x1E, 0x1E, 0x22);
}
QColor surface() {
    return QColor(0x2A, 0x2A, 0x2F);
}
QColor field() {
    return QColor(0x16, 0x16, 0x1A);
}
QColor text() {
    return QColor(0xEE, 0xEE, 0xEE);
}
QColor secondaryText() {
    return QColor(0xA9, 0xA9, 0xB2);
}
QColor disabledText() {
    return QColor(0x6A, 0x6A, 0x72);
}
QColor controlOutline() {
    return QColor(0x8E, 0x8E, 0x98);
}

QColor destructiveText() {
    return QColor(0xFF, 0xB0, 0xA8);
}

void markDestructive(QWidget* widget) {
    QPalette colours = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, destructiveText());
    widget->setPalette(colours);
}

QColor onAccent(const QColor& accent) {
    // Relative luminance as the contrast rules define it; black on anything lighter than
    // the middle, where black keeps the higher contrast.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = accent.toRgb();
    const double luminance = 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
                             0.0722 * channel(rgb.blueF());
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

QPalette palette(const QColor& accent) {
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    };
    both(QPalette::Window, window());
    both(QPalette::WindowText, text());
    both(QPalette::Base, field());
    both(QPalette::AlternateBase, surface());
    both(QPalette::Text, text());
    both(QPalette::Button, QColor(0x34, 0x34, 0x3A));
    both(QPalette::ButtonText, text());
    both(QPalette::BrightText, Qt::white);
    both(QPalette::Light, QColor(0x4A, 0x4A, 0x52));
    both(QPalette::Midlight, QColor(0x3A, 0x3A, 0x40));
    both(QPalette::Mid, QColor(0x2A, 0x2A, 0x2F));
    both(QPalette::Dark, QColor(0x12, 0x12, 0x15));
    both(QPalette::Shadow, Qt::black);
    both(QPalette::ToolTipBase, surface());
    both(QPalette::ToolTipText, text());
    both(QPalette::PlaceholderText, secondaryText());
    both(QPalette::Highlight, accent);
    both(QPalette::HighlightedText, onAccent(accent));
    both(QPalette::Link, accent);
    both(QPalette::LinkVisited, accent);

    // Disabled: the same surfaces, with text and controls sunk towards them.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r == QPalette::NoRole)
            continue;
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::BrightText, QPalette::ToolTipText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabledText());
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, QColor(0x5A, 0x5A, 0x62));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x26, 0x26, 0x2B));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x1A, 0x1A, 0x1E));
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabledFill());
    p.setColor(QPalette::Disabled, QPalette::Link, disabledText());
    p.setColor(QPalette::Disabled, QPalette::LinkVisited, disabledText());
    return p;
}

void install(const QColor& accent) {
    if (qobject_cast<Style*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new Style);
    const QPalette colours = palette(accent);
    QApplication::setPalette(colours);
    QToolTip::setPalette(colours);
}

QFont sectionTitleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    else
        font.setPixelSize(std::max(10, font.pixelSize() * 9 / 10));
    return font;
}

void paintSwitch(QPainter& painter, const QRectF& rect, bool on, bool enabled, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QRectF track = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    const double radius = track.height() / 2.0;
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? accent : disabledFill());
    } else {
        painter.setPen(QPen(enabled ? controlOutline() : disabledOutline(), 1.5));
        painter.setBrush(enabled ? field() : window());
    }
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    const double x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(!enabled ? disabledText() : on ? onAccent(accent) : controlOutline());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    painter.restore();
}

Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("kyrozand"));
}

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        paintIndicator(*painter, *option, false);
        return;
    case PE_IndicatorRadioButton:
        paintIndicator(*painter, *option, true);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

namespace {

QFont titleFont(const QWidget* widget) {
    return sectionTitleFont(widget != nullptr ? widget->font() : QApplication::font());
}

int titleHeight(const QStyleOptionGroupBox& box, const QWidget* widget) {
    return box.text.isEmpty() ? 0 : QFontMetrics(titleFont(widget)).height();
}

} // namespace

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (box->subControls & SC_GroupBoxFrame) {
        const QRectF frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        painter->setPen(Qt::NoPen);
        painter->setBrush(surface());
        painter->drawRoundedRect(frame, boxRadius, boxRadius);
    }
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        const QFont font = titleFont(widget);
        painter->setFont(font);
        const bool enabled = box->state & State_Enabled;
        painter->setPen(box->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // Shown as written: an "&" in a title is an ampersand, not a shortcut letter.
        painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(box->text, Qt::ElideRight, label.width()));
    }
    painter->restore();
}

QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                            const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || (box->subControls & SC_GroupBoxCheckBox))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const int title = titleHeight(*box, widget);
    const QRect rect = box->rect;
    switch (subControl) {
    case SC_GroupBoxLabel: {
        const int width = QFontMetrics(titleFont(widget)).horizontalAdvance(box->text) + 2;
        return QRect(rect.left(), rect.top(), std::min(width, rect.width()), title);
    }
    case SC_GroupBoxFrame:
    case SC_GroupBoxContents:
        return rect.adjusted(0, title > 0 ? title + titleSpacing : 0, 0, 0);
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

int Style::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 16;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace kyrozand::ZandStyle
