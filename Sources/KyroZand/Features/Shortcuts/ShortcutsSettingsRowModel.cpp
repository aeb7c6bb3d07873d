/*
 * Presents the shortcuts as a flat list of checkable rows, where a check means shown. Rows and
 * both name sets come in through setRows; a changed check goes out to the manager through setData,
 * which leaves the model's own sets alone until the next setRows.
 */
#include "Features/Shortcuts/ShortcutsSettingsRowModel.h"

namespace kyrozand {

ShortcutsSettingsRowModel::ShortcutsSettingsRowModel(ShortcutsManager& manager, QObject* parent)
    : QAbstractListModel(parent), manager_(manager) {}

void ShortcutsSettingsRowModel::setRows(QList<ShortcutsItem> items, QSet<QString> favorites,
                                        QSet<QString> hidden) {
    // Compares exact names, since the items' own equality also accepts canonically equivalent
    // spellings. The size test comes first so that std::equal cannot read past `items_`.
    const bool sameNames =
        items.size() == items_.size() &&
        std::equal(items.begin(), items.end(), items_.begin(),
                   [](const ShortcutsItem& a, const ShortcutsItem& b) { return a.name() == b.name(); });
    favorites_ = std::move(favorites);
    hidden_ = std::move(hidden);
    // With the same names only the row states are announced, so views keep their selection and
    // scroll position, which a reset would lose.
    if (sameNames) {
        if (!items_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
        return;
    }
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int ShortcutsSettingsRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant ShortcutsSettingsRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return items_[index.row()].name();
    case Qt::CheckStateRole:
        return isShown(index.row()) ? Qt::Checked : Qt::Unchecked;
    case favoriteRole:
        return isFavorite(index.row());
    default:
        return {};
    }
}

bool ShortcutsSettingsRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= items_.size() || role != Qt::CheckStateRole)
        return false;
    // Anything but Checked hides the item: Unchecked is 0, so `shown` is false and setHidden gets
    // true.
    const bool shown = value.toInt() == Qt::Checked;
    manager_.setHidden(items_[index.row()].name(), !shown);
    return true;
}

Qt::ItemFlags ShortcutsSettingsRowModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}

} // namespace kyrozand
