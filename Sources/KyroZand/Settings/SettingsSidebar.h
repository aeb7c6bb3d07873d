#pragma once

// The settings window's list of panes: one row per pane with its symbol and title, and
// always exactly one row selected (clicking the selected row, also with Ctrl, keeps it).

#include <QListWidget>

#include <vector>

#include "Settings/SettingsPanes.h"

namespace kyrozand {

class SettingsSidebar final : public QListWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 170;

    explicit SettingsSidebar(const std::vector<SettingsPane>& panes, QWidget* parent = nullptr);

    // Selects the pane's row without announcing it; a pane without a row selects nothing new.
    void select(SettingsPane pane);
    [[nodiscard]] QListWidgetItem* row(SettingsPane pane) const;

Q_SIGNALS:
    void paneChosen(kyrozand::SettingsPane pane);

protected:
    [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                                       const QEvent* event) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // Makes the selected row the current one while the list has the keyboard, and no row
    // current otherwise: screen readers take the current row for the focused control, and
    // found it focused beside the control that had the keys.
    void followSelection();

    SettingsPane selected_ = SettingsPane::general;
    bool quiet_ = false;
};

} // namespace kyrozand
