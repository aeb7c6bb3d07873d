/*
 * Lays out and paints items as rows or tiles inside one widget and reports clicks by item id.
 * setItems stores the content and has relayout rebuild rects_, one rectangle per item; painting,
 * hit testing and the accessibility calls then use the same index into items_ and rects_. The
 * heights from rowHeight and tileHeight repeat the paddings and gaps of the paint methods, so a
 * change on one side needs the same on the other. A tap leaves selection_ alone until setItems
 * brings a new one.
 */
#include "CollectionItemList.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "CollectionStyle.h"
#include "zand/widgets/Symbols.h"

namespace zand {

namespace style = collection_style;
using Layout = PluginCollection::Layout;

namespace {

constexpr int kTileMinimumWidth = 135;
constexpr int kTileColumnSpacing = 8;
constexpr int kTileRowSpacing = 10;
constexpr int kGridPadding = 3;

void drawLine(QPainter& p, const QFont& font, const QColor& color, const QRect& box, const QString& text,
              Qt::Alignment alignment = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// Up to `lines` lines of wrapped text, the last one elided.
void drawWrapped(QPainter& p, const QFont& font, const QColor& color, const QRect& box, const QString& text,
                 int lines, Qt::Alignment alignment = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(color);
    const QFontMetrics metrics(font);
    QString rest = text;
    int y = box.top();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        QString piece = rest;
        // The last allowed line skips the cut and takes all the rest, which elidedText then
        // shortens. Earlier lines lose characters from the end until they fit; stopping at one
        // character keeps the loop moving even in a box too narrow for it.
        if (line + 1 < lines && metrics.horizontalAdvance(rest) > box.width()) {
            int cut = rest.size();
            while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > box.width())
                --cut;
            // Moves the cut back to just after the last space, if there is one: when "Quarterly
            // rep" fits out of "Quarterly report", the space at 9 gives a cut of 10, so "report"
            // starts the next line whole.
            const int space = rest.left(cut).lastIndexOf(QLatin1Char(' '));
            if (space > 0)
                cut = space + 1;
            piece = rest.left(cut);
        }
        rest = rest.mid(piece.size());
        p.drawText(QRect(box.left(), y, box.width(), metrics.height()),
                   static_cast<int>(alignment | Qt::TextSingleLine),
                   metrics.elidedText(piece.trimmed(), Qt::ElideRight, box.width()));
        y += metrics.height();
    }
}

// Counts lines from the height of the wrapped bounding box, kept between 1 and `most`: 48 pixels
// at a font height of 16 is 3 lines, returned as 2 when `most` is 2. Empty text still counts as
// one line, and a zero or negative width is measured as 1.
int wrappedLineCount(const QFont& font, const QString& text, int width, int most) {
    const QFontMetrics metrics(font);
    const QRect bound = metrics.boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::TextWordWrap, text);
    return std::clamp(bound.height() / std::max(1, metrics.height()), 1, most);
}

} // namespace

// Keeps a reference to the locale, which therefore has to outlive the list.
CollectionItemList::CollectionItemList(const CollectionLocale& locale, QWidget* parent)
    : QWidget(parent), locale_(locale) {
    setObjectName(QStringLiteral("collectionItems"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The items are borrowed pointers: they must stay valid until the next setItems, since painting,
// layout and taps read through them.
void CollectionItemList::setItems(Layout layout, std::vector<const PluginCollectionItem*> items, bool grid,
                                  std::optional<std::string> selection) {
    layout_ = layout;
    items_ = std::move(items);
    grid_ = grid && layout == Layout::files;
    selection_ = std::move(selection);
    // Needs the fields above in place, as the row heights depend on layout_ and items_. The update
    // is separate because new items of the same total height change no geometry but still need
    // painting.
    relayout();
    update();
}

QSize CollectionItemList::sizeHint() const {
    return QSize(300, contentHeight_);
}

void CollectionItemList::resizeEvent(QResizeEvent*) {
    relayout();
}

int CollectionItemList::taskTitleHeight(const PluginCollectionItem& item, int width) const {
    const QFont font = style::callout(this, QFont::Medium);
    return QFontMetrics(font).height() * wrappedLineCount(font, style::text(item.title), width, 2);
}

int CollectionItemList::rowHeight(const PluginCollectionItem& item) const {
    const int callout = QFontMetrics(style::callout(this)).height();
    const int caption = QFontMetrics(style::caption(this)).height();
    switch (layout_) {
    case Layout::inbox:
        // 26 is the 13-pixel padding above and below in paintInboxRow. With a callout height of 16
        // and a caption height of 14, a row is 42 pixels, or 60 with a detail line.
        return 26 + callout + (item.detail.empty() ? 0 : 4 + caption);
    case Layout::tasks: {
        // Sets aside a fixed 182 pixels beside the title, so a 400-pixel row measures it against
        // 218.
        const int textWidth = width() - 24 - 24 - 24 - 110;
        const int text = taskTitleHeight(item, textWidth) + (item.subtitle.empty() ? 0 : 4 + caption);
        return 24 + std::max({QFontMetrics(style::title3(this)).height(), text, caption + 8});
    }
    default:
        return 24 + std::max(QFontMetrics(style::title3(this)).height(), callout);
    }
}

// Stacks the parts of paintTile from top to bottom: padding, symbol area, gap, title, gap,
// category line, padding. With a caption2 height of 13 that is 121 + 13 = 134.
int CollectionItemList::tileHeight() const {
    return 12 + 45 + 9 + 34 + 9 + QFontMetrics(style::caption2(this)).height() + 12;
}

void CollectionItemList::relayout() {
    rects_.clear();
    int y = 0;
    if (grid_) {
        const int available = width() - 2 * kGridPadding;
        // n columns need n tiles and n - 1 gaps, so one extra gap in the dividend makes the
        // division exact. A width of 300 leaves 294 after padding: 302 / 143 gives 2 columns, each
        // (294 - 8) / 2 = 143 wide. A very narrow widget still gets one column.
        const int columns =
            std::max(1, (available + kTileColumnSpacing) / (kTileMinimumWidth + kTileColumnSpacing));
        const int tileWidth = (available - (columns - 1) * kTileColumnSpacing) / columns;
        const int tile = tileHeight();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const int column = static_cast<int>(i) % columns;
            const int row = static_cast<int>(i) / columns;
            rects_.emplace_back(kGridPadding + column * (tileWidth + kTileColumnSpacing),
                                kGridPadding + row * (tile + kTileRowSpacing), tileWidth, tile);
        }
        // QRect::bottom() is the last pixel inside the rectangle, hence the + 1: one row of
        // 134-pixel tiles starts at 3, has its bottom at 136 and makes the content 140 high.
        y = rects_.empty() ? 0 : rects_.back().bottom() + 1 + kGridPadding;
    } else {
        for (const auto* item : items_) {
            const int h = rowHeight(*item);
            rects_.emplace_back(0, y, width(), h);
            y += h + 1; // the divider under every row
        }
    }
    // The layout is told just when the height changes: resizeEvent calls relayout too, and
    // unconditional geometry requests could bring on further resizes.
    if (y != contentHeight_) {
        contentHeight_ = y;
        setMinimumHeight(y);
        updateGeometry();
    }
}

QRect CollectionItemList::accessibleCellRect(int index) const {
    return rects_.at(static_cast<std::size_t>(index));
}

QString CollectionItemList::accessibleCellName(int index) const {
    const auto& item = *items_.at(static_cast<std::size_t>(index));
    return style::text(item.title) + QStringLiteral(", ") + style::text(item.subtitle);
}

bool CollectionItemList::accessibleCellSelected(int index) const {
    return selection_ && *selection_ == items_.at(static_cast<std::size_t>(index))->id;
}

void CollectionItemList::accessibleCellPress(int index) {
    // A copy, so the id stays valid if the callback replaces or frees the items.
    const std::string id = items_.at(static_cast<std::size_t>(index))->id;
    if (tapped)
        tapped(id);
}

void CollectionItemList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (std::size_t i = 0; i < rects_.size(); ++i)
        if (rects_[i].contains(event->position().toPoint())) {
            const std::string id = items_[i]->id;
            if (tapped)
                tapped(id);
            // Stops right after the callback, which may have called setItems and rebuilt the
            // vectors this loop walks.
            return;
        }
}

void CollectionItemList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor divider = style::primary(this);
    divider.setAlphaF(0.35f * 0.25f);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QRect& r = rects_[i];
        // One pixel more at the bottom covers the divider, so a repaint of that strip alone is not
        // skipped.
        if (!r.adjusted(0, 0, 0, 1).intersects(event->rect()))
            continue;
        const auto& item = *items_[i];
        const bool selected = selection_ && *selection_ == item.id;
        if (grid_) {
            paintTile(p, item, r, selected);
            continue;
        }
        if (selected) {
            QColor fill = style::accent(this);
            fill.setAlphaF(0.15f);
            p.fillRect(r, fill);
        }
        switch (layout_) {
        case Layout::inbox:
            paintInboxRow(p, item, r);
            break;
        case Layout::tasks:
            paintTaskRow(p, item, r);
            break;
        default:
            paintFileRow(p, item, r);
            break;
        }
        // Lies in the pixel relayout leaves between rows: a 42-pixel row at 0 ends at 41, its
        // divider is at 42 and the next row starts at 43.
        p.fillRect(QRect(r.left(), r.bottom() + 1, r.width(), 1), divider);
    }
}

void CollectionItemList::paintInboxRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const {
    const QRect inner = r.adjusted(10, 13, -10, -13);
    const QFont::Weight weight = item.unread ? QFont::DemiBold : QFont::Normal;
    const int middle = inner.center().y();
    if (item.unread) {
        p.setPen(Qt::NoPen);
        p.setBrush(style::blue());
        p.drawEllipse(QRectF(inner.left(), middle - 3, 6, 6));
    }
    // The dot's room is kept for read items too, so the columns line up from row to row.
    int x = inner.left() + 6 + 10;
    drawLine(p, style::callout(this, weight), style::primary(this),
             QRect(x, inner.top(), 150, inner.height()), style::text(item.subtitle));
    x += 150 + 10;
    const QString date = style::text(locale_.dateLabel(item.date));
    const QFont caption = style::caption(this);
    const int dateWidth = QFontMetrics(caption).horizontalAdvance(date) + 2;
    drawLine(p, caption, item.date ? style::secondary(this) : style::tertiary(this),
             QRect(inner.right() - dateWidth + 1, inner.top(), dateWidth, inner.height()), date,
             Qt::AlignRight);
    // What remains between the 150-pixel subtitle column and the date. In a 400-pixel row with a
    // 60-pixel date: 389 - 60 - 10 - 186 = 133.
    const int textWidth = inner.right() - dateWidth - 10 - x;
    const int callout = QFontMetrics(style::callout(this)).height();
    drawLine(p, style::callout(this, weight), style::primary(this), QRect(x, inner.top(), textWidth, callout),
             style::text(item.title));
    if (!item.detail.empty())
        drawLine(p, caption, style::secondary(this),
                 QRect(x, inner.top() + callout + 4, textWidth, QFontMetrics(caption).height()),
                 style::text(item.detail));
}

void CollectionItemList::paintTaskRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const {
    const QRect inner = r.adjusted(12, 12, -12, -12);
    const int mark = QFontMetrics(style::title3(this)).height();
    symbols::paint(p, item.completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   QRectF(inner.left(), inner.center().y() - mark / 2.0, mark, mark),
                   item.completed ? style::green() : style::secondary(this));
    const QFont caption = style::caption(this);
    const int captionHeight = QFontMetrics(caption).height();
    // The due date: a capsule, or "No due date" without one.
    QString due = item.date ? style::text(locale_.abbreviatedDate(*item.date)) : tr("No due date");
    // A dated label gets 16 more pixels, about 8 at either side once centred in the capsule; 60
    // pixels of text give 78, or 62 without a date.
    const int dueWidth = QFontMetrics(caption).horizontalAdvance(due) + (item.date ? 16 : 0) + 2;
    const QRect dueBox(inner.right() - dueWidth + 1, inner.center().y() - (captionHeight + 8) / 2, dueWidth,
                       captionHeight + 8);
    if (item.date) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(dueBox), dueBox.height() / 2.0, dueBox.height() / 2.0);
        p.fillPath(capsule, style::white(0.05));
        const bool past = collection_rules::dueDateIsPast(*item.date, locale_);
        drawLine(p, caption, past ? style::orange() : style::secondary(this), dueBox, due, Qt::AlignHCenter);
    } else {
        drawLine(p, caption, style::tertiary(this), dueBox, due, Qt::AlignRight);
    }
    const int x = inner.left() + mark + 12;
    const int textWidth = dueBox.left() - 12 - x;
    const int titleHeight = taskTitleHeight(item, textWidth);
    const int textHeight = titleHeight + (item.subtitle.empty() ? 0 : 4 + captionHeight);
    const int top = inner.center().y() - textHeight / 2;
    QFont title = style::callout(this, QFont::Medium);
    title.setStrikeOut(item.completed);
    drawWrapped(p, title, style::primary(this), QRect(x, top, textWidth, titleHeight),
                style::text(item.title), 2);
    if (!item.subtitle.empty())
        drawLine(p, caption, style::secondary(this),
                 QRect(x, top + titleHeight + 4, textWidth, captionHeight), style::text(item.subtitle));
}

// Columns are placed from the right edge, and the name takes the rest. In a 400-pixel row the date
// starts at 293, the category at 183 and the name at 46, which leaves the name 127 pixels.
void CollectionItemList::paintFileRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const {
    const QRect inner = r.adjusted(12, 12, -12, -12);
    const int icon = QFontMetrics(style::title3(this)).height();
    symbols::paint(p, style::text(collection_rules::itemSymbol(item)),
                   QRectF(inner.left() + (24 - icon) / 2.0, inner.center().y() - icon / 2.0, icon, icon),
                   style::fileColor(collection_rules::fileColor(item)));
    const int modifiedLeft = inner.right() - 95 + 1;
    const int kindLeft = modifiedLeft - 10 - 100;
    const int nameLeft = inner.left() + 24 + 10;
    drawLine(p, style::callout(this), style::primary(this),
             QRect(nameLeft, inner.top(), kindLeft - 10 - nameLeft, inner.height()), style::text(item.title));
    drawLine(p, style::caption(this), style::secondary(this),
             QRect(kindLeft, inner.top(), 100, inner.height()), style::text(item.category));
    drawLine(p, style::caption(this), item.date ? style::secondary(this) : style::tertiary(this),
             QRect(modifiedLeft, inner.top(), 95, inner.height()), style::text(locale_.dateLabel(item.date)),
             Qt::AlignRight);
}

void CollectionItemList::paintTile(QPainter& p, const PluginCollectionItem& item, const QRect& r,
                                   bool selected) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r), 8, 8);
    QColor fill = style::accent(this);
    fill.setAlphaF(0.15f);
    p.fillPath(shape, selected ? fill : style::white(0.04));
    const QRect inner = r.adjusted(12, 12, -12, -12);
    // The vertical offsets here and below follow the sum in tileHeight. The symbol is 32 pixels
    // high in a 45-pixel area, so 6.5 above it centres it.
    symbols::paint(p, style::text(collection_rules::itemSymbol(item)),
                   QRectF(inner.center().x() - 16, inner.top() + 6.5, 32, 32),
                   style::fileColor(collection_rules::fileColor(item)));
    drawWrapped(p, style::callout(this), style::primary(this),
                QRect(inner.left(), inner.top() + 45 + 9, inner.width(), 34), style::text(item.title), 2,
                Qt::AlignHCenter);
    drawLine(p, style::caption2(this), style::secondary(this),
             QRect(inner.left(), inner.top() + 45 + 9 + 34 + 9, inner.width(),
                   QFontMetrics(style::caption2(this)).height()),
             style::text(item.category), Qt::AlignHCenter);
}

} // namespace zand
