/*
 * Turns the home-layout setting into a layout and that layout into rectangles for the overview's
 * cards. It keeps no state: the same layout and size give the same slots, so a caller can compute
 * them anew at every resize.
 */
#include "Panel/HomeArrangement.h"

#include <algorithm>

namespace kyrozand {

HomeLayout homeLayout(const QString& text) {
    if (text == QLatin1String("calendarOnly"))
        return HomeLayout::calendarOnly;
    if (text == QLatin1String("mediaOnly"))
        return HomeLayout::mediaOnly;
    return HomeLayout::mediaCalendar;
}

namespace HomeArrangement {

namespace {

// Only the size is held at 0; the origin moves by the full inset even when the rectangle is too
// small for it.
QRectF inset(const QRectF& r, double by) {
    const double w = std::max(0.0, r.width() - 2 * by);
    const double h = std::max(0.0, r.height() - 2 * by);
    return QRectF(r.x() + by, r.y() + by, w, h);
}

} // namespace

QList<HomeSlot> slots(HomeLayout layout, QSizeF size) {
    const double width = std::max(0.0, size.width());
    const double height = std::max(0.0, size.height());
    const QRectF all(0, 0, width, height);
    switch (layout) {
    case HomeLayout::calendarOnly:
        return {HomeSlot{HomeWidget::calendar, all, 14, inset(all, 12), 0}};
    case HomeLayout::mediaOnly:
        return {HomeSlot{HomeWidget::mediaPlayer, all, 18, all, 142}};
    case HomeLayout::mediaCalendar:
        break;
    }

    // The calendar keeps its width (plus its inset) on the right; the left column takes
    // the rest, its player card growing over what the shortcuts leave.
    const double calendarCardWidth = std::min(width, calendarWidth + 2 * 10);
    // In a space of 800 by 300 the calendar card is 252 + 20 = 272 wide and starts at x 528, which
    // leaves 800 - 272 - 14 = 514 for the left column.
    const QRectF calendarCard(width - calendarCardWidth, 0, calendarCardWidth, height);
    const double leftWidth = std::max(0.0, width - calendarCardWidth - columnSpacing);
    const double shortcutsCardHeight = std::min(height, shortcutsHeight);
    // The shortcuts take their height first: of 300 they get 110, the player 300 - 110 - 10 = 180.
    // At a height of 100 the shortcuts fill it all and the player's card stays in the list with
    // height 0.
    const double playerHeight = std::max(0.0, height - shortcutsCardHeight - stackSpacing);
    const QRectF playerCard(0, 0, leftWidth, playerHeight);
    const QRectF shortcutsCard(0, height - shortcutsCardHeight, leftWidth, shortcutsCardHeight);
    return {
        HomeSlot{HomeWidget::mediaPlayer, playerCard, 18, playerCard, 110},
        HomeSlot{HomeWidget::shortcuts, shortcutsCard, 14, inset(shortcutsCard, 10), 0},
        HomeSlot{HomeWidget::calendar, calendarCard, 14, inset(calendarCard, 10), 0},
    };
}

} // namespace HomeArrangement

} // namespace kyrozand
