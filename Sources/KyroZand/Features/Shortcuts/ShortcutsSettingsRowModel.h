#pragma once

// The rows of the shortcuts settings pane: one per shortcut, checked while the shortcut
// shows in the widget. Unchecking a row hides its shortcut.

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "Features/Shortcuts/ShortcutsManager.h"

namespace kyrozand {

class ShortcutsSettingsRowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { favoriteRole = Qt::UserRole + 1 };

    explicit ShortcutsSettingsRowModel(ShortcutsManager& manager, QObject* parent = nullptr);

    // The rows and the stored sets they show.
    void setRows(QList<ShortcutsItem> items, QSet<QString> favorites, QSet<QString> hidden);
    [[nodiscard]] const QList<ShortcutsItem>& rows() const { return items_; }
    [[nodiscard]] const ShortcutsItem& item(int row) const { return items_[row]; }
    [[nodiscard]] bool isFavorite(int row) const { return favorites_.contains(items_[row].canonical()); }
    [[nodiscard]] bool isShown(int row) const { return !hidden_.contains(items_[row].canonical()); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ShortcutsManager& manager_;
    QList<ShortcutsItem> items_;
    QSet<QString> favorites_;
    QSet<QString> hidden_;
};

} // namespace kyrozand
