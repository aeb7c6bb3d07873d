#pragma once

// The grid of shortcut chips: adaptive columns of 118 to 220 points, 8 apart and
// centred, rows of 34 points 8 apart, scrolled without indicators. A click on a chip
// runs its shortcut (its star toggles the favourite instead); the context menu stars
// and hides. Only the chips in view are painted.

#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>

namespace kyrozand {

class ShortcutsChipDelegate;
class ShortcutsChipTransitions;
class ShortcutsChipModel;
class ShortcutsManager;
class ShortcutsSpinner;

class ShortcutsGrid final : public QListView {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 118;
    static constexpr int maximumColumnWidth = 220;
    static constexpr int spacing = 8;

    ShortcutsGrid(ShortcutsManager& manager, ShortcutsChipModel& model, QWidget* parent = nullptr);

    // The favourites as the stored list holds them; read again when it changes.
    void reloadFavorites();
    [[nodiscard]] int hoveredRow() const { return hovered_; }
    [[nodiscard]] int columnWidth() const { return columnWidth_; }
    [[nodiscard]] int columnCount() const { return columns_; }

    // The chip's context menu, built for the row (the caller shows it).
    [[nodiscard]] class QMenu* contextMenu(int row);
    // What a click at `position` (viewport coordinates) on a chip does.
    void clickAt(const QPoint& position);
    // The star's tooltip when `position` is on a chip's star, else nothing.
    [[nodiscard]] QString starToolTipAt(const QPoint& position) const;

    [[nodiscard]] ShortcutsSpinner& spinner() const { return *spinner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;
    // The keyboard: Tab and Shift+Tab go from chip to chip and then on out of the grid;
    // the arrow keys move between chips; Space and Return run the chip that has the
    // keyboard. Moving never selects, so it never runs anything.
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    [[nodiscard]] QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                                       const QEvent* event) const override;

private:
    void setHovered(int row);
    void layoutColumns();
    void runsChanged();
    void setCurrentRow(int row);
    void runRow(int row);

    ShortcutsManager& manager_;
    ShortcutsChipModel& model_;
    ShortcutsChipDelegate* delegate_;
    ShortcutsSpinner* spinner_;
    ShortcutsChipTransitions* transitions_;
    QHash<QString, bool> lastHover_;
    QSet<QString> favorites_;
    int hovered_ = -1;
    int pressed_ = -1;
    int rowBeforeReset_ = -1;
    int columns_ = 1;
    int columnWidth_ = minimumColumnWidth;
};

} // namespace kyrozand
