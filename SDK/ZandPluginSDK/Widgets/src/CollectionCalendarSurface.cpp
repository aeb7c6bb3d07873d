/*
 * Lays out and paints a month beside an agenda, with the month taking 49 percent of the width.
 * setCollection stores a copy of the collection, replaces the header buttons and agenda entries,
 * places them and asks for a repaint. The day cells are not widgets: painting, mouse hits and the
 * accessible cells all take their place from dayRect, so these three agree on where a day lies.
 * The vertical positions build on each other, from headerHeight through gridTop to dayRect, and a
 * change to one moves everything below it. Day taps, header buttons and agenda buttons all end in
 * the same callback.
 */
#include "CollectionCalendarSurface.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "CollectionActionButton.h"
#include "CollectionEmptyState.h"
#include "CollectionStyle.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace zand {

namespace style = collection_style;

namespace {

// Free space on each side of the divider between month and agenda.
constexpr int kGap = 16;
// Vertical space between the header, the weekday row, the grid and the hint; the agenda column
// uses it too.
constexpr int kColumnSpacing = 10;
// Space between neighbouring day cells, both across and down.
constexpr int kCellSpacing = 3;

// Secondary text takes the view's placeholder role, which the view keeps at the
// secondary tone of its text colour; other text follows the text colour itself.
QLabel* plainLabel(QWidget* parent, const QFont& font, QPalette::ColorRole role, bool wrap) {
    auto* label = new QLabel(parent);
    // Plain text keeps markup in a plugin's strings from being interpreted; it shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

// One agenda entry: category, title, subtitle and the item's action, with a blue bar
// along its leading edge. Not a button itself.
class AgendaEntry final : public QWidget {
public:
    // The left margin of 10 leaves room for the 3 point bar that paintEvent draws, so 7 points
    // stay free between bar and text.
    AgendaEntry(const PluginCollectionItem& item, const std::function<void(const PluginAction&)>& tapped,
                QWidget* parent)
        : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 0, 0, 0);
        column->setSpacing(5);
        auto* category = plainLabel(this, style::caption(this, QFont::DemiBold), QPalette::WindowText, true);
        // The label draws with its WindowText role, so changing that one role in a copy of its
        // palette colours the category and leaves its siblings alone.
        QPalette blue = category->palette();
        blue.setColor(QPalette::WindowText, style::blue());
        category->setPalette(blue);
        category->setText(style::text(item.category));
        auto* title = plainLabel(this, style::callout(this, QFont::Medium), QPalette::WindowText, true);
        title->setText(style::text(item.title));
        auto* subtitle = plainLabel(this, style::caption(this), QPalette::PlaceholderText, true);
        subtitle->setText(style::text(item.subtitle));
        column->addWidget(category);
        column->addWidget(title);
        column->addWidget(subtitle);
        if (item.action)
            column->addWidget(new CollectionActionButton(*item.action, false, tapped, this), 0,
                              Qt::AlignLeft);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, 0, 3, height()), 2, 2);
        p.fillPath(bar, style::blue());
    }
};

} // namespace

// The locale is kept by reference and has to outlive the surface. The weekday names are read from
// it once, here, and paintEvent expects at least seven of them. The agenda list starts with the
// empty state at index 0 and a stretch at the end; setCollection and rebuildAgenda rely on these
// two staying in place.
CollectionCalendarSurface::CollectionCalendarSurface(const CollectionLocale& locale,
                                                     std::function<void(const PluginAction&)> tapped,
                                                     QWidget* parent)
    : QWidget(parent), locale_(locale), tapped_(std::move(tapped)), agenda_(new QWidget(this)) {
    setObjectName(QStringLiteral("collectionCalendar"));
    weekdays_ = locale_.weekdaySymbols();
    auto* column = new QVBoxLayout(agenda_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kColumnSpacing);
    agendaTitle_ = plainLabel(agenda_, style::headline(this), QPalette::WindowText, false);
    agendaScroll_ = new QScrollArea(agenda_);
    agendaScroll_->setFrameShape(QFrame::NoFrame);
    agendaScroll_->setWidgetResizable(true);
    agendaScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    agendaEntries_ = new QWidget;
    agendaEntries_->setAutoFillBackground(false);
    agendaList_ = new QVBoxLayout(agendaEntries_);
    agendaList_->setContentsMargins(0, 0, 0, 0);
    agendaList_->setSpacing(12);
    agendaEmpty_ = new CollectionEmptyState(agendaEntries_);
    agendaList_->addWidget(agendaEmpty_);
    agendaList_->addStretch(1);
    agendaScroll_->setWidget(agendaEntries_);
    agendaScroll_->viewport()->setAutoFillBackground(false);
    subtitle_ = plainLabel(agenda_, style::caption2(this), QPalette::PlaceholderText, true);
    // Limits the wrapped subtitle to two lines: with a line spacing of 14 the label is at most 30
    // points high.
    subtitle_->setMaximumHeight(QFontMetrics(subtitle_->font()).lineSpacing() * 2 + 2);
    column->addWidget(agendaTitle_);
    column->addWidget(agendaScroll_, 1);
    column->addWidget(subtitle_);
}

void CollectionCalendarSurface::setCollection(const PluginCollection& collection,
                                              const CollectionViewState& state) {
    collection_ = collection;
    // The old buttons and entries go after the new ones are there, and later, not now: a
    // tapped button may be what led here, and the control that has the keyboard hands it
    // to its counterpart first.
    const std::vector<QWidget*> oldButtons = std::exchange(headerButtons_, {});
    QList<QWidget*> leaving(oldButtons.begin(), oldButtons.end());
    // Index 0 is the empty state and the last item is the stretch, so entries are taken from index
    // 1 until two items remain. With three entries the count goes 5, 4, 3, 2. Deleting the layout
    // item frees only the item; its widget lives on in the leaving list.
    while (agendaList_->count() > 2) {
        QLayoutItem* entry = agendaList_->takeAt(1);
        leaving.append(entry->widget());
        delete entry;
    }
    const KeyboardHandOver handOver(leaving);
    for (const auto& action : collection_.actions) {
        auto* button = new CollectionActionButton(action, action.symbol.has_value(), tapped_, this);
        // The buttons are in no layout, and a child added to a parent that is already visible
        // stays hidden until it is shown explicitly.
        button->show();
        headerButtons_.push_back(button);
    }
    agendaTitle_->setText(collection_.selectedDate
                              ? style::text(locale_.agendaTitle(*collection_.selectedDate))
                              : tr("Agenda"));
    subtitle_->setText(style::text(collection_.subtitle));
    rebuildAgenda(state);
    placeChildren();
    // Lists the new controls in the order used for the old ones: header buttons, then agenda
    // entries. The loop bounds skip the empty state and the stretch.
    QList<QWidget*> arriving(headerButtons_.begin(), headerButtons_.end());
    for (int i = 1; i < agendaList_->count() - 1; ++i)
        arriving.append(agendaList_->itemAt(i)->widget());
    handOver.handTo(arriving);
    // Hiding comes after the hand-over because Qt moves the focus away from a widget that is
    // hidden. It also takes the old controls off the screen until their deferred deletion.
    for (QWidget* old : std::as_const(leaving)) {
        old->hide();
        old->deleteLater();
    }
    // New buttons or a different number of days can change the size hints, so the parent layout is
    // told; the month is painted by hand and needs its own repaint.
    updateGeometry();
    update();
}

// Adds the entries of the agenda between the empty state and the stretch.
void CollectionCalendarSurface::rebuildAgenda(const CollectionViewState& state) {
    agendaEmpty_->setVisible(collection_.items.empty());
    agendaEmpty_->present(QStringLiteral("calendar"),
                          style::text(collection_rules::emptyMessage(collection_, state)));
    // Starts behind the empty state and moves on with each insertion, which keeps the items in the
    // collection's order and the stretch last.
    int place = 1;
    for (const auto& item : collection_.items)
        agendaList_->insertWidget(place++, new AgendaEntry(item, tapped_, agendaEntries_));
}

QString CollectionCalendarSurface::monthTitle() const {
    return collection_.selectedDate ? style::text(locale_.monthTitle(*collection_.selectedDate))
                                    : style::text(collection_.title);
}

QString CollectionCalendarSurface::agendaTitle() const {
    return agendaTitle_->text();
}

int CollectionCalendarSurface::monthWidth() const {
    return static_cast<int>(0.49 * width());
}

double CollectionCalendarSurface::cellHeight() const {
    return collection_rules::dayCellHeight(height());
}

// The taller of the title line and the tallest button. A high button therefore pushes down the
// weekday row, the grid and the areas that react to a click together.
int CollectionCalendarSurface::headerHeight() const {
    int h = QFontMetrics(style::headline(this)).height();
    for (QWidget* button : headerButtons_)
        h = std::max(h, button->sizeHint().height());
    return h;
}

// With a header of 24 and a weekday line of 15 the first row of cells starts at 24 + 10 + 15 + 10
// = 59.
int CollectionCalendarSurface::gridTop() const {
    return headerHeight() + kColumnSpacing + QFontMetrics(style::caption(this, QFont::DemiBold)).height() +
           kColumnSpacing;
}

// The row count rounds up: 31 days make 5 rows and are raised to 6, while 43 days make 7. The last
// row has no cell gap below it, so one is subtracted before the space and the line for the hint
// are added.
int CollectionCalendarSurface::monthHeight(double cell) const {
    const std::size_t days = collection_.days ? collection_.days->size() : 0;
    // A month spans up to six weeks; a shorter list still keeps the grid's place.
    const int rows = std::max(6, static_cast<int>((days + 6) / 7));
    return gridTop() + rows * (static_cast<int>(cell) + kCellSpacing) - kCellSpacing + kColumnSpacing +
           QFontMetrics(style::caption2(this)).height();
}

QSize CollectionCalendarSurface::minimumSizeHint() const {
    // Seven columns of at least ten points each, the gaps and divider, and an agenda
    // column as wide as the month's narrowest.
    const int month = 7 * 10 + 6 * kCellSpacing;
    const int agenda = std::max(month, agenda_->minimumSizeHint().width());
    // The month's 70 + 18 = 88 points, 33 for gaps and divider and at least 88 for the agenda make
    // 209 or more. At 209 the month's share is 102 points, which still holds its 88.
    return {month + 2 * kGap + 1 + agenda,
            std::max(monthHeight(collection_rules::dayCellHeight(0)), agenda_->minimumSizeHint().height())};
}

QSize CollectionCalendarSurface::sizeHint() const {
    // Cells of 35 points, as on a surface 300 points high.
    return {560, std::max(minimumSizeHint().height(), monthHeight(collection_rules::dayCellHeight(300)))};
}

// Cells fill row by row, seven to a row. On a surface 560 wide the month has 274 points, so a
// column is (274 - 18) / 7 = 36 wide, and index 9 falls in row 1, column 2, at x = 2 * 39 = 78.
// The points lost to rounding stay free at the right edge.
QRect CollectionCalendarSurface::dayRect(std::size_t index) const {
    const int columnWidth = (monthWidth() - 6 * kCellSpacing) / 7;
    const int cell = static_cast<int>(cellHeight());
    const int row = static_cast<int>(index / 7);
    const int column = static_cast<int>(index % 7);
    return QRect(column * (columnWidth + kCellSpacing), gridTop() + row * (cell + kCellSpacing), columnWidth,
                 cell);
}

// Header buttons are set from the month's right edge leftwards, last one first, so they read in
// the collection's order with 6 points between them. At a width of 560 the agenda starts at 274 +
// 33 = 307 and gets the remaining 253; on a very narrow surface its width stops at 0.
void CollectionCalendarSurface::placeChildren() {
    int right = monthWidth();
    const int header = headerHeight();
    for (auto it = headerButtons_.rbegin(); it != headerButtons_.rend(); ++it) {
        const QSize size = (*it)->sizeHint();
        right -= size.width();
        (*it)->setGeometry(right, (header - size.height()) / 2, size.width(), size.height());
        right -= 6;
    }
    const int agendaLeft = monthWidth() + kGap + 1 + kGap;
    agenda_->setGeometry(agendaLeft, 0, std::max(0, width() - agendaLeft), height());
}

void CollectionCalendarSurface::resizeEvent(QResizeEvent*) {
    placeChildren();
}

void CollectionCalendarSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int width = monthWidth();
    const int header = headerHeight();
    // The title may use the space up to the leftmost button, less 8 points. This reads the
    // buttons' actual positions, so placeChildren has to have run before.
    int buttonsLeft = width;
    for (QWidget* button : headerButtons_)
        buttonsLeft = std::min(buttonsLeft, button->x());
    const QFont headline = style::headline(this);
    p.setFont(headline);
    p.setPen(style::primary(this));
    p.drawText(QRect(0, 0, buttonsLeft - 8, header), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(headline).elidedText(monthTitle(), Qt::ElideRight, buttonsLeft - 8));

    const QFont weekdayFont = style::caption(this, QFont::DemiBold);
    const int weekdayTop = header + kColumnSpacing;
    const int weekdayHeight = QFontMetrics(weekdayFont).height();
    p.setFont(weekdayFont);
    p.setPen(style::secondary(this));
    for (int i = 0; i < 7; ++i)
        p.drawText(QRect(i * width / 7, weekdayTop, width / 7, weekdayHeight), Qt::AlignCenter,
                   style::text(weekdays_[static_cast<std::size_t>(i)]));

    const QFont digitFont = style::callout(this);
    QFont boldDigits = digitFont;
    boldDigits.setBold(true);
    const int digitHeight = QFontMetrics(digitFont).height();
    // The conditional yields a copy that the reference keeps alive for the rest of the function; a
    // collection without days paints as an empty list.
    const auto& days = collection_.days ? *collection_.days : std::vector<PluginCalendarDay>{};
    for (std::size_t i = 0; i < days.size(); ++i) {
        const auto& day = days[i];
        const auto cell = collection_rules::dayCell(collection_, day, locale_);
        const QRect box = dayRect(i);
        // Saving and restoring per cell keeps the reduced opacity of a disabled day from carrying
        // over to the days after it.
        p.save();
        if (!day.action.enabled)
            p.setOpacity(0.4);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(box), 7, 7);
        if (cell.selected)
            p.fillPath(shape, style::accent(this));
        else if (cell.inMonth)
            p.fillPath(shape, style::white(0.035));
        const QColor foreground = cell.selected
                                      ? QColor(Qt::white)
                                      : (cell.inMonth ? style::primary(this) : style::secondary(this));
        // Digits, a gap of 4 and a dot of 4 are centred as one block. The room for the dot is kept
        // on every day, so the numbers in a row line up whether or not one of them is today.
        const int block = digitHeight + 4 + 4;
        const int top = box.center().y() - block / 2;
        p.setFont(cell.selected || cell.today ? boldDigits : digitFont);
        p.setPen(foreground);
        p.drawText(QRect(box.left(), top, box.width(), digitHeight), Qt::AlignCenter,
                   QString::number(locale_.dayOfMonth(day.date)));
        if (cell.today) {
            p.setPen(Qt::NoPen);
            p.setBrush(cell.selected ? QColor(Qt::white) : style::accent(this));
            p.drawEllipse(QRectF(box.center().x() - 2, top + digitHeight + 4, 4, 4));
        }
        p.restore();
    }

    // Uses the real number of rows, not the minimum of six that monthHeight reserves: with 35 days
    // the hint sits right under the fifth row.
    const int rows = static_cast<int>((days.size() + 6) / 7);
    const int hintTop =
        gridTop() + rows * (static_cast<int>(cellHeight()) + kCellSpacing) + kColumnSpacing - kCellSpacing;
    const QFont hint = style::caption2(this);
    p.setFont(hint);
    p.setPen(style::secondary(this));
    p.drawText(QRect(0, hintTop, width, QFontMetrics(hint).height()), Qt::AlignCenter,
               tr("Select a day to load its agenda"));

    QColor divider = style::primary(this);
    divider.setAlphaF(0.15f);
    p.fillRect(QRect(width + kGap, 0, 1, height()), divider);
}

int CollectionCalendarSurface::accessibleCellCount() const {
    return collection_.days ? static_cast<int>(collection_.days->size()) : 0;
}

// This and the other per-cell methods need an index below accessibleCellCount. Without days that
// count is 0, so no index is valid and the optional must not be read.
QString CollectionCalendarSurface::accessibleCellName(int index) const {
    return style::text(locale_.completeDate(collection_.days->at(static_cast<std::size_t>(index)).date));
}

bool CollectionCalendarSurface::accessibleCellSelected(int index) const {
    return collection_rules::dayCell(collection_, collection_.days->at(static_cast<std::size_t>(index)),
                                     locale_)
        .selected;
}

bool CollectionCalendarSurface::accessibleCellEnabled(int index) const {
    return collection_.days->at(static_cast<std::size_t>(index)).action.enabled;
}

void CollectionCalendarSurface::accessibleCellPress(int index) {
    // Works on a copy, because the callback may lead to setCollection, which replaces the stored
    // days.
    const PluginAction action = collection_.days->at(static_cast<std::size_t>(index)).action;
    if (action.enabled && tapped_)
        tapped_(action);
}

void CollectionCalendarSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !collection_.days)
        return;
    const auto& days = *collection_.days;
    // A release in the gap between two cells matches no day and does nothing, and neither does one
    // on a disabled day.
    for (std::size_t i = 0; i < days.size(); ++i)
        if (dayRect(i).contains(event->position().toPoint())) {
            if (days[i].action.enabled && tapped_)
                tapped_(days[i].action);
            return;
        }
}

} // namespace zand
