/*
 * Turns mouse, wheel and keyboard input on the note list into signals that carry a note id; it
 * changes neither the notes nor the selection itself. The selected row is read back from the
 * model, so a click shows only once the model's selection has been updated. The model's signals
 * then bring the view's current row into line through followSelection. A swipe adds up in swipe_
 * and swipeRow_ and is passed to the model for painting.
 */
#include "Features/Notes/NotesListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Features/Notes/NotesListAccessible.h"
#include "Features/Notes/NotesListModel.h"
#include "Features/Notes/NotesRowView.h"
#include "Panel/PanelSymbols.h"
#include "Support/KeyboardFocus.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace {

// The symbol takes 24 of the 32 pixels, leaving a margin of 4 on each side. The painter is ended
// before the icon takes the pixmap, which must not be shared while it is being painted on.
QIcon symbolIcon(const QString& name, const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PanelSymbols::paint(painter, name, QRectF(4, 4, 24, 24), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

NotesListView::NotesListView(NotesListModel* model, QWidget* parent) : QListView(parent), model_(model) {
    // Before anything asks for the list's description.
    NotesListAccessible::install();
    setModel(model);
    setItemDelegate(new NotesRowView(this));
    setFrameShape(QFrame::NoFrame);
    // The view's own selection stays off; the model's SelectedRole alone says which row is
    // selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached with Tab; a click selects without taking the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setProperty(ZandStyle::ownFocusRingProperty, true);
    setAccessibleName(QStringLiteral("Notes"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Holds because the delegate gives the same height for every index; rows of different heights
    // would be laid out wrongly.
    setUniformItemSizes(true);
    // Moves without a pressed button have to arrive too, as mouseMoveEvent repaints the hover
    // fill.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The row the keys move from is the item view's current one, which screen readers
    // take for the focused row: it is the selected note while the list has the keyboard,
    // and none otherwise, so no row claims the focus that another control has.
    connect(model, &QAbstractItemModel::modelReset, this, &NotesListView::followSelection);
    connect(model, &QAbstractItemModel::dataChanged, this, &NotesListView::followSelection);
}

void NotesListView::followSelection() {
    KeyboardFocus::followSelection(*this, selectedIndex());
}

void NotesListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Runs after the base class, which may pick a current row of its own when there is none.
    followSelection();
}

void NotesListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    followSelection();
}

void NotesListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // The note is read before any signal, as a listener may change the model and leave the
        // index stale. The test for the Delete area must also come before endSwipe, which clears
        // the row and offset it reads. In a row 300 wide starting at x 0 and swiped by 70, right()
        // is 299, so a click from x 229 on deletes.
        const NotesItem note = index.data(NotesRowView::NoteRole).value<NotesItem>();
        // A click on a revealed Delete action deletes; elsewhere it only selects.
        if (index.row() == model_->swipedRow() &&
            event->position().x() >= visualRect(index).right() - model_->swipeOffset()) {
            endSwipe();
            Q_EMIT deleteRequested(note.id);
            return;
        }
        endSwipe();
        // The press is not passed on to QListView, which would make the clicked row current by
        // itself.
        Q_EMIT noteClicked(note.id);
        return;
    }
    endSwipe();
    QListView::mousePressEvent(event);
}

void NotesListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void NotesListView::mouseMoveEvent(QMouseEvent* event) {
    // Rows are not dragged and the list keeps no selection of its own.
    event->accept();
    viewport()->update();
}

void NotesListView::leaveEvent(QEvent* event) {
    viewport()->update();
    QListView::leaveEvent(event);
}

void NotesListView::contextMenuEvent(QContextMenuEvent* event) {
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    // The menu key acts on the selected note wherever the pointer is; the mouse acts on the row
    // under the pointer without selecting it.
    const QModelIndex index = keyboard ? selectedIndex() : indexAt(event->pos());
    if (!index.isValid())
        return;
    showMenu(index.data(NotesRowView::NoteRole).value<NotesItem>(),
             keyboard ? viewport()->mapToGlobal(visualRect(index).bottomLeft() + QPoint(8, 0))
                      : event->globalPos());
}

// Asks the rows one by one, since the model keeps the selection as an id. The index is invalid
// when nothing is selected or the selected note has no row.
QModelIndex NotesListView::selectedIndex() const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        if (index.data(NotesRowView::SelectedRole).toBool())
            return index;
    }
    return {};
}

void NotesListView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() != Qt::NoModifier ||
        (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)) {
        // Tab and the rest go on as in any widget; the list's own keys are not used.
        event->ignore();
        return;
    }
    const QModelIndex selected = selectedIndex();
    // With nothing selected, either key picks row 0. Up from row 0 gives -1 and Down from the last
    // row gives rowCount(); both fail the range test, and the key is accepted without effect.
    const int row = !selected.isValid() ? 0 : selected.row() + (event->key() == Qt::Key_Up ? -1 : 1);
    if (row >= 0 && row < model_->rowCount()) {
        const QModelIndex next = model_->index(row);
        scrollTo(next);
        Q_EMIT noteClicked(next.data(NotesRowView::NoteRole).value<NotesItem>().id);
    }
    event->accept();
}

void NotesListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The ring is drawn over the finished rows, and only while the list has the keyboard.
    const QModelIndex selected = hasFocus() ? selectedIndex() : QModelIndex();
    if (!selected.isValid())
        return;
    QPainter painter(viewport());
    // Inside the list's edge, so the ring is not cut off.
    ZandStyle::paintFocusRing(painter, QRectF(visualRect(selected)).adjusted(3, 3, -3, -3), 6, palette());
}

void NotesListView::showMenu(const NotesItem& note, const QPoint& globalPosition) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor color = palette().color(QPalette::WindowText);
    // The actions keep a copy of the id: popup() returns at once, and the note passed in may be
    // gone by the time an entry is chosen.
    const zand::Uuid id = note.id;
    menu->addAction(symbolIcon(QStringLiteral("plus.square.on.square"), color), QStringLiteral("Duplicate"),
                    this, [this, id] { Q_EMIT duplicateRequested(id); });
    menu->addAction(symbolIcon(QStringLiteral("doc.on.doc"), color), QStringLiteral("Copy Text"), this,
                    [this, id] { Q_EMIT copyRequested(id); });
    menu->addSeparator();
    QAction* remove =
        menu->addAction(symbolIcon(QStringLiteral("trash"), QColor(0xFF, 0x45, 0x3A)),
                        QStringLiteral("Delete"), this, [this, id] { Q_EMIT deleteRequested(id); });
    remove->setObjectName(QStringLiteral("destructive"));
    menu->popup(globalPosition);
}

void NotesListView::wheelEvent(QWheelEvent* event) {
    // Devices that report pixels are measured by them. The others give eighths of a degree,
    // divided by 8 below, so a wheel step of 120 counts as 15.
    const QPoint delta = event->pixelDelta();
    const bool horizontal = !delta.isNull()
                                ? std::abs(delta.x()) > std::abs(delta.y())
                                : std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    if (!horizontal) {
        endSwipe();
        QListView::wheelEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // The distance belongs to one row; when the pointer is over another, counting starts again
    // from zero.
    if (index.row() != swipeRow_) {
        swipe_ = 0;
        swipeRow_ = index.row();
    }
    // Fingers moving towards the leading edge slide the row that way.
    const double dx = !delta.isNull() ? delta.x() : event->angleDelta().x() / 8.0;
    // A negative dx opens the row and a positive one closes it, never past its resting place: from
    // 40, a dx of -30 gives 70 and a dx of 50 gives 0.
    swipe_ = std::max(0.0, swipe_ - dx);
    const double width = visualRect(index).width();
    // A row 300 wide deletes at 180. The swipe is ended before the signal, so further wheel events
    // of the same movement start from zero and not from beyond the limit.
    if (swipe_ >= width * 0.6) {
        const NotesItem note = index.data(NotesRowView::NoteRole).value<NotesItem>();
        endSwipe();
        Q_EMIT deleteRequested(note.id);
        return;
    }
    model_->setSwipe(swipeRow_, std::min(swipe_, width));
    if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::NoScrollPhase) {
        // A short swipe falls back; one past the action's width leaves it revealed.
        if (swipe_ < NotesRowView::kDeleteWidth)
            model_->setSwipe(-1, 0);
        else
            model_->setSwipe(swipeRow_, NotesRowView::kDeleteWidth);
        // A finished gesture leaves swipe_ at what the row shows, 0 or kDeleteWidth. Events
        // without phases keep their running total, so small steps can still add up: 15, 30, 45.
        if (event->phase() == Qt::ScrollEnd)
            swipe_ = model_->swipeOffset();
    }
    event->accept();
}

// The view's count and the model's offset are cleared together; otherwise the next wheel event
// would go on from the old distance while the row is shown closed.
void NotesListView::endSwipe() {
    swipe_ = 0;
    swipeRow_ = -1;
    model_->setSwipe(-1, 0);
}

} // namespace kyrozand
