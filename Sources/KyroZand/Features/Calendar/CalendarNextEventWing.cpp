/*
 * Shows the next timed event of today beside the notch for as long as it is due. The manager's two
 * signals lead to reconsider(), which reads the agenda, picks a row through choose() and isDue(),
 * and stores it with the time it was judged at. Measuring and painting work from that stored pair
 * and not from the clock, so they agree between two signals. The constructor registers the wing
 * with the manager and the destructor takes it off again.
 */
#include "Features/Calendar/CalendarNextEventWing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Support/ColorText.h"
#include "Support/LocaleDates.h"

namespace kyrozand {

namespace {

constexpr double kInset = 4;
constexpr double kSpacing = 5;
constexpr double kBarWidth = 3;
constexpr double kBarHeight = 13;

QFont timeFont() {
    QFont font = panelFont(10.5, QFont::DemiBold);
    // Digits of equal width, so the minutes do not shift the title.
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QFont titleFont() {
    return panelFont(10.5);
}

} // namespace

CalendarNextEventWing::CalendarNextEventWing(CalendarManager& manager, double titleMaxWidth, QWidget* parent)
    : QWidget(parent), manager_(manager), titleMaxWidth_(titleMaxWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(&manager_, &CalendarManager::changed, this, &CalendarNextEventWing::reconsider);
    connect(&manager_, &CalendarManager::minuteTicked, this, &CalendarNextEventWing::reconsider);
    // Must stay paired with the wingGone() of the destructor, since the manager runs its minute
    // tick for as long as it counts a wing.
    manager_.wingAppeared();
    reconsider();
}

CalendarNextEventWing::~CalendarNextEventWing() {
    // The manager hears that one wing fewer waits for the next event on its own next
    // turn, never while the closed panel around this wing is taken apart.
    QMetaObject::invokeMethod(
        &manager_, [manager = &manager_] { manager->wingGone(); }, Qt::QueuedConnection);
}

// Takes the rows in the order given. A row that ends exactly at `now` counts as over.
std::optional<AgendaEntry> CalendarNextEventWing::choose(const std::vector<AgendaEntry>& agenda,
                                                         zand::Date now) {
    for (const AgendaEntry& row : agenda) {
        if (!row.isAllDay && row.end > now)
            return row;
    }
    return std::nullopt;
}

// The difference is negative once the row has begun, so a running event passes. For a start at
// 10:00, 9:15 gives 2700 and is still too early, while 9:16 gives 2640 and is due.
bool CalendarNextEventWing::isDue(const AgendaEntry& row, zand::Date now) {
    return row.start.secondsSinceReference - now.secondsSinceReference < kLeadSeconds;
}

void CalendarNextEventWing::reconsider() {
    now_ = manager_.now();
    std::optional<AgendaEntry> row = choose(manager_.agenda(now_), now_);
    if (row && !isDue(*row, now_))
        row.reset();
    // Must be worked out before `row` is moved into `row_`. The first test also guards the second:
    // when it finds no difference and `row` is set, `row_` holds a value too.
    const bool sizeChanged = row.has_value() != row_.has_value() ||
                             (row && (row->title != row_->title || row->start != row_->start));
    row_ = std::move(row);
    setVisible(row_.has_value());
    if (sizeChanged)
        updateGeometry();
    // Repaints even when the size stays, because the colour or the time text may have changed.
    QWidget::update();
}

QString CalendarNextEventWing::timeText() const {
    if (!row_)
        return {};
    if (!(row_->start > now_))
        return QStringLiteral("Now");
    const QDateTime start = CalendarDays::toDateTime(row_->start, manager_.zone());
    return LocaleDates::time(start.time());
}

double CalendarNextEventWing::titleWidth() const {
    if (!row_)
        return 0;
    return std::min(titleMaxWidth_, QFontMetricsF(titleFont()).horizontalAdvance(row_->title));
}

QSize CalendarNextEventWing::sizeHint() const {
    if (!row_)
        return {0, 0};
    const double timeWidth = QFontMetricsF(timeFont()).horizontalAdvance(timeText());
    // paintEvent() steps through the same widths in the same order, so the two must change
    // together. A time of 30 and a title of 80 give 4 + 3 + 5 + 30 + 5 + 80 + 4 = 131.
    const double width = kInset + kBarWidth + kSpacing + timeWidth + kSpacing + titleWidth() + kInset;
    return {int(std::ceil(width)), int(std::ceil(QFontMetricsF(timeFont()).height()))};
}

void CalendarNextEventWing::paintEvent(QPaintEvent*) {
    if (!row_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    double x = kInset;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, middle - kBarHeight / 2, kBarWidth, kBarHeight), kBarWidth / 2,
                       kBarWidth / 2);
    p.fillPath(bar, colorFromHex(row_->colorHex));
    x += kBarWidth + kSpacing;

    const QString time = timeText();
    const QFont tf = timeFont();
    const QFontMetricsF timeMetrics(tf);
    p.setFont(tf);
    p.setPen(PanelForeground::at(*this, 0.85));
    const double timeWidth = timeMetrics.horizontalAdvance(time);
    p.drawText(QRectF(x, 0, timeWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, time);
    x += timeWidth + kSpacing;

    const QFont nf = titleFont();
    p.setFont(nf);
    p.setPen(PanelForeground::at(*this, 0.55));
    const double width = titleWidth();
    // The extra half pixel keeps rounding from shortening a title that just fits.
    const QString title = QFontMetricsF(nf).elidedText(row_->title, Qt::ElideRight, width + 0.5);
    p.drawText(QRectF(x, 0, width + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               title);
}

} // namespace kyrozand
