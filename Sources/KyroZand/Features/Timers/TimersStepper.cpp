/*
 * Edits one whole number that it does not own. The value is fetched through the read callback
 * whenever it is needed and changed only through the write callback, so no copy can go stale. A
 * press reads, clamps, writes and then calls sync, which rebuilds the text and enables the
 * buttons.
 */
#include "Features/Timers/TimersStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace kyrozand {

TimersStepper::TimersStepper(QString prefix, QString suffix, Range range, std::function<qint64()> read,
                             std::function<void(qint64)> write, QWidget* parent)
    : QWidget(parent), prefix_(std::move(prefix)), suffix_(std::move(suffix)), range_(range),
      read_(std::move(read)), write_(std::move(write)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_, 1);
    down_ = new QToolButton(this);
    down_->setText(QStringLiteral("−"));
    // Each pair says what it changes: "Decrease focus minutes", "Increase sessions before
    // long break".
    QString what = prefix_.trimmed();
    // "Focus: " with the suffix " min" ends up as "focus minutes".
    if (what.endsWith(QLatin1Char(':')))
        what.chop(1);
    // An empty text has no first character to change.
    if (!what.isEmpty())
        what[0] = what[0].toLower();
    if (suffix_.trimmed() == QLatin1String("min"))
        what += QStringLiteral(" minutes");
    down_->setAccessibleName(QStringLiteral("Decrease ") + what);
    up_ = new QToolButton(this);
    up_->setText(QStringLiteral("+"));
    up_->setAccessibleName(QStringLiteral("Increase ") + what);
    row->addWidget(down_);
    row->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, &TimersStepper::stepDown);
    connect(up_, &QToolButton::clicked, this, &TimersStepper::stepUp);
    sync();
}

void TimersStepper::sync() {
    const qint64 value = read_();
    label_->setText(prefix_ + QString::number(value) + suffix_);
    // A value above the range can still go down, and one below it can still go up.
    down_->setEnabled(value > range_.bottom);
    up_->setEnabled(value < range_.top);
}

void TimersStepper::stepUp() {
    const qint64 value = read_();
    if (value >= range_.top)
        return;
    // In a range of 5 to 90 with step 5, 88 goes to 90, not 93.
    write_(std::min(value + range_.step, range_.top));
    sync();
}

void TimersStepper::stepDown() {
    const qint64 value = read_();
    if (value <= range_.bottom)
        return;
    // In the same range, 7 goes to 5, not 2.
    write_(std::max(value - range_.step, range_.bottom));
    sync();
}

} // namespace kyrozand
