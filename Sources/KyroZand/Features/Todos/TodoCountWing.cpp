/*
 * Shows the store's number of open to-dos and follows it through the store's changed signal.
 * refresh() keeps the old number beside the new one, updates visibility and size, and then starts
 * the roll if one is wanted. Each animation step requests a repaint, and paintEvent() takes the
 * progress from the animation to draw the two numbers crossing.
 */
#include "Features/Todos/TodoCountWing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Features/Todos/TodoText.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ReduceMotion.h"

namespace kyrozand {

namespace {

constexpr double kPadding = 8;
constexpr double kSpacing = 3;
constexpr double kSymbolSize = 9;

QFont countFont() {
    return panelFont(11, QFont::DemiBold);
}

} // namespace

TodoCountWing::TodoCountWing(TodosStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    // Clicks pass through to whatever lies beneath the wing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    roll_.setStartValue(0.0);
    roll_.setEndValue(1.0);
    roll_.setDuration(300);
    roll_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&roll_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&store_, &TodosStore::changed, this, &TodoCountWing::refresh);
    count_ = store_.openCount();
    // Both numbers start out equal, and no roll is started here, so the first number simply
    // appears.
    previous_ = count_;
    setVisible(count_ >= 1);
}

QString TodoCountWing::text() const {
    return count_ >= 1 ? QString::number(count_) : QString();
}

void TodoCountWing::refresh() {
    const int count = store_.openCount();
    // A change that leaves the count alone stops here, so it neither restarts nor cuts short a
    // roll in progress.
    if (count == count_)
        return;
    // A change during a roll starts from the number that was rolling in: going 3 to 4 and then to
    // 5 midway, the second roll runs from 4 to 5.
    previous_ = count_;
    count_ = count;
    setVisible(count_ >= 1);
    updateGeometry();
    // Starting an animation that is already running does nothing, so it is stopped first. The
    // visibility was set above, so a count falling to 0 does not roll, and neither does one rising
    // from 0.
    roll_.stop();
    if (isVisible() && previous_ >= 1 && !ReduceMotion::shared().isOn())
        roll_.start();
    update();
}

QSize TodoCountWing::sizeHint() const {
    // At least one digit is measured, so the hint stays usable at a count of 0. Digits 14 wide
    // give 16 + 9 + 3 + 14 = 42.
    const double digits = TodoText::tabularWidth(QString::number(std::max(count_, 1)), countFont());
    const QFontMetricsF metrics(countFont());
    return QSize(static_cast<int>(std::ceil(2 * kPadding + kSymbolSize + kSpacing + digits)),
                 static_cast<int>(std::ceil(metrics.height())));
}

void TodoCountWing::paintEvent(QPaintEvent*) {
    if (count_ < 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double midY = height() / 2.0;
    const QColor foreground = PanelForeground::at(*this, 0.85);
    // The symbol is drawn a little larger than its point size, as a glyph's box is.
    const double symbolBox = kSymbolSize * 1.15;
    // The box is 9 * 1.15 = 10.35 wide and moves left by half the excess, 0.675, to stay centred
    // on the 9-wide slot the text position counts on.
    PanelSymbols::paint(
        painter, QStringLiteral("checklist"),
        QRectF(kPadding - (symbolBox - kSymbolSize) / 2, midY - symbolBox / 2, symbolBox, symbolBox),
        foreground);
    painter.setFont(countFont());
    painter.setPen(foreground);
    const QFontMetricsF metrics(painter.font());
    const double baseline = midY + (metrics.ascent() - metrics.descent()) / 2;
    const double x = kPadding + kSymbolSize + kSpacing;
    const double progress =
        roll_.state() == QAbstractAnimation::Running ? roll_.currentValue().toDouble() : 1.0;
    if (progress < 1.0) {
        // Digits roll upward on a rising count and downward on a falling one.
        const double direction = count_ > previous_ ? 1.0 : -1.0;
        // For 3 turning into 4 with a line height of 15 the travel is 9. At progress 0.25 the 3
        // stands 2.25 above the baseline at opacity 0.75, and the 4 stands 6.75 below it at 0.25.
        const double travel = metrics.height() * 0.6;
        painter.save();
        // The clip starts at the digits, so the moving numbers cannot paint over the symbol.
        painter.setClipRect(QRectF(x, 0, width() - x, height()));
        painter.setOpacity(1.0 - progress);
        TodoText::drawTabular(painter, QString::number(previous_),
                              QPointF(x, baseline - direction * travel * progress));
        painter.setOpacity(progress);
        TodoText::drawTabular(painter, QString::number(count_),
                              QPointF(x, baseline + direction * travel * (1.0 - progress)));
        painter.restore();
        return;
    }
    TodoText::drawTabular(painter, QString::number(count_), QPointF(x, baseline));
}

} // namespace kyrozand
