/*
 * Keeps the rows of the note list in three parallel lists, refilled together by setNotes and read
 * back through data by role. Changes in place are announced with dataChanged; a change of ids or
 * order resets the model. The selection is held by id and so outlives a reset, while the swipe is
 * held by row number and is cleared.
 */
#include "Features/Notes/NotesListModel.h"

#include "Features/Notes/NotesRowView.h"

namespace kyrozand {

namespace {

// The most of a title line a row keeps: more than a row shows, and never a line of
// megabytes shaped again at each paint of the list.
constexpr qsizetype kTitleLength = 512;

// Stops at the first character that is not whitespace. Empty text counts as blank, and so does a
// text of newlines alone.
bool isOnlyBlank(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

void NotesListModel::setNotes(const QList<NotesItem>& sorted) {
    bool sameRows = sorted.size() == notes_.size();
    for (qsizetype i = 0; sameRows && i < sorted.size(); ++i)
        sameRows = sorted.at(i).id == notes_.at(i).id;
    const auto take = [&] {
        notes_.clear();
        titles_.clear();
        blank_.clear();
        notes_.reserve(sorted.size());
        titles_.reserve(sorted.size());
        blank_.reserve(sorted.size());
        for (const NotesItem& note : sorted) {
            notes_.append(NotesItem{note.id, QString(), note.createdAt, note.updatedAt});
            titles_.append(note.firstLinePreview(kTitleLength));
            blank_.append(isOnlyBlank(note.text));
        }
    };
    // The ids match, but texts and dates may differ, so the rows are refilled without a reset and
    // the view keeps its scroll position. With no rows there is no valid index to announce.
    if (sameRows) {
        take();
        if (!notes_.isEmpty())
            Q_EMIT dataChanged(index(0), index(static_cast<int>(notes_.size()) - 1));
        return;
    }
    beginResetModel();
    take();
    swipedRow_ = -1;
    swipeOffset_ = 0;
    endResetModel();
}

void NotesListModel::setSelected(const std::optional<zand::Uuid>& id) {
    if (selected_ == id)
        return;
    selected_ = id;
    if (!notes_.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(notes_.size()) - 1),
                           {NotesRowView::SelectedRole});
}

void NotesListModel::setSwipe(int row, double offset) {
    // Both the old and the new row must repaint: moving a swipe from row 2 to row 5 closes 2 and
    // opens 5. A row of -1 or past the end is skipped.
    const int before = swipedRow_;
    swipedRow_ = offset > 0 ? row : -1;
    swipeOffset_ = offset > 0 ? offset : 0;
    for (int changed : {before, swipedRow_})
        if (changed >= 0 && changed < rowCount())
            Q_EMIT dataChanged(index(changed), index(changed), {NotesRowView::SwipeRole});
}

int NotesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(notes_.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= notes_.size())
        return {};
    const NotesItem& note = notes_.at(index.row());
    switch (role) {
    case NotesRowView::NoteRole:
        return QVariant::fromValue(note);
    case NotesRowView::TitleRole:
        return titles_.at(index.row());
    case NotesRowView::BlankRole:
        return blank_.at(index.row());
    case NotesRowView::SelectedRole:
        return selected_ && *selected_ == note.id;
    case NotesRowView::SwipeRole:
        return index.row() == swipedRow_ ? swipeOffset_ : 0.0;
    case Qt::DisplayRole:
        return titles_.at(index.row());
    default:
        return {};
    }
}

} // namespace kyrozand
