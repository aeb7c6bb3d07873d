/*
 * Shows the countdown in one widget and turns clicks and key steps in its duration editor into a
 * new stored duration. The manager holds the state: an edit is written through it, its changed
 * signal comes back, and only then are phase, duration and remaining time read again here. The
 * picture is painted by hand, while child widgets laid over it carry keyboard focus and the text
 * for screen readers. One layout function serves painting, mouse hits and the placing of those
 * children, so the three agree. While the widget is visible and a countdown is running or paused,
 * a half-second timer repaints the ring.
 */
#include "Features/Timers/TimerDisplay.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Features/Timers/CountdownEditor.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersPalette.h"
#include "Features/Timers/TimersRing.h"
#include "Panel/PanelFocusSpot.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"
#include "Support/ZandStyle.h"

namespace kyrozand {
namespace {

using Phase = TimerManager::CountdownPhase;

// Used both to measure and to draw. The sizes 22, 20 and 11 in editorLayout() have to match those
// in paintEditor(), or text lands in boxes measured for another size.
QFont digitsFont(double size) {
    QFont font = panelFont(size, QFont::Medium);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Each unit's column has this fixed width, so the row does not shift as the digits change.
constexpr double kColumnWidth = 40;
constexpr double kStepHeight = 13;

} // namespace

namespace {

// Draws nothing, not even a background a style sheet gives every plain widget: the ring
// under it shows; it is only what a screen reader finds there.
class Readout final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// The children are made before the first followEditor() and followReadout(), which use them
// without a null check.
TimerDisplay::TimerDisplay(TimerManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timeline_.setInterval(500);
    // A late beat does no harm: every repaint reads the clock again, so delays never add up.
    timeline_.setTimerType(Qt::CoarseTimer);
    connect(&timeline_, &QTimer::timeout, this, [this] {
        followReadout();
        update();
    });
    // The ring is painted here; what it says is read from a node of its own.
    readout_ = new Readout(this);
    readout_->setObjectName(QStringLiteral("countdownReadout"));
    // When shown, the readout covers the whole display, so mouse events have to pass through it to
    // what lies beneath.
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readout_->setAttribute(Qt::WA_NoSystemBackground);
    AccessibleControls::setRole(readout_, QAccessible::StaticText);
    readout_->setAccessibleDescription(QStringLiteral("Time left on the timer"));
    // The editor is painted here; its fields and chips take the keyboard through spots.
    static const char* const fieldNames[3] = {"Hours", "Minutes", "Seconds"};
    // The order matches fieldNames and Unit: hours, minutes, seconds. fieldSpot() depends on it
    // when it casts a Unit to an index.
    double (*const adjust[3])(double, int) = {CountdownEditor::adjustHours, CountdownEditor::adjustMinutes,
                                              CountdownEditor::adjustSeconds};
    for (int i = 0; i < 3; ++i) {
        auto* spot = new PanelFocusSpot(this);
        spot->setAccessibleName(QString::fromLatin1(fieldNames[i]));
        AccessibleControls::setRole(spot, QAccessible::SpinBox);
        spot->setProperty(ZandStyle::focusRadiusProperty, 7.0);
        // The function pointer is copied into the lambda because the adjust array ends with the
        // constructor. The duration is read at each step, so repeated steps build on one another.
        spot->onStep = [this, step = adjust[i]](int by) {
            manager_.setStoredConfiguredDuration(step(manager_.storedConfiguredDuration(), by));
        };
        fieldSpots_[i] = spot;
    }
    for (int i = 0; i < 4; ++i) {
        const int minutes = CountdownEditor::presetMinutes[i];
        auto* spot = new PanelFocusSpot(this);
        spot->setText(QString::number(minutes) + QLatin1Char('m'));
        spot->setAccessibleName(minutes == 1 ? QStringLiteral("1 minute")
                                             : QStringLiteral("%1 minutes").arg(minutes));
        AccessibleControls::setRole(spot, QAccessible::Button);
        connect(spot, &QAbstractButton::clicked, this,
                [this, minutes] { manager_.setStoredConfiguredDuration(CountdownEditor::preset(minutes)); });
        presetSpots_[i] = spot;
    }
    // The manager also emits this when a timer setting is written, so a duration set elsewhere
    // reaches the fields, chips and picture as well.
    connect(&manager_, &TimerManager::changed, this, [this] {
        followPhase();
        followEditor();
        followReadout();
        update();
    });
    // The first sync happens by hand, as no signal has come yet. followPhase() can wait for
    // showEvent(), since a widget under construction is not visible.
    followEditor();
    followReadout();
}

// Gives the readout the same words the ring paints and hides it in the idle phase, when the editor
// is on show. It runs on the manager's signal and on the half-second timer, because the time left
// changes without any change of phase.
void TimerDisplay::followReadout() {
    const Phase phase = manager_.countdownPhase();
    readout_->setGeometry(rect());
    readout_->setVisible(phase != Phase::idle);
    QString spoken;
    if (phase == Phase::finished) {
        spoken = QStringLiteral("Done");
    } else if (phase != Phase::idle) {
        // The words the ring shows, in its order.
        spoken = TimersFormatting::countdown(manager_.countdownRemaining(manager_.wallNow())) +
                 QStringLiteral(" left, ") +
                 (phase == Phase::paused ? QStringLiteral("Paused")
                                         : TimersFormatting::spoken(manager_.countdownTotal()));
    }
    // Told when the words change (once a second), not on every tick.
    if (spoken != readout_->accessibleName())
        readout_->setAccessibleName(spoken);
}

// Places the keyboard spots over the painted fields and chips and gives them the current values.
// Outside the idle phase they are hidden, so the keyboard cannot change a duration that is not on
// screen. Running it again with nothing changed is harmless.
void TimerDisplay::followEditor() {
    const bool editing = manager_.countdownPhase() == Phase::idle;
    const double stored = manager_.storedConfiguredDuration();
    const CountdownEditor::Fields f = CountdownEditor::fields(stored);
    const int values[3] = {f.hours, f.minutes, f.seconds};
    const EditorLayout l = editorLayout();
    for (int i = 0; i < 3; ++i) {
        // Rounds outward to whole pixels so the spot covers the whole painted field: a left edge
        // at 10.5 with width 40 becomes 10 to 51.
        fieldSpots_[i]->setGeometry(l.values[i].toAlignedRect());
        fieldSpots_[i]->setVisible(editing);
        AccessibleControls::setValueText(fieldSpots_[i], QString::number(values[i]));
    }
    for (int i = 0; i < 4; ++i) {
        presetSpots_[i]->setGeometry(l.chips[i].toAlignedRect());
        // Half the height gives the focus outline the same capsule shape as the painted chip.
        presetSpots_[i]->setProperty(ZandStyle::focusRadiusProperty, l.chips[i].height() / 2);
        presetSpots_[i]->setVisible(editing);
        AccessibleControls::setSelected(
            presetSpots_[i], CountdownEditor::isPresetSelected(stored, CountdownEditor::presetMinutes[i]));
    }
}

// The layout is centred in the widget, so each new size moves the spots. The readout needs only
// its geometry, as its words do not depend on size.
void TimerDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followEditor();
    readout_->setGeometry(rect());
}

// With 75 s left of 300 s this gives 0.25. The check on the total prevents a division by zero when
// no countdown exists.
double TimerDisplay::fraction(double wallInstant) const {
    const double total = manager_.countdownTotal();
    return total > 0 ? manager_.countdownRemaining(wallInstant) / total : 0;
}

// Starts the timer only when it is not active, because QTimer::start() restarts a running one.
// This is called on every manager change, and those can come as often as the timer's own beat, so
// restarting each time could keep putting the timeout off.
void TimerDisplay::followPhase() {
    const Phase phase = manager_.countdownPhase();
    const bool live = isVisible() && (phase == Phase::running || phase == Phase::paused);
    if (live && !timeline_.isActive())
        timeline_.start();
    else if (!live)
        timeline_.stop();
}

// Picks up a phase that changed while the widget was hidden, when followPhase() kept the timer
// stopped.
void TimerDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followPhase();
}

void TimerDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timeline_.stop();
}

// Works out every editor rectangle from the font metrics and the widget's current size. Nothing is
// cached, so callers get the right places after a resize, and a change here moves painting, hit
// areas and keyboard spots together.
TimerDisplay::EditorLayout TimerDisplay::editorLayout() const {
    EditorLayout l;
    const QFontMetricsF valueMetrics(digitsFont(22));
    const QFontMetricsF unitMetrics(panelFont(9, QFont::Medium));
    const QFontMetricsF colonMetrics(digitsFont(20));
    const QFontMetricsF chipMetrics(digitsFont(11));
    const double valueHeight = valueMetrics.height() + 4;
    // From top to bottom: up button, value, down button and unit label, with gaps of 1. A value
    // box 30 high and a label 12 high give 13 + 1 + 30 + 1 + 13 + 1 + 12 = 71.
    const double columnHeight = kStepHeight + 1 + valueHeight + 1 + kStepHeight + 1 + unitMetrics.height();
    const double chipHeight = chipMetrics.height() + 8;
    const double colonWidth = colonMetrics.horizontalAdvance(QLatin1Char(':'));
    // Three columns and two colons leave four gaps of 6. With colons 6 wide that is 120 + 12 + 24
    // = 156, so in a widget 300 wide the row starts at 72.
    const double rowWidth = 3 * kColumnWidth + 2 * colonWidth + 4 * 6;

    std::array<double, 4> chipWidths{};
    // Starts with the three gaps of 6 between four chips; the loop adds the chips themselves.
    double chipsWidth = 3 * 6;
    for (int i = 0; i < 4; ++i) {
        // The extra 18 leaves 9 on either side of the centred text.
        chipWidths[i] = chipMetrics.horizontalAdvance(QString::number(CountdownEditor::presetMinutes[i]) +
                                                      QLatin1Char('m')) +
                        18;
        chipsWidth += chipWidths[i];
    }
    const double totalHeight = columnHeight + 10 + chipHeight;
    // Goes negative when the widget is shorter than the content, which then stays centred and is
    // cut equally at top and bottom.
    const double top = (height() - totalHeight) / 2;
    double x = (width() - rowWidth) / 2;
    for (int i = 0; i < 3; ++i) {
        double y = top;
        l.up[i] = QRectF(x, y, kColumnWidth, kStepHeight);
        y += kStepHeight + 1;
        l.values[i] = QRectF(x, y, kColumnWidth, valueHeight);
        y += valueHeight + 1;
        l.down[i] = QRectF(x, y, kColumnWidth, kStepHeight);
        y += kStepHeight + 1;
        l.units[i] = QRectF(x, y, kColumnWidth, unitMetrics.height());
        x += kColumnWidth + 6;
        // Only the first two columns are followed by a colon, so x moves by another colon and gap
        // just for those.
        if (i < 2) {
            // Lifted 6 pt above the row's centre line, toward the digits.
            l.colons[i] = QRectF(x, top + columnHeight / 2 - colonMetrics.height() / 2 - 6, colonWidth,
                                 colonMetrics.height());
            x += colonWidth + 6;
        }
    }
    x = (width() - chipsWidth) / 2;
    for (int i = 0; i < 4; ++i) {
        l.chips[i] = QRectF(x, top + columnHeight + 10, chipWidths[i], chipHeight);
        x += chipWidths[i] + 6;
    }
    return l;
}

QRectF TimerDisplay::stepButtonRect(Unit unit, bool up) const {
    const EditorLayout l = editorLayout();
    return up ? l.up[int(unit)] : l.down[int(unit)];
}

// The index runs from 0 to 3, in the order of CountdownEditor::presetMinutes.
QRectF TimerDisplay::presetChipRect(int index) const {
    return editorLayout().chips[index];
}

void TimerDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (manager_.countdownPhase()) {
    case Phase::idle:
        paintEditor(painter);
        break;
    case Phase::running:
    case Phase::paused:
        paintLive(painter);
        break;
    case Phase::finished:
        paintDone(painter);
        break;
    }
}

void TimerDisplay::paintEditor(QPainter& painter) {
    const EditorLayout l = editorLayout();
    const double stored = manager_.storedConfiguredDuration();
    const CountdownEditor::Fields f = CountdownEditor::fields(stored);
    const int values[3] = {f.hours, f.minutes, f.seconds};
    const char* units[3] = {"hr", "min", "sec"};
    for (int i = 0; i < 3; ++i) {
        // Half the icon's size is taken from the centre, so the 9 by 9 chevron sits in the middle
        // of its wider button.
        PanelSymbols::paint(painter, QStringLiteral("chevron.up"),
                            QRectF(l.up[i].center() - QPointF(4.5, 4.5), QSizeF(9, 9)),
                            TimersPalette::white(0.55));
        PanelSymbols::paint(painter, QStringLiteral("chevron.down"),
                            QRectF(l.down[i].center() - QPointF(4.5, 4.5), QSizeF(9, 9)),
                            TimersPalette::white(0.55));
        QPainterPath background;
        background.addRoundedRect(l.values[i], 7, 7);
        painter.fillPath(background, TimersPalette::white(0.07));
        painter.setFont(digitsFont(22));
        painter.setPen(Qt::white);
        // Pads to two digits, so 5 is drawn as 05.
        painter.drawText(l.values[i], Qt::AlignCenter,
                         QString::number(values[i]).rightJustified(2, QLatin1Char('0')));
        painter.setFont(panelFont(9, QFont::Medium));
        painter.setPen(TimersPalette::white(0.65));
        painter.drawText(l.units[i], Qt::AlignCenter, QString::fromLatin1(units[i]));
    }
    painter.setFont(digitsFont(20));
    painter.setPen(TimersPalette::white(0.6));
    for (const QRectF& colon : l.colons)
        painter.drawText(colon, Qt::AlignCenter, QStringLiteral(":"));
    painter.setFont(digitsFont(11));
    for (int i = 0; i < 4; ++i) {
        const int minutes = CountdownEditor::presetMinutes[i];
        // The highlight follows the stored duration, not the last chip clicked, so it also changes
        // when the fields are stepped.
        const bool selected = CountdownEditor::isPresetSelected(stored, minutes);
        QPainterPath capsule;
        capsule.addRoundedRect(l.chips[i], l.chips[i].height() / 2, l.chips[i].height() / 2);
        painter.fillPath(capsule, TimersPalette::white(selected ? 0.20 : 0.08));
        painter.setPen(selected ? QColor(Qt::white) : TimersPalette::white(0.65));
        painter.drawText(l.chips[i], Qt::AlignCenter, QString::number(minutes) + QLatin1Char('m'));
    }
}

void TimerDisplay::paintLive(QPainter& painter) {
    // One instant serves both the ring and the digits, so they cannot disagree within a frame.
    const double now = manager_.wallNow();
    const bool paused = manager_.countdownPhase() == Phase::paused;
    const TimersRing ring{fraction(now), TimersPalette::orange, paused};
    const QString time = TimersFormatting::countdown(manager_.countdownRemaining(now));
    const QString caption =
        paused ? QStringLiteral("Paused") : TimersFormatting::spoken(manager_.countdownTotal());
    ring.paint(painter, rect(), [&](QPainter& p, const QRectF& frame) {
        const QFont big = digitsFont(22);
        const QFont small = panelFont(9, QFont::Medium);
        const double bigHeight = QFontMetricsF(big).height();
        const double smallHeight = QFontMetricsF(small).height();
        // Centres the two lines as one block: heights of 28 and 12 with a gap of 1 make 41, so the
        // block starts 20.5 above the centre.
        const double top = frame.center().y() - (bigHeight + 1 + smallHeight) / 2;
        p.setFont(big);
        p.setPen(Qt::white);
        p.drawText(QRectF(frame.left(), top, frame.width(), bigHeight), Qt::AlignCenter, time);
        p.setFont(small);
        p.setPen(TimersPalette::white(0.65));
        // Keeps 8 clear on each side; a caption too long for the rest ends in an ellipsis.
        const QRectF captionBox(frame.left() + 8, top + bigHeight + 1, frame.width() - 16, smallHeight);
        p.drawText(captionBox, Qt::AlignCenter,
                   QFontMetricsF(small).elidedText(caption, Qt::ElideRight, captionBox.width()));
    });
}

void TimerDisplay::paintDone(QPainter& painter) {
    const TimersRing ring{1, TimersPalette::green, false};
    ring.paint(painter, rect(), [&](QPainter& p, const QRectF& frame) {
        const QFont label = panelFont(10, QFont::Medium);
        const double labelHeight = QFontMetricsF(label).height();
        // The block is the 24 high checkmark, a gap of 2 and the label, which is why the label
        // starts at top + 26.
        const double top = frame.center().y() - (24 + 2 + labelHeight) / 2;
        PanelSymbols::paint(p, QStringLiteral("checkmark"), QRectF(frame.center().x() - 12, top, 24, 24),
                            TimersPalette::green);
        p.setFont(label);
        p.setPen(TimersPalette::white(0.60));
        p.drawText(QRectF(frame.left(), top + 26, frame.width(), labelHeight), Qt::AlignCenter,
                   QStringLiteral("Done"));
    });
}

// Only a left click in the idle phase edits. In the other phases the ring covers the editor's
// places, and a click there must not change the duration; it goes to the base class instead.
void TimerDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || manager_.countdownPhase() != Phase::idle)
        return QWidget::mouseReleaseEvent(event);
    const QPointF at = event->position();
    const EditorLayout l = editorLayout();
    const double stored = manager_.storedConfiguredDuration();
    double (*const adjust[3])(double, int) = {CountdownEditor::adjustHours, CountdownEditor::adjustMinutes,
                                              CountdownEditor::adjustSeconds};
    for (int i = 0; i < 3; ++i) {
        // Each hit returns at once, so one click makes one write. The repaint follows from the
        // manager's changed signal, not from here.
        if (l.up[i].contains(at))
            return manager_.setStoredConfiguredDuration(adjust[i](stored, +1));
        if (l.down[i].contains(at))
            return manager_.setStoredConfiguredDuration(adjust[i](stored, -1));
    }
    for (int i = 0; i < 4; ++i)
        if (l.chips[i].contains(at))
            return manager_.setStoredConfiguredDuration(
                CountdownEditor::preset(CountdownEditor::presetMinutes[i]));
}

} // namespace kyrozand
