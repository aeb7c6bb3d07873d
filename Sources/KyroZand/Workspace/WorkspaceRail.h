#pragma once

// The rail: the items shown on a display, in workspace order, on a card. In a notch
// panel a row shows its item on the stage; in the customize window rows carry a drag
// handle and are only arranged. Below the list: "Customize…" (panel only) and "Manage
// modules".

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "Workspace/WorkspaceChoices.h"
#include "Workspace/WorkspaceDragSource.h"

class QScrollArea;
class QVBoxLayout;

namespace kyrozand {

class ModulesDashboardView;
class WorkspaceButton;

// One row of the rail; the drop zone "rail:" + its item's id.
class WorkspaceRailRow final : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceRailRow(ModulesDashboardView& view, WorkspaceChoice item, bool active, QWidget* parent);

    [[nodiscard]] const WorkspaceChoice& item() const { return item_; }
    [[nodiscard]] bool isActive() const { return active_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void nextCheckState() override {}

private:
    ModulesDashboardView& view_;
    WorkspaceChoice item_;
    bool active_;
    WorkspaceDragSource drag_;
};

class WorkspaceRail final : public QWidget {
    Q_OBJECT
public:
    WorkspaceRail(ModulesDashboardView& view, bool inPanel, QWidget* parent);

    // Follows the view's items and active item.
    void refresh();

    [[nodiscard]] QList<WorkspaceRailRow*> rows() const;
    [[nodiscard]] QScrollArea* list() const { return scroll_; }
    [[nodiscard]] WorkspaceButton* hideButton() const { return hide_; }
    [[nodiscard]] WorkspaceButton* customizeButton() const { return customize_; }
    [[nodiscard]] WorkspaceButton* manageButton() const { return manage_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ModulesDashboardView& view_;
    bool inPanel_;
    QScrollArea* scroll_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    WorkspaceButton* hide_ = nullptr;
    WorkspaceButton* customize_ = nullptr;
    WorkspaceButton* manage_ = nullptr;
    QStringList shownIDs_;
    std::optional<QString> shownActive_;
    bool built_ = false;
};

} // namespace kyrozand
