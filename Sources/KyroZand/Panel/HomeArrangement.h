#pragma once

// Where the overview places the player card, the calendar and the shortcuts for the
// home-layout setting, as rectangles within the space the overview is given.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kyrozand {

enum class HomeLayout { mediaCalendar, mediaOnly, calendarOnly };
enum class HomeWidget { mediaPlayer, calendar, shortcuts };

// "calendarOnly" and "mediaOnly" exactly; anything else (absent, empty, other) is
// the two-column "mediaCalendar".
[[nodiscard]] HomeLayout homeLayout(const QString& text);

// One placed widget: its card, the card's corner radius, and the widget's own
// rectangle inside the card.
struct HomeSlot {
    HomeWidget widget = HomeWidget::mediaPlayer;
    QRectF card;
    double cardRadius = 0;
    QRectF content;
    double artworkSize = 0; // the player card only

    friend bool operator==(const HomeSlot&, const HomeSlot&) = default;
};

namespace HomeArrangement {

inline constexpr double columnSpacing = 14;
inline constexpr double stackSpacing = 10;
inline constexpr double calendarWidth = 252;
inline constexpr double shortcutsHeight = 110;

// The cards for a layout in a space of `size`, origin at its top left. Lengths that
// would turn negative in a small space are held at 0.
[[nodiscard]] QList<HomeSlot> slots(HomeLayout layout, QSizeF size);

} // namespace HomeArrangement

} // namespace kyrozand
