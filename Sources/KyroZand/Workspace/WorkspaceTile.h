#pragma once

// One tile of the customize window's grids: the item's icon, its name and a button
// that adds it to the display's workspace or removes it from there, with a context
// menu to move it or add or remove it. A tile on the workspace is the drop zone
// "tile:" + its item's id, one that can be added the zone "add:" + the id.

#include <QWidget>

#include "Workspace/WorkspaceChoices.h"
#include "Workspace/WorkspaceDragSource.h"

class QMenu;

namespace kyrozand {

class ModulesDashboardView;
class WorkspaceButton;

class WorkspaceTile final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 86;

    WorkspaceTile(ModulesDashboardView& view, WorkspaceChoice item, bool added, QWidget* parent);

    [[nodiscard]] const WorkspaceChoice& item() const { return item_; }
    [[nodiscard]] bool added() const { return added_; }
    [[nodiscard]] WorkspaceButton* button() const { return button_; }
    // The context menu, made anew each time it is asked for.
    [[nodiscard]] QMenu* makeMenu();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ModulesDashboardView& view_;
    WorkspaceChoice item_;
    bool added_;
    WorkspaceButton* button_;
    WorkspaceDragSource drag_;
};

} // namespace kyrozand
