#pragma once

// The panel's view of the user's shortcuts: a header with the title, the search field
// and the refresh button, and below it the grid of chips or one full-area state (loading,
// unavailable, failed, none yet, no match, all hidden). Everything it shows and changes
// belongs to the shortcuts manager; it redraws on the manager's signals.

#include <QWidget>

class QAbstractButton;
class QStackedWidget;

namespace kyrozand {

class ShortcutsChipModel;
class ShortcutsEmptyStateView;
class ShortcutsGrid;
class PanelLabel;
class ShortcutsManager;
class ShortcutsSearchField;

class ShortcutsWidgetView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { grid, loading, state };

    explicit ShortcutsWidgetView(ShortcutsManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] Content content() const;
    [[nodiscard]] ShortcutsGrid* grid() const { return grid_; }
    [[nodiscard]] ShortcutsChipModel* chips() const { return model_; }
    [[nodiscard]] ShortcutsEmptyStateView* stateView() const { return state_; }
    [[nodiscard]] ShortcutsSearchField* searchField() const { return search_; }
    [[nodiscard]] QAbstractButton* refreshButton() const { return refresh_; }
    // The line under the buttons that tells which files got none; its whole text is its
    // tooltip and accessible description.
    [[nodiscard]] PanelLabel* listNoteLabel() const { return listNote_; }

    // Return in the search field: runs the only match, or the first of several.
    void runFirstMatch();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshContent();
    void updateChips();

    ShortcutsManager& manager_;
    ShortcutsSearchField* search_;
    QAbstractButton* refresh_;
    QStackedWidget* stack_;
    ShortcutsChipModel* model_;
    ShortcutsGrid* grid_;
    QWidget* loading_;
    ShortcutsEmptyStateView* state_;
    PanelLabel* listNote_;
};

} // namespace kyrozand
