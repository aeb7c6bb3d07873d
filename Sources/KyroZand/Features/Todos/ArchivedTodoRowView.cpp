/*
 * Lays out, paints and hit-tests one archived row inside a rectangle the caller gives. Positions
 * are worked out from the right edge inwards: restoreRect() builds on removeRect(), and both
 * paint() and controlAt() use the two, so what is drawn and what can be clicked agree. The hover
 * amount crossfades the completion label with the buttons. activate() and the menu from fillMenu()
 * reach the same two store calls through the item's id.
 */
#include "Features/Todos/ArchivedTodoRowView.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Features/Todos/TodoRowPainting.h"
#include "Features/Todos/TodoText.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

namespace {

using TodoRowPainting::white;

constexpr double kPaddingX = 8;
constexpr double kPaddingY = 4;
constexpr double kSpacing = 8;
constexpr double kMarkSize = 12;
constexpr double kButtonSize = 11;
constexpr double kMinGap = 4;
constexpr double kHitSlop = 3;

QFont titleFont() {
    return panelFont(12);
}

QFont labelFont() {
    return panelFont(10);
}

} // namespace

// The item is kept by reference, so it has to stay alive and in place for as long as this row
// object is used.
ArchivedTodoRowView::ArchivedTodoRowView(const TodoItem& todo, const QRectF& rect, double hover,
                                         zand::Date now)
    : todo_(todo), rect_(rect), hover_(hover), now_(now) {}

// The taller of mark and title text sets the height, with the padding added twice and the sum
// rounded up: text 14.5 high gives 14.5 + 8 = 22.5, so 23.
double ArchivedTodoRowView::height() {
    return std::ceil(std::max(kMarkSize, QFontMetricsF(titleFont()).height()) + 2 * kPaddingY);
}

QString ArchivedTodoRowView::completedLabel() const {
    if (!todo_.completedAt)
        return {};
    return TodoText::relative(*todo_.completedAt, now_);
}

// With the row's right edge at 300 the box starts at 300 - 8 - 11 = 281 and ends at 292.
QRectF ArchivedTodoRowView::removeRect() const {
    return TodoRowPainting::symbolBox(rect_.right() - kPaddingX - kButtonSize, rect_.center().y(),
                                      kButtonSize);
}

// Placed from removeRect(), so moving that button moves this one too: with the delete box starting
// at 281, this one runs from 262 to 273.
QRectF ArchivedTodoRowView::restoreRect() const {
    return TodoRowPainting::symbolBox(removeRect().left() - kSpacing - kButtonSize, rect_.center().y(),
                                      kButtonSize);
}

ArchivedTodoRowView::Control ArchivedTodoRowView::controlAt(const QPointF& point) const {
    // The buttons are drawn only while the hover amount is above 0, and from that same moment they
    // can be hit, even when still faint.
    if (hover_ <= 0)
        return Control::none;
    // Each 11-wide box grows by 3 on every side. The boxes stand 8 apart, so 2 remain between the
    // grown areas and the order of the two tests below does not matter.
    const auto hit = [&](const QRectF& r) {
        return r.adjusted(-kHitSlop, -kHitSlop, kHitSlop, kHitSlop).contains(point);
    };
    if (hit(removeRect()))
        return Control::removeForever;
    if (hit(restoreRect()))
        return Control::restore;
    return Control::none;
}

QString ArchivedTodoRowView::toolTip(Control control) const {
    switch (control) {
    case Control::restore:
        return QStringLiteral("Restore");
    case Control::removeForever:
        return QStringLiteral("Delete permanently");
    case Control::none:
        break;
    }
    return {};
}

void ArchivedTodoRowView::activate(Control control, TodosStore& store) const {
    if (control == Control::restore)
        store.restore(todo_.id);
    else if (control == Control::removeForever)
        store.deleteArchived(todo_.id);
}

void ArchivedTodoRowView::fillMenu(QMenu& menu, TodosStore& store) const {
    // The menu actions run later, so they hold a copy of the id and a pointer to the store,
    // nothing of this row, which may be gone by then. The store itself must still exist when an
    // action is triggered.
    const zand::Uuid id = todo_.id;
    TodosStore* target = &store;
    menu.addAction(QStringLiteral("Restore"), &menu, [target, id] { target->restore(id); });
    QAction* remove =
        menu.addAction(QStringLiteral("Delete"), &menu, [target, id] { target->deleteArchived(id); });
    remove->setObjectName(QStringLiteral("destructive"));
}

void ArchivedTodoRowView::paint(QPainter& painter) const {
    TodoRowPainting::drawTint(painter, rect_, white(0.05 * hover_));
    const double midY = rect_.center().y();
    const QRectF mark = TodoRowPainting::symbolBox(rect_.left() + kPaddingX, midY, kMarkSize);
    PanelSymbols::paint(painter, QStringLiteral("checkmark.circle.fill"), mark, white(0.22));

    const QString label = completedLabel();
    const QFontMetricsF labelMetrics(labelFont());
    const double labelWidth = label.isEmpty() ? 0 : labelMetrics.horizontalAdvance(label);
    // The title leaves room for whichever trailing part is the wider while they cross.
    const double buttonsWidth = 2 * kButtonSize + kSpacing;
    // The buttons take 2 * 11 + 8 = 30. With a label 40 wide the title gives up 40 at rest, 40
    // halfway through the fade and 30 at full hover, when the label is no longer drawn.
    double trailing = 0;
    if (hover_ > 0)
        trailing = hover_ >= 1 ? buttonsWidth : std::max(buttonsWidth, labelWidth);
    else
        trailing = labelWidth;
    const double left = mark.right() + kSpacing;
    // The gap is left out when nothing trails, so a row without a label runs its title up to the
    // padding. With the right edge at 300 and 30 trailing, the title ends at 300 - 8 - 30 - 8 =
    // 254.
    const double right =
        rect_.right() - kPaddingX - trailing - (trailing > 0 ? std::max(kMinGap, kSpacing) : 0);
    TodoRowPainting::drawTitle(
        painter,
        QRectF(left, rect_.top() + kPaddingY, std::max(0.0, right - left), rect_.height() - 2 * kPaddingY),
        todo_.title, titleFont(), white(0.6), white(0.5));

    // Label and buttons use opposite opacities: at hover 0.25 the label is at 0.75 and the buttons
    // at 0.25.
    if (hover_ < 1 && !label.isEmpty()) {
        painter.save();
        painter.setOpacity(1 - hover_);
        painter.setFont(labelFont());
        painter.setPen(white(0.6));
        // Text is drawn from its baseline, so the middle is shifted to centre it: ascent 10 and
        // descent 3 put the baseline 3.5 below midY.
        const double baseline = midY + (labelMetrics.ascent() - labelMetrics.descent()) / 2;
        painter.drawText(QPointF(rect_.right() - kPaddingX - labelWidth, baseline), label);
        painter.restore();
    }
    if (hover_ > 0) {
        painter.save();
        painter.setOpacity(hover_);
        PanelSymbols::paint(painter, QStringLiteral("arrow.uturn.backward.circle.fill"), restoreRect(),
                            white(0.4));
        PanelSymbols::paint(painter, QStringLiteral("xmark.circle.fill"), removeRect(), white(0.35));
        painter.restore();
    }
}

} // namespace kyrozand
