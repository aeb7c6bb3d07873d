#pragma once

// The texts of the to-do views: the widget's count summary, an archived to-do's
// completion time in relative words, and numbers drawn with digits of equal width.

#include <QString>

#include "zand/Json.h"

class QFont;
class QPainter;
class QPointF;

namespace kyrozand::TodoText {

// Empty for an empty list; else "N open", followed by " · M done" when M is at least 1.
[[nodiscard]] QString summary(int openCount, int doneCount, bool listEmpty);

// `date` relative to `now` in the long, named phrases of the user's LC_TIME locale:
// "now", "5 minutes ago", "yesterday", "last week". The largest unit that fits is used.
[[nodiscard]] QString relative(zand::Date date, zand::Date now);

// The width of `text` when every digit takes the width of the widest digit.
[[nodiscard]] double tabularWidth(const QString& text, const QFont& font);
// Draws `text` from `origin` (left end of the baseline), each digit centred in a cell
// of the widest digit's width, so changing numbers keep their width.
void drawTabular(QPainter& painter, const QString& text, const QPointF& origin);

} // namespace kyrozand::TodoText
