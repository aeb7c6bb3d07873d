/*
 * Shows the battery beside the panel as a glyph, with a percentage and, in the event form, a
 * status text before it. Each change of the monitor, or of the percentage setting, runs
 * monitorChanged, which updates visibility, accessible name and size and starts the easing towards
 * the new values. There are two glyphs: glyph() holds the true state and serves measuring and the
 * accessible name, while shownGlyph() replaces level and bolt with the animated values for
 * painting. Size and painting both rely on layout(), so they agree on every width.
 */
#include "Features/SystemEvents/BatteryWingView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "Features/SystemEvents/BatteryMonitor.h"
#include "Features/SystemEvents/SystemEventsColors.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Support/ReduceMotion.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

QFont statusFont() {
    return panelFont(12, QFont::DemiBold);
}

QFont percentFont() {
    QFont font = panelFont(12, QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// Measurements for one moment, worked out afresh on each use because text, level and settings may
// have changed since.
struct BatteryWingView::Layout {
    double margin = 0;
    double spacing = 0;
    QString status;
    double statusWidth = 0;
    QString percent;
    double percentWidth = 0;
    double width = 0;
};

BatteryWingView::BatteryWingView(Variant variant, BatteryMonitor& monitor, UserDefaults& defaults,
                                 QWidget* parent)
    : QWidget(parent), variant_(variant), monitor_(monitor), defaults_(defaults) {
    // A new level and the bolt coming or going ease in over 0.35 s.
    const auto makeAnimation = [this](double* value) {
        // The widget owns the animation, which writes to one of its members through the pointer,
        // so the target lives as long as the animation needs it.
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(350);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, value](const QVariant& v) {
            *value = v.toDouble();
            update();
        });
        return animation;
    };
    levelAnimation_ = makeAnimation(&shownLevel_);
    boltAnimation_ = makeAnimation(&boltOpacity_);
    // Starts at the present state, so the wing does not fill up from zero when it first appears.
    shownLevel_ = monitor_.percentage() / 100.0;
    boltOpacity_ = monitor_.isCharging() ? 1 : 0;
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&monitor_, &BatteryMonitor::changed, this, &BatteryWingView::monitorChanged);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        // Showing or hiding the percentage changes the width, so the whole update is needed and
        // not just a repaint.
        if (key == kShowPercentAlwaysKey)
            monitorChanged();
    });
    monitorChanged();
}

// The first rule that fits wins, so the order matters. At 15 percent the fill is yellow in low
// power mode, green while charging and red otherwise; plugged in without charging it is green from
// 95 and near white at 80.
QColor BatteryWingView::fillColor(bool isLowPowerMode, bool isCharging, bool isPluggedIn, int percentage) {
    if (isLowPowerMode)
        return SystemEventsColors::yellow();
    if (isCharging)
        return SystemEventsColors::green();
    if (isPluggedIn && percentage >= 95)
        return SystemEventsColors::green();
    if (percentage <= 20)
        return SystemEventsColors::red();
    return SystemEventsColors::white(0.9);
}

// Colours follow the kind of event, not the present battery state, so they match the status text
// beside them.
QColor BatteryWingView::statusTextColor(const std::optional<BatteryEvent>& lastEvent) {
    if (!lastEvent)
        return Qt::white;
    switch (lastEvent->kind) {
    case BatteryEvent::Kind::pluggedIn:
    case BatteryEvent::Kind::chargedFull:
        return SystemEventsColors::green();
    case BatteryEvent::Kind::lowBattery:
        return SystemEventsColors::red();
    case BatteryEvent::Kind::lowPowerModeChanged:
        return lastEvent->enabled ? SystemEventsColors::yellow() : QColor(Qt::white);
    case BatteryEvent::Kind::unplugged:
        return Qt::white;
    }
    return Qt::white;
}

BatteryGlyph BatteryWingView::glyph() const {
    BatteryGlyph g;
    g.level = monitor_.percentage() / 100.0;
    g.charging = monitor_.isCharging();
    g.tint = fillColor(monitor_.isLowPowerMode(), monitor_.isCharging(), monitor_.isPluggedIn(),
                       monitor_.percentage());
    g.bodyWidth = 25;
    g.bodyHeight = 12.5;
    // On the panel's own background: its state's colour where that shows, its outline in
    // the panel's foreground.
    g.tint = PanelForeground::readable(*this, g.tint, 3.0);
    g.outline = PanelForeground::at(*this, 0.4);
    return g;
}

// Only level and bolt are eased; the tint comes from the true state and changes at once.
BatteryGlyph BatteryWingView::shownGlyph() const {
    BatteryGlyph g = glyph();
    g.level = shownLevel_;
    // Still drawn while it fades out.
    g.charging = boltOpacity_ > 0;
    g.boltOpacity = boltOpacity_;
    return g;
}

void BatteryWingView::follow(double level, bool charging) {
    // Nobody sees an animation on a hidden wing, and reduced motion asks for none, so the values
    // are set directly.
    const bool jump = !isVisible() || ReduceMotion::shared().isOn();
    const auto animate = [jump](QVariantAnimation* animation, double& value, double target) {
        const bool running = animation->state() == QAbstractAnimation::Running;
        // The monitor signals for many reasons. Restarting towards the same target each time would
        // stretch the easing, so a run already heading there is left alone.
        if (running && animation->endValue().toDouble() == target)
            return;
        // Stopped before the value is set, or the old run would go on overwriting it.
        animation->stop();
        if (jump || value == target) {
            value = target;
            return;
        }
        // Starts from what is on screen: if the level has eased to 0.49 on its way to 0.48 and the
        // target becomes 0.47, it goes on from 0.49 without a jump.
        animation->setStartValue(value);
        animation->setEndValue(target);
        animation->start();
    };
    animate(levelAnimation_, shownLevel_, level);
    animate(boltAnimation_, boltOpacity_, charging ? 1.0 : 0.0);
}

bool BatteryWingView::showPercentAlways() const {
    return defaults_.boolean(kShowPercentAlwaysKey).value_or(false);
}

// Adds up the widths from the parts present. Without text the other form is the 28.5-point glyph
// plus two margins of 2, so 32.5 points.
BatteryWingView::Layout BatteryWingView::layout() const {
    Layout l;
    const bool event = variant_ == Variant::event;
    l.margin = event ? 4 : 2;
    l.spacing = event ? 8 : 5;
    if (event || showPercentAlways()) {
        l.percent = QStringLiteral("%1%").arg(monitor_.percentage());
        l.percentWidth = QFontMetricsF(percentFont()).horizontalAdvance(l.percent);
    }
    if (event) {
        // Shown whole: the wing grows rather than cutting the status.
        l.status = monitor_.eventStatusText();
        l.statusWidth = QFontMetricsF(statusFont()).horizontalAdvance(l.status);
    }
    double content = glyph().size().width();
    // The gap counts even when the status is empty, just as painting moves on by it; the two must
    // stay in step or the glyph would miss its place.
    if (event)
        content += l.statusWidth + l.spacing;
    if (!l.percent.isEmpty())
        content += l.percentWidth + l.spacing;
    l.width = content + 2 * l.margin;
    return l;
}

// Measured back from the right margin, this gives the same point that painting reaches from the
// left after the texts and their gaps.
QPointF BatteryWingView::glyphOrigin() const {
    const Layout l = layout();
    const BatteryGlyph g = glyph();
    return {l.width - l.margin - g.size().width(), (kHeight - g.bodyHeight) / 2};
}

QSize BatteryWingView::sizeHint() const {
    if (!monitor_.hasBattery())
        return {0, 0};
    // Rounded up to whole pixels, 32.5 to 33, so the tip is not cut off at the right edge.
    return {static_cast<int>(std::ceil(layout().width)), kHeight};
}

void BatteryWingView::monitorChanged() {
    // Visibility comes before follow(), which checks it to choose between easing and jumping: a
    // wing that has just lost its battery jumps.
    setVisible(monitor_.hasBattery());
    setAccessibleName(monitor_.hasBattery() ? glyph().accessibilityLabel() : QString());
    setFixedSize(sizeHint());
    follow(monitor_.percentage() / 100.0, monitor_.isCharging());
    update();
}

void BatteryWingView::paintEvent(QPaintEvent*) {
    if (!monitor_.hasBattery())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Layout l = layout();
    // Runs from left to right: each text moves it on by its width and one gap, and the glyph is
    // drawn where it ends up.
    double x = l.margin;
    const auto drawText = [&](const QString& text, const QFont& font, const QColor& color, double width) {
        p.setFont(font);
        p.setPen(color);
        const QFontMetricsF metrics(font);
        // Text is placed by its baseline, so the line is centred by its full height first and then
        // lowered by the ascent.
        const double baseline = (kHeight - metrics.height()) / 2 + metrics.ascent();
        p.drawText(QPointF(x, baseline), text);
        x += width + l.spacing;
    };
    if (variant_ == Variant::event)
        drawText(l.status, statusFont(),
                 PanelForeground::readable(*this, statusTextColor(monitor_.lastEvent())), l.statusWidth);
    if (!l.percent.isEmpty())
        drawText(l.percent, percentFont(), PanelForeground::at(*this, 0.85), l.percentWidth);
    // The eased glyph has the same body size as the one layout() measured, so the animation never
    // shifts it.
    const BatteryGlyph g = shownGlyph();
    g.paint(p, QPointF(x, (kHeight - g.bodyHeight) / 2));
}

} // namespace kyrozand
