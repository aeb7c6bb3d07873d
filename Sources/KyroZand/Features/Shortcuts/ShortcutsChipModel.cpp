/*
 * Serves a flat list of shortcuts to a view, with the name, accessible texts and tool tip all
 * derived from the item of the row. setItems replaces the whole list at once, and the optional
 * shownState_ callback is asked on each read, so its text is not stored here.
 */
#include "Features/Shortcuts/ShortcutsChipModel.h"

namespace kyrozand {

ShortcutsChipModel::ShortcutsChipModel(QObject* parent) : QAbstractListModel(parent) {}

// A reset makes the view drop its selection, current index and open state, so a list with the same
// names in the same order leaves the model untouched.
void ShortcutsChipModel::setItems(QList<ShortcutsItem> items) {
    const bool sameNames =
        items.size() == items_.size() &&
        std::equal(items.begin(), items.end(), items_.begin(),
                   [](const ShortcutsItem& a, const ShortcutsItem& b) { return a.name() == b.name(); });
    if (sameNames)
        return;
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int ShortcutsChipModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ShortcutsChipModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const QString& name = items_[index.row()].name();
    switch (role) {
    case Qt::DisplayRole:
    case nameRole:
        return name;
    case Qt::AccessibleTextRole:
        return QStringLiteral("Run ") + name;
    case Qt::AccessibleDescriptionRole:
        // Without a callback the description is empty.
        return shownState_ ? shownState_(items_[index.row()]) : QString();
    // The pre style also keeps runs of spaces that rich text would collapse.
    case Qt::ToolTipRole:
        // Tool tips take text that looks like markup as markup: escaped, the name shows
        // as typed.
        return QStringLiteral("<p style='white-space:pre'>") +
               (QStringLiteral("Run \u201C") + name + QStringLiteral("\u201D")).toHtmlEscaped() +
               QStringLiteral("</p>");
    default:
        return {};
    }
}

Qt::ItemFlags ShortcutsChipModel::flags(const QModelIndex& index) const {
    // Selectable only so that assistive technology can press a chip (see the grid).
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace kyrozand
