#pragma once

// A confirmation alert at least as wide as its title needs. The alert sizes itself to
// its text and buttons only, so the window manager had to cut a longer title in the
// middle ("Remove mod…s saved data?").

#include <QString>

class QMessageBox;

namespace kyrozand {

// Widens `alert` so that its window title shows whole in the title bar, beside the
// window manager's icon and buttons.
void keepTitleWhole(QMessageBox& alert);

// The width `keepTitleWhole` gives an alert for `title`.
[[nodiscard]] int titleBarWidth(const QString& title);

} // namespace kyrozand
