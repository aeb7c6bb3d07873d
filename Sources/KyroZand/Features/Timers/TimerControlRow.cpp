/*
 * Lays out a timer's round buttons and keeps them in step with the manager. A table function given
 * at construction maps the manager's state to a Row; refresh() stores that row and copies titles,
 * tints and enabled flags to the buttons. A click looks up its action in the stored row, so what a
 * button does always matches what it last showed.
 */
#include "Features/Timers/TimerControlRow.h"

#include <QHBoxLayout>

#include "Features/Timers/TimersCircleButton.h"

namespace kyrozand {

using namespace TimerButtonTables;

// The caller gets a plain pointer; a parent, if given, owns the row and deletes it.
TimerControlRow* TimerControlRow::countdown(TimerManager& manager, QWidget* parent) {
    return new TimerControlRow(
        manager,
        [](const TimerManager& m) {
            return TimerButtonTables::countdown(m.countdownPhase(), m.storedConfiguredDuration());
        },
        54, 34, false, parent);
}

TimerControlRow* TimerControlRow::stopwatch(TimerManager& manager, QWidget* parent) {
    return new TimerControlRow(
        manager,
        [](const TimerManager& m) {
            return TimerButtonTables::stopwatch(m.stopwatchRunning(), m.stopwatchElapsed());
        },
        54, 34, false, parent);
}

// Smaller buttons and padding than the other two rows, with the middle button switched on.
TimerControlRow* TimerControlRow::pomodoro(TimerManager& manager, QWidget* parent) {
    return new TimerControlRow(
        manager,
        [](const TimerManager& m) {
            return TimerButtonTables::pomodoro(m.pomodoroPhase(), m.pomodoroPaused());
        },
        48, 24, true, parent);
}

TimerControlRow::TimerControlRow(TimerManager& manager, Table table, double buttonSize, double sidePadding,
                                 bool middle, QWidget* parent)
    : QWidget(parent), manager_(manager), table_(std::move(table)) {
    // The margin gives back the room the hint adds: 34 - 54 * 0.025 - 1 = 31.65, cut to 31, and
    // for the pomodoro 24 - 1.2 - 1 = 21.8, cut to 21.
    auto* layout = new QHBoxLayout(this);
    // The buttons' own hint keeps room for their growth under the pointer.
    layout->setContentsMargins(static_cast<int>(sidePadding - buttonSize * 0.025 - 1), 0,
                               static_cast<int>(sidePadding - buttonSize * 0.025 - 1), 0);
    // Binds a button to a slot of the row by member pointer, not to an action, so one connection
    // serves every state. The action is passed by value, so a refresh set off by the manager call
    // may replace the stored row.
    const auto make = [&](Button Row::*which) {
        auto* button = new TimersCircleButton(buttonSize, this);
        connect(button, &QAbstractButton::clicked, this,
                [this, which] { perform((row_.*which).action, manager_); });
        return button;
    };
    left_ = make(&Row::left);
    layout->addWidget(left_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (middle) {
        middle_ = make(&Row::middle);
        layout->addWidget(middle_, 0, Qt::AlignVCenter);
        layout->addStretch(1);
    }
    right_ = make(&Row::right);
    layout->addWidget(right_, 0, Qt::AlignVCenter);
    connect(&manager_, &TimerManager::changed, this, &TimerControlRow::refresh);
    // Buttons are created blank, so the first refresh has to come after all of them exist.
    refresh();
}

void TimerControlRow::refresh() {
    row_ = table_(manager_);
    const auto apply = [](TimersCircleButton* button, const Button& wanted) {
        // A row built without a middle button has none to update.
        if (button == nullptr)
            return;
        button->setText(wanted.title);
        button->setTint(wanted.tint);
        button->setEnabled(wanted.enabled);
    };
    apply(left_, row_.left);
    apply(middle_, row_.middle);
    apply(right_, row_.right);
}

} // namespace kyrozand
