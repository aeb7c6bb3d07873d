#pragma once

#include <QStyledItemDelegate>

#include "Features/Notes/NotesItem.h"

namespace kyrozand {

// Draws one note of the note list: its title line over the time of its last edit, on a
// rounded background that marks the selected note (white 14 %) and the note under the
// pointer (white 6 %). The list gives each row its note and whether it is selected.
class NotesRowView final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item data roles the row reads.
    static constexpr int NoteRole = Qt::UserRole + 1;     // NotesItem, without its text
    static constexpr int SelectedRole = Qt::UserRole + 2; // bool
    static constexpr int SwipeRole = Qt::UserRole + 3;    // double, trailing swipe offset
    static constexpr int TitleRole = Qt::UserRole + 4;    // QString, the note's title line
    static constexpr int BlankRole = Qt::UserRole + 5;    // bool, the text holds only white space
    static constexpr double kDeleteWidth = 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    // `title` is the note's title line; a `blank` note's is drawn dimmer.
    static void paintRow(QPainter& painter, const QRectF& rect, const QString& title, bool blank,
                         const zand::Date& updatedAt, bool isSelected, bool hovering, double swipeOffset = 0);
    [[nodiscard]] static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::NotesItem)
