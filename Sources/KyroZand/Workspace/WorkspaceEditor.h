#pragma once

// The editor beside the rail in a display's customize window: the items on the
// display as tiles, the bars to drop an item last or to remove it, and the items that
// can be added. Every button, menu entry and drop changes the layout store at once.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace kyrozand {

class ModulesDashboardView;
class WorkspaceButton;
class WorkspaceTile;

class WorkspaceEditor final : public QWidget {
    Q_OBJECT
public:
    WorkspaceEditor(ModulesDashboardView& view, QWidget* parent);

    // Follows the view's lists.
    void refresh();
    // The drop target moved: the highlighted bar and tile change.
    void updateHighlights();

    [[nodiscard]] QList<WorkspaceTile*> addedTiles() const;
    [[nodiscard]] QList<WorkspaceTile*> availableTiles() const;
    [[nodiscard]] QScrollArea* list() const { return scroll_; }
    [[nodiscard]] QWidget* emptyPlaceholder() const { return empty_; }
    [[nodiscard]] QWidget* endBar() const { return end_; }
    [[nodiscard]] QWidget* removeBar() const { return remove_; }
    [[nodiscard]] QLabel* allShownNote() const { return allShown_; }
    [[nodiscard]] WorkspaceButton* doneButton() const { return done_; }
    [[nodiscard]] QLabel* title() const { return title_; }

private:
    ModulesDashboardView& view_;
    QLabel* title_;
    WorkspaceButton* done_;
    QScrollArea* scroll_;
    QWidget* addedGrid_;
    QWidget* empty_;
    QWidget* end_;
    QWidget* remove_;
    QLabel* allShown_;
    QWidget* availableGrid_;
    QStringList addedIDs_;
    QStringList availableIDs_;
    bool built_ = false;
};

} // namespace kyrozand
