#pragma once

#include <QListView>

#include <memory>

#include "Features/Notes/NotesItem.h"

namespace kyrozand {

class NotesListModel;
class ScheduledWork;

// The note list: one row per note, a click selects, a context menu offers Duplicate,
// Copy Text and Delete, and a horizontal swipe of the touchpad towards the leading
// edge reveals Delete at the trailing edge (a full swipe deletes at once). From the
// keyboard, Up and Down select the note above or below and the menu key opens the
// selected note's menu; the focus ring goes around the selected row.
class NotesListView final : public QListView {
    Q_OBJECT
public:
    explicit NotesListView(NotesListModel* model, QWidget* parent = nullptr);

    // The row's context menu, for the row of `note`; shown at `globalPosition`.
    void showMenu(const NotesItem& note, const QPoint& globalPosition);

Q_SIGNALS:
    void noteClicked(const zand::Uuid& id);
    void duplicateRequested(const zand::Uuid& id);
    void copyRequested(const zand::Uuid& id);
    void deleteRequested(const zand::Uuid& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void endSwipe();
    // Makes the selected note the current row while the list has the keyboard, and no
    // row current otherwise.
    void followSelection();
    [[nodiscard]] QModelIndex selectedIndex() const;

    NotesListModel* model_;
    double swipe_ = 0;
    int swipeRow_ = -1;
};

} // namespace kyrozand
