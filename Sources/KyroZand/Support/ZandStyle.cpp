/*
 * Gives the program its dark look by laying a proxy over Qt's Fusion style: it paints check and
 * radio indicators, plain group boxes and the focus ring itself and leaves the rest to Fusion.
 * install() sets the style once and then the palette built from the accent, and may be called
 * again with another accent. The painting code takes the accent back out of the palette's
 * Highlight role, so the palette is what links the two. The style also filters wheel events, so
 * that a page scrolls instead of changing the controls the pointer passes over.
 */
#include "Support/ZandStyle.h"

#include "Support/KeyboardFocus.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>
#include <cmath>

namespace kyrozand::ZandStyle {

namespace {

// Hover lifts a control's outline; a disabled one sinks towards its surface.
QColor hoverOutline() {
    return QColor(0xC4, 0xC4, 0xCC);
}
QColor disabledOutline() {
    return QColor(0x4A, 0x4A, 0x52);
}
// Shared by disabled indicators and switches that are on and by the Disabled highlight in
// palette(), so they stay the same grey.
QColor disabledFill() {
    return QColor(0x3A, 0x3A, 0x40);
}

// The points are fractions of the box, so the mark scales with it. The stroke is a seventh of the
// width but at least 1.5: a box 14.5 wide gets about 2.07. A partial mark is a level dash from 28%
// to 72% of the width.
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
    // The partly checked state counts as on, so it gets the accent fill, and paintCheckMark() then
    // draws a dash instead of a tick.
    const bool on = option.state & (QStyle::State_On | QStyle::State_NoChange);
    const bool sunken = enabled && (option.state & QStyle::State_Sunken);
    // Read from the Active group whatever the state of the control; the disabled look is chosen by
    // hand below, from the enabled flag.
    const QColor accent = option.palette.color(QPalette::Active, QPalette::Highlight);
    const double side = std::min(option.rect.width(), option.rect.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option.rect).center());
    // Half of the 1.5 outline falls outside the path, so the path is pulled in by 0.75 to keep the
    // stroke within the square. A side of 16 gives a path 14.5 wide, and 14.5 + 1.5 is 16 again.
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
            // This is a diameter, while drawEllipse() takes radii, so it is halved there: a box
            // 14.5 wide gets a dot 5.8 across.
            const double dot = box.width() * 0.4;
            painter.drawEllipse(box.center(), dot / 2.0, dot / 2.0);
        } else {
            paintCheckMark(painter, box, mark, option.state & QStyle::State_NoChange);
        }
    }
    painter.restore();
}

// Fusion marks focus in its own ways (a tinted outline, a dotted rectangle); the ring
// around the focused control is the only mark, so the option is drawn without it.
class WithoutFocusMark {
public:
    // Clears the flag in the caller's own option, through a const_cast, because a copy made here
    // would lose the derived option's type and fields. The option therefore has to be a modifiable
    // object that outlives this guard. Null is accepted and left alone.
    explicit WithoutFocusMark(const QStyleOption* option)
        : option_(const_cast<QStyleOption*>(option)),
          saved_(option != nullptr ? option->state : QStyle::State()) {
        if (option_ != nullptr)
            option_->state &= ~QStyle::State_HasFocus;
    }
    // Puts back the whole saved state, as the caller may go on using the same option for its next
    // element.
    ~WithoutFocusMark() {
        if (option_ != nullptr)
            option_->state = saved_;
    }
    // A copy would restore the state as soon as one of the two died, while the other still needed
    // the flag cleared.
    WithoutFocusMark(const WithoutFocusMark&) = delete;
    WithoutFocusMark& operator=(const WithoutFocusMark&) = delete;

private:
    QStyleOption* option_;
    QStyle::State saved_;
};

// The ring sits this far outside the control, so it never covers the control's edge.
constexpr int focusFrameMargin = 4;
// paintFocusRing() centres its line at half this width plus 1 outside the control, so the stroke
// covers 1 to 3 pixels out and fits in the margin of 4. The outer edge is at this width plus 1, so
// a value above 3 would be cut off by the focus frame.
constexpr double focusRingWidth = 2;

// The contrast ratio of the web accessibility rules, from 1 for equal colours to 21 for black on
// white (1.05 / 0.05). The order of the arguments does not matter, and alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](const QColor& c) {
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A wheel over a spin box or a page's slider changes it only once the user has put the
// keyboard there; before that, the page under it scrolls.
bool takesWheelOnlyWithFocus(const QWidget* widget) {
    // Spin boxes count wherever they are. A slider counts only inside a scroll area, and a scroll
    // bar never does, since scrolling is its purpose. The walk up the parents stops before the
    // window itself. The answer depends on the current parents, so eventFilter() asks again for
    // each wheel event.
    if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr)
        return true;
    if (qobject_cast<const QAbstractSlider*>(widget) == nullptr ||
        qobject_cast<const QScrollBar*>(widget) != nullptr)
        return false;
    for (const QWidget* p = widget->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p) != nullptr)
            return true;
    return false;
}

} // namespace

// The backgrounds go from field(), the darkest, through window() to surface(), the lightest.
// focusRingColor() tests the accent against window() and surface(), so a change to either can
// change which accents are used for the ring.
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

// Only the Active and Inactive groups are changed, so a disabled button keeps its dimmed text and
// does not look available.
void markDestructive(QWidget* widget) {
    QPalette colours = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, destructiveText());
    widget->setPalette(colours);
}

QColor onAccent(const QColor& accent) {
    // Relative luminance as the contrast rules define it; black on anything lighter than
    // the middle, where black keeps the higher contrast.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = accent.toRgb();
    const double luminance =
        0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    // At 0.179 black and white contrast equally: (0.179 + 0.05) / 0.05 and 1.05 / (0.179 + 0.05)
    // are both about 4.58. An accent of #C7EB87 has a luminance of about 0.73 and so gets black.
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

QPalette palette(const QColor& accent) {
    QPalette p;
    // Active and Inactive get the same colour, so a window looks the same whether or not it has
    // the focus.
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
        // NoRole lies among the role numbers but stands for no colour, so it is skipped. The copy
        // has to come after the Active colours are set and before the overrides below, which it
        // would otherwise overwrite.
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

// Needs a running QApplication, which takes ownership of the new style. The style goes first
// because changing it can reset the application palette. On a later call with a new accent the
// style is kept and only the colours are replaced. Tooltips hold a palette of their own and are
// set separately.
void install(const QColor& accent) {
    if (qobject_cast<Style*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new Style);
    const QPalette colours = palette(accent);
    QApplication::setPalette(colours);
    QToolTip::setPalette(colours);
    KeyboardFocus::install();
}

QFont sectionTitleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

// A font sized in pixels reports a point size of -1, so it is scaled by its pixel size instead.
// That division drops the fraction and stops at 10: 15 pixels become 13, and 11 become 10. Sizes
// in points have no lower limit.
QFont captionFont(const QFont& base) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    else
        font.setPixelSize(std::max(10, font.pixelSize() * 9 / 10));
    return font;
}

QColor focusRingColor(const QPalette& palette) {
    // A view on a light surface (the panel on a light background) has dark text: the
    // ring is that text's colour, which the surface chose to stand out on it.
    const QColor onSurface = palette.color(QPalette::Active, QPalette::WindowText);
    // Text counts as dark when it contrasts less with black than with white. The colour is rebuilt
    // from its three channels to drop any alpha, so the ring is opaque even if the text is
    // translucent.
    if (contrastRatio(onSurface, Qt::black) < contrastRatio(onSurface, Qt::white))
        return QColor(onSurface.red(), onSurface.green(), onSurface.blue());
    // The accent is used only if it reaches 3:1 on both dark backgrounds, as the ring may lie on
    // either. Pure blue reaches only about 1.9 on window(), so the ring takes the light text
    // colour instead.
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    return contrastRatio(accent, window()) >= 3.0 && contrastRatio(accent, surface()) >= 3.0 ? accent
                                                                                             : text();
}

// `rect` and `radius` describe the control, and the ring is painted outside them, so the painter
// must be able to draw 3 pixels beyond `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focusRingColor(palette), focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double out = focusRingWidth / 2 + 1;
    const QRectF ring = rect.adjusted(-out, -out, out, out);
    // The radius grows with the offset to keep the ring parallel to the control's corners: 6
    // becomes 8. It is capped at half the shorter side, where the ring is already fully rounded.
    const double r = std::min(radius + out, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

// Expects a rectangle wider than it is high, with a height above 5.5 so that some knob is left.
// For 36 by 20 the track is 34.5 by 18.5 and the knob 14.5 across, its left edge at 2.75 when off
// and 18.75 when on.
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

// The proxy owns the Fusion style passed to it.
Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("kyrozand"));
}

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    // Lives until the function returns, so the call to Fusion in the default branch sees the
    // option without focus as well.
    const WithoutFocusMark noMark(option);
    switch (element) {
    case PE_FrameFocusRect:
        return;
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

// Measuring, layout and drawing of a title all take the font from here; with different fonts the
// label rectangle would not fit its text.
QFont titleFont(const QWidget* widget) {
    return sectionTitleFont(widget != nullptr ? widget->font() : QApplication::font());
}

int titleHeight(const QStyleOptionGroupBox& box, const QWidget* widget) {
    return box.text.isEmpty() ? 0 : QFontMetrics(titleFont(widget)).height();
}

} // namespace

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
    const WithoutFocusMark noMark(option);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    // Checkable group boxes are left to Fusion entirely. subControlRect() makes the same test, and
    // the two must agree, or one style would paint into the other's layout.
    if (control != CC_GroupBox || box == nullptr || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (box->subControls & SC_GroupBoxFrame) {
        // Asks the layout below for the place, so the painted surface matches the rectangle where
        // the contents go.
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
        painter->setPen(
            box->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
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
    // An empty title has height 0 and also drops the spacing, so the frame then fills the whole
    // box. With a title, the frame starts below it, and the contents rectangle equals the frame,
    // with no inset added here.
    const int title = titleHeight(*box, widget);
    const QRect rect = box->rect;
    switch (subControl) {
    case SC_GroupBoxLabel: {
        // The 2 extra pixels keep a title that fits from being shortened when drawn. A text 80
        // wide gets 82; in a box only 60 wide it gets 60 and ends in an ellipsis.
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
    // QFocusFrame makes itself larger than its widget by these margins, and drawControl() takes
    // the same amount off again, so both have to use the one constant.
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        return focusFrameMargin;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void Style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const {
    if (element != CE_FocusFrame) {
        const WithoutFocusMark noMark(option);
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* frame = qobject_cast<const QFocusFrame*>(widget);
    // The option describes the frame and not the focused control, so the control is taken from the
    // QFocusFrame. Without one there is nothing to outline and nothing is drawn.
    const QWidget* target = frame != nullptr ? frame->widget() : nullptr;
    if (target == nullptr)
        return;
    // Gets back from the frame to the control: a control of 100 by 30 has a frame of 108 by 38,
    // and taking 4 off each side gives 100 by 30.
    const QRectF control =
        QRectF(option->rect)
            .adjusted(focusFrameMargin, focusFrameMargin, -focusFrameMargin, -focusFrameMargin);
    // A widget can state its own corner radius through this property. Validity is tested, not the
    // value, so an explicit 0 is respected and not replaced by the default of 6.
    const QVariant own = target->property(focusRadiusProperty);
    double radius = 6;
    if (own.isValid())
        radius = own.toDouble();
    else if (qobject_cast<const QCheckBox*>(target) != nullptr ||
             qobject_cast<const QRadioButton*>(target) != nullptr)
        radius = 4;
    // Uses the control's palette and not the option's, so a control on a light surface gets a ring
    // that suits its own text colour.
    paintFocusRing(*painter, control, radius, target->palette());
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_ComboBox_AllowWheelScrolling:
        // A closed list box is a choice, not a scroller: the wheel scrolls the page.
        return 0;
    case SH_Slider_AbsoluteSetButtons:
        // A click on the groove puts the slider where the click is.
        return Qt::LeftButton;
    // The left button already jumps to the click, so no button is left to move by a page.
    case SH_Slider_PageSetButtons:
        return Qt::NoButton;
    case SH_FocusFrame_AboveWidget:
        return 1;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// Combo boxes need only the focus policy, as styleHint() already stops their wheel. Only
// WheelFocus is changed, so a widget set to take no focus stays that way. The last test matches
// QScrollArea alone: lists and text views, which are other scroll areas, keep their focus.
// Polishing a widget twice does not filter its events twice, since Qt keeps one entry per filter
// object.
void Style::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (takesWheelOnlyWithFocus(widget) || qobject_cast<QComboBox*>(widget) != nullptr) {
        // Focus comes from a click or the keyboard, never from a wheel passing over.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
    }
    if (takesWheelOnlyWithFocus(widget))
        widget->installEventFilter(this);
    // A scrolling page is not a stop of its own: Tab goes to the controls on it, and the
    // page scrolls to show the one that has the keyboard.
    if (qobject_cast<QScrollArea*>(widget) != nullptr)
        widget->setFocusPolicy(Qt::NoFocus);
}

// Called for widgets that never got the filter too; removing one that is not installed does
// nothing.
void Style::unpolish(QWidget* widget) {
    widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool Style::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The conditions are checked when the event arrives, so a control that has gained the
        // focus since polish() takes the wheel at once.
        if (widget != nullptr && !widget->hasFocus() && takesWheelOnlyWithFocus(widget)) {
            // Left unaccepted, the wheel goes on to the parent: the page scrolls.
            event->ignore();
            // Both steps are needed: returning true keeps the event from the control, which would
            // change its value, and the ignored state lets Qt offer it to the parent.
            return true;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

} // namespace kyrozand::ZandStyle
