#pragma once

// The chips of the shortcuts widget as a list model: one row per visible shortcut, in
// the widget's order. The view builds and paints only the rows scrolled into view.

#include <QAbstractListModel>
#include <QList>

#include "Features/Shortcuts/ShortcutsManager.h"

namespace kyrozand {

class ShortcutsChipModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nameRole = Qt::UserRole + 1 };

    explicit ShortcutsChipModel(QObject* parent = nullptr);

    void setItems(QList<ShortcutsItem> items);
    [[nodiscard]] const QList<ShortcutsItem>& items() const { return items_; }
    [[nodiscard]] const ShortcutsItem& item(int row) const { return items_[row]; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ShortcutsItem> items_;
};

} // namespace kyrozand
