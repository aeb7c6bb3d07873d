/*
 * Places, paints and hit-tests the parts of one active row, and turns a chosen control into a
 * store operation. The layout is a chain: the delete button hangs on the right edge, the star on
 * the delete button while that shows, and the title fills what is left after the check box.
 * Painting and hit testing share these rectangles, so a change to one moves both. The hover and
 * check amounts are fixed at construction; the row runs no animation of its own.
 */
#include "Features/Todos/TodoRowView.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Features/Todos/TodoRowPainting.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

namespace {

using TodoRowPainting::white;

constexpr double kPaddingX = 8;
constexpr double kPaddingY = 5;
constexpr double kSpacing = 8;
constexpr double kCheckSize = 14;
constexpr double kButtonSize = 11;
constexpr double kMinGap = 4;
// Small symbols are hard to hit: their click area reaches a little past the drawing.
constexpr double kHitSlop = 3;

QFont titleFont() {
    return panelFont(12.5);
}

QColor systemGreen(double opacity) {
    return QColor::fromRgbF(0.204f, 0.780f, 0.349f, static_cast<float>(opacity));
}

QColor systemYellow(double opacity) {
    return QColor::fromRgbF(1.0f, 0.800f, 0.0f, static_cast<float>(opacity));
}

} // namespace

// Only a reference to the item is stored, so the item must outlive the row object.
TodoRowView::TodoRowView(const TodoItem& todo, const QRectF& rect, double hover, double check)
    : todo_(todo), rect_(rect), hover_(hover), check_(check) {}

// The check box is 14 high, so the title font decides the height once it is taller: 15.5 + 2 * 5 =
// 25.5 is rounded up to 26.
double TodoRowView::height() {
    return std::ceil(std::max(kCheckSize, QFontMetricsF(titleFont()).height()) + 2 * kPaddingY);
}

QRectF TodoRowView::checkBoxRect() const {
    return TodoRowPainting::symbolBox(rect_.left() + kPaddingX, rect_.center().y(), kCheckSize);
}

QRectF TodoRowView::removeRect() const {
    return TodoRowPainting::symbolBox(rect_.right() - kPaddingX - kButtonSize, rect_.center().y(),
                                      kButtonSize);
}

QRectF TodoRowView::starRect() const {
    // The star stands at the trailing edge, left of the delete button while that shows.
    const double right = removeShown() ? removeRect().left() - kSpacing : rect_.right() - kPaddingX;
    return TodoRowPainting::symbolBox(right - kButtonSize, rect_.center().y(), kButtonSize);
}

// The star is the leftmost trailing part whenever it shows, so it is tested first. In a row from 0
// to 300 the title starts at 8 + 14 + 8 = 30; at rest it ends at 281 - 8 = 273 beside a
// favourite's star, and at 292 without one.
QRectF TodoRowView::titleRect() const {
    const double left = checkBoxRect().right() + kSpacing;
    double right = rect_.right() - kPaddingX;
    if (starShown())
        right = starRect().left();
    else if (removeShown())
        right = removeRect().left();
    right -= starShown() || removeShown() ? std::max(kMinGap, kSpacing) : 0;
    // A row too narrow for its controls gets a width of 0 instead of a negative one, and
    // drawTitle() then draws nothing.
    return QRectF(left, rect_.top() + kPaddingY, std::max(0.0, right - left), rect_.height() - 2 * kPaddingY);
}

TodoRowView::Control TodoRowView::controlAt(const QPointF& point) const {
    const auto hit = [&](const QRectF& r) {
        return r.adjusted(-kHitSlop, -kHitSlop, kHitSlop, kHitSlop).contains(point);
    };
    // The check box needs no hover and is tested first, so it wins if a very narrow row makes the
    // areas overlap. The grown areas of star and delete button stay 2 apart.
    if (hit(checkBoxRect()))
        return Control::checkBox;
    if (removeShown() && hit(removeRect()))
        return Control::remove;
    if (starShown() && hit(starRect()))
        return Control::star;
    return Control::none;
}

QString TodoRowView::toolTip(Control control) const {
    switch (control) {
    case Control::checkBox:
        // The texts name what a click would do, so they are chosen from the opposite of the
        // present state.
        return todo_.done ? QStringLiteral("Mark as open") : QStringLiteral("Mark as done");
    case Control::star:
        return todo_.favorite ? QStringLiteral("Remove from favorites") : QStringLiteral("Pin to top");
    case Control::remove:
        return QStringLiteral("Delete");
    case Control::none:
        break;
    }
    return {};
}

void TodoRowView::activate(Control control, TodosStore& store) const {
    switch (control) {
    case Control::checkBox:
        store.toggleDone(todo_.id);
        break;
    case Control::star:
        store.toggleFavorite(todo_.id);
        break;
    case Control::remove:
        store.remove(todo_.id);
        break;
    case Control::none:
        break;
    }
}

void TodoRowView::fillMenu(QMenu& menu, TodosStore& store) const {
    // The actions outlive this call and perhaps the row, so they capture the id by value and the
    // store by pointer. The action texts are settled now, from the item's state while the menu is
    // being filled.
    const zand::Uuid id = todo_.id;
    TodosStore* target = &store;
    menu.addAction(todo_.done ? QStringLiteral("Mark as Open") : QStringLiteral("Mark as Done"), &menu,
                   [target, id] { target->toggleDone(id); });
    menu.addAction(todo_.favorite ? QStringLiteral("Remove Favorite") : QStringLiteral("Favorite"), &menu,
                   [target, id] { target->toggleFavorite(id); });
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Delete"), &menu, [target, id] { target->remove(id); });
    remove->setObjectName(QStringLiteral("destructive"));
}

void TodoRowView::paint(QPainter& painter) const {
    TodoRowPainting::drawTint(painter, rect_, white(0.06 * hover_));
    // The symbols replace each other: the old one shrinks away as the new one grows in.
    const auto checkSymbol = [&](bool done, double amount) {
        if (amount <= 0)
            return;
        const QRectF box = checkBoxRect();
        // The symbol grows from 0.6 to full size about the centre of the box: at amount 0.25 the
        // scale is 0.7 and the 14-wide box is drawn 9.8 wide.
        const double scale = 0.6 + 0.4 * amount;
        const QRectF scaled(box.center().x() - box.width() * scale / 2,
                            box.center().y() - box.height() * scale / 2, box.width() * scale,
                            box.height() * scale);
        painter.save();
        // Multiplied into the painter's present opacity, so a fade already set by the caller is
        // kept.
        painter.setOpacity(painter.opacity() * amount);
        if (done)
            PanelSymbols::paint(painter, QStringLiteral("checkmark.circle.fill"), scaled, systemGreen(0.85));
        else
            PanelSymbols::paint(painter, QStringLiteral("circle"), scaled, white(0.4));
        painter.restore();
    };
    // The item already holds its new state while check_ runs, so the symbol for the opposite state
    // is the one leaving. At check_ 0.25 it is drawn at 0.75 and the new one at 0.25; at rest its
    // amount is 0 and it is skipped.
    checkSymbol(!todo_.done, 1 - check_);
    checkSymbol(todo_.done, check_);
    // drawTitle() leaves out the strike line when its colour has no alpha, which is how an open
    // to-do stays unstruck.
    TodoRowPainting::drawTitle(painter, titleRect(), todo_.title, titleFont(), white(todo_.done ? 0.6 : 0.92),
                               todo_.done ? white(0.6) : QColor(Qt::transparent));
    if (starShown()) {
        painter.save();
        // A favourite's star stays fully visible without the pointer; the outline star fades in
        // and out with the hover.
        painter.setOpacity(todo_.favorite ? 1.0 : hover_);
        if (todo_.favorite)
            PanelSymbols::paint(painter, QStringLiteral("star.fill"), starRect(), systemYellow(0.9));
        else
            PanelSymbols::paint(painter, QStringLiteral("star"), starRect(), white(0.35));
        painter.restore();
    }
    if (removeShown()) {
        painter.save();
        painter.setOpacity(hover_);
        PanelSymbols::paint(painter, QStringLiteral("xmark.circle.fill"), removeRect(), white(0.35));
        painter.restore();
    }
}

} // namespace kyrozand
