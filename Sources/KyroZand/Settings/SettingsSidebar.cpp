#include "Settings/SettingsSidebar.h"

#include <QPainter>
#include <QSignalBlocker>

#include "Panel/PanelSymbols.h"
#include "Support/ItemRowsAccessible.h"
#include "Support/KeyboardFocus.h"

namespace kyrozand {

namespace {

constexpr int paneRole = Qt::UserRole + 1;

QIcon symbolIcon(const QString& name) {
    QIcon icon;
    // On the selected row's accent background the symbol turns dark, like its title.
    for (const auto& [mode, color] : {std::pair{QIcon::Normal, QColor(0xDD, 0xDD, 0xE2)},
                                      std::pair{QIcon::Selected, QColor(0x10, 0x10, 0x12)}}) {
        for (const double dpr : {1.0, 2.0}) {
            QPixmap pixmap(QSize(16, 16) * dpr);
            pixmap.setDevicePixelRatio(dpr);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            PanelSymbols::paint(painter, name, QRectF(0, 0, 16, 16), color);
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

} // namespace

SettingsSidebar::SettingsSidebar(const std::vector<SettingsPane>& panes, QWidget* parent)
    : QListWidget(parent) {
    setObjectName(QStringLiteral("settingsSidebar"));
    // Said by a screen reader as the list is reached: what choosing a row changes.
    setAccessibleName(QStringLiteral("Settings pages"));
    ItemRowsAccessible::describe(this);
    setFixedWidth(fixedWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setSpacing(1);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::AlternateBase);
    setUniformItemSizes(true);
    for (const SettingsPane pane : panes) {
        auto* item =
            new QListWidgetItem(symbolIcon(settingsPane::systemImage(pane)), settingsPane::title(pane));
        item->setData(paneRole, static_cast<int>(pane));
        item->setSizeHint(QSize(fixedWidth - 8, 26));
        addItem(item);
    }
}

QListWidgetItem* SettingsSidebar::row(SettingsPane pane) const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(paneRole).toInt() == static_cast<int>(pane))
            return item(i);
    return nullptr;
}

void SettingsSidebar::select(SettingsPane pane) {
    QListWidgetItem* target = row(pane);
    if (target == nullptr)
        return;
    selected_ = pane;
    quiet_ = true;
    selectionModel()->select(indexFromItem(target), QItemSelectionModel::ClearAndSelect);
    followSelection();
    quiet_ = false;
}

void SettingsSidebar::followSelection() {
    const QList<QListWidgetItem*> rows = selectedItems();
    KeyboardFocus::followSelection(*this, rows.isEmpty() ? QModelIndex() : indexFromItem(rows.front()));
}

void SettingsSidebar::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    followSelection();
}

void SettingsSidebar::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    followSelection();
}

QItemSelectionModel::SelectionFlags SettingsSidebar::selectionCommand(const QModelIndex& index,
                                                                      const QEvent*) const {
    // A click never takes the selection away, with or without Ctrl.
    if (index.isValid())
        return QItemSelectionModel::ClearAndSelect;
    return QItemSelectionModel::NoUpdate;
}

void SettingsSidebar::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListWidget::selectionChanged(selected, deselected);
    if (quiet_)
        return;
    const QList<QListWidgetItem*> rows = selectedItems();
    if (rows.isEmpty()) {
        // Whatever emptied it (a keyboard command, a model reset), the pane shown stays selected.
        select(selected_);
        return;
    }
    QListWidgetItem* chosen = rows.front();
    // A screen reader's action on a row adds that row to the selection instead of
    // replacing it: the row just added is the one chosen, and stays the only one.
    if (rows.size() > 1) {
        const QModelIndexList added = selected.indexes();
        if (!added.isEmpty())
            chosen = itemFromIndex(added.front());
    }
    const auto pane = static_cast<SettingsPane>(chosen->data(paneRole).toInt());
    const bool changed = pane != selected_;
    if (rows.size() > 1)
        select(pane);
    if (!changed)
        return;
    selected_ = pane;
    Q_EMIT paneChosen(pane);
}

} // namespace kyrozand
