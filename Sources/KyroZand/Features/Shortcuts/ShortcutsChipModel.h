#pragma once

// The chips of the shortcuts widget as a list model: one row per visible shortcut, in
// the widget's order. The view builds and paints only the rows scrolled into view.

#include <QAbstractListModel>
#include <QList>

#include <functional>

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
    // What a chip shows besides its name (a run's outcome, the running mark, the star),
    // as assistive technologies read it.
    void setShownState(std::function<QString(const ShortcutsItem&)> shownState) {
        shownState_ = std::move(shownState);
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ShortcutsItem> items_;
    std::function<QString(const ShortcutsItem&)> shownState_;
};

} // namespace kyrozand
