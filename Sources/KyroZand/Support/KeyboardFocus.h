#pragma once

// The keyboard's way through every KyroZand window: one focus ring, drawn by `ZandStyle`,
// that follows the focused control wherever it moves, and Tab and Shift+Tab that go
// through the controls in the order they are seen (top to bottom, and left to right
// within a row, container by container), however and whenever the views were built.

#include <QList>

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace kyrozand::KeyboardFocus {

// Starts the ring and the visual Tab order for the whole application. Idempotent.
void install();

// The controls of `window` that Tab visits, in visual order.
[[nodiscard]] QList<QWidget*> visualOrder(QWidget* window);

// Makes `window`'s Tab chain follow `visualOrder(window)`. Tab does this by itself once
// `install()` ran; a test may call it to read the chain.
void applyVisualOrder(QWidget* window);

// The control the ring is drawn around now, if any.
[[nodiscard]] QWidget* ringTarget();

// Makes `selected` the current index of `view` while the view has the keyboard, and no
// index current otherwise: screen readers take an item view's current index for the
// focused control, so a list that kept one read as focused beside the control that had
// the keys. Called as the view gains and loses the keyboard and as its selection moves.
void followSelection(QAbstractItemView& view, const QModelIndex& selected);

} // namespace kyrozand::KeyboardFocus
