#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <optional>

#include "Features/Notes/NotesItem.h"

namespace kyrozand {

// The rows of the note list: the notes in display order, which one is selected and
// which one is being swiped. Rows are identified by note id. A row keeps what it shows
// (the title line, whether the note is blank), not the note's text: a copy of the text
// held here would make the store copy it whole at the next keystroke.
class NotesListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The same notes in the same order only repaint; anything else rebuilds the rows.
    void setNotes(const QList<NotesItem>& sorted);
    void setSelected(const std::optional<zand::Uuid>& id);
    void setSwipe(int row, double offset);
    [[nodiscard]] int swipedRow() const { return swipedRow_; }
    [[nodiscard]] double swipeOffset() const { return swipeOffset_; }

    // The rows' notes, each without its text.
    [[nodiscard]] const QList<NotesItem>& notes() const { return notes_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<NotesItem> notes_;
    QStringList titles_;
    QList<bool> blank_;
    std::optional<zand::Uuid> selected_;
    int swipedRow_ = -1;
    double swipeOffset_ = 0;
};

} // namespace kyrozand
