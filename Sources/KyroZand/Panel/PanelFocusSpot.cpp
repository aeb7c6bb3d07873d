/*
 * Gives a control that a view paints itself a place in the tab order and forwards steps to that
 * view through onStep. The arrow keys and the invokable step methods take the same path, so both
 * do nothing while the spot is disabled.
 */
#include "Panel/PanelFocusSpot.h"

#include <QKeyEvent>

namespace kyrozand {

PanelFocusSpot::PanelFocusSpot(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelFocusSpot::stepUp() {
    if (onStep && isEnabled())
        onStep(+1);
}

void PanelFocusSpot::stepDown() {
    if (onStep && isEnabled())
        onStep(-1);
}

void PanelFocusSpot::paintEvent(QPaintEvent*) {
    // The view under the spot draws the control.
}

void PanelFocusSpot::keyPressEvent(QKeyEvent* event) {
    // Other keys, and arrows without onStep, go to the base class, which handles Space as a press.
    if (onStep && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        event->key() == Qt::Key_Up ? stepUp() : stepDown();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace kyrozand
