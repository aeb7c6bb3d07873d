#pragma once

// The Tray tab's widget: every entry of the shelf store as a tile in a grid, a header
// with the count and the paste and clear buttons, a drop target over its whole
// surface, a context menu and drag out on every tile, and the keyboard commands while
// its window has the keys. Seven or more entries collapse to five tiles and a stack
// tile until the user expands them. Every panel builds its own view; each keeps its
// own selection and acts only on keys of its own window.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "Features/Shelf/ShelfItem.h"
#include "Features/Shelf/ShelfSelection.h"

class QLabel;
class QMenu;
class QScrollArea;
class QTimer;

namespace kyrozand {

class AirDropZoneView;
class PanelButton;
class PanelLabel;
class ShelfStackTile;
class ShelfStore;
class ShelfTileGrid;
class ShelfThumbnailLoader;
class ShelfTileView;
class UserDefaults;

class ShelfView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapseThreshold = 6;

    ShelfView(ShelfStore& store, UserDefaults& defaults, QWidget* parent = nullptr);
    ~ShelfView() override;

    [[nodiscard]] const ShelfSelection& selection() const { return selection_; }
    [[nodiscard]] bool isStackExpanded() const { return stackExpanded_; }
    [[nodiscard]] bool isCollapsed() const;
    [[nodiscard]] QList<ShelfItem> displayedItems() const;
    [[nodiscard]] QList<ShelfItem> selectedItems() const;
    [[nodiscard]] QList<ShelfItem> selectedOrAllItems() const;
    // The selected entries when `item` is one of them, else `item` alone.
    [[nodiscard]] QList<ShelfItem> targetItems(const ShelfItem& item) const;
    // As targetItems, but a drag from an unselected tile first selects it alone.
    [[nodiscard]] QList<ShelfItem> dragItems(const ShelfItem& item);

    void handleClick(const ShelfItem& item, Qt::KeyboardModifiers modifiers);
    // True when the key was taken.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // After a drag out: with "shelf.autoRemoveAfterDrag" on, the carried entries leave
    // the Tray; their stored copies are deleted only after a move.
    void dragEnded(Qt::DropAction action, const QList<zand::Uuid>& carried);
    // The tile's menu; the caller shows it.
    [[nodiscard]] QMenu* contextMenu(const ShelfItem& item, QWidget* parent);
    void setStackExpanded(bool expanded);
    // Where tiles take their thumbnails from; none: tiles show icons and symbols only.
    void setThumbnailLoader(ShelfThumbnailLoader* loader);

    // The tiles built now, in Tray order: those of the entries in view (and a row
    // either side). Entries scrolled out of view have none.
    [[nodiscard]] QList<ShelfTileView*> tiles() const;
    [[nodiscard]] ShelfStackTile* stackTile() const { return stackTile_; }
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] bool isEmptyStateShown() const;
    [[nodiscard]] AirDropZoneView* zone() const { return zone_; }
    // The line saying what sending to a device needs, shown while it cannot send.
    [[nodiscard]] PanelLabel* sendHint() const { return sendHint_; }
    // The line saying that moved and deleted files are noticed only while the Tray is
    // shown, shown while nothing else tells of them.
    [[nodiscard]] PanelLabel* followHint() const { return followHint_; }

Q_SIGNALS:
    // A drag out finished (tests wait for it; nothing else listens).
    void dragFinished(Qt::DropAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* makeEmptyState();
    QWidget* makeItemArea();
    void itemsChanged();
    // Shows the Tray as it is now. Asked for while a rebuild or a placement runs (a
    // handler of the keyboard's move, a scroll), it runs once, on the next turn.
    void rebuild();
    void askRebuild();
    // Makes, places and drops tiles so that exactly the cells in view have one, and the
    // tile that has the keyboard while its entry is shown.
    void placeTiles();
    void placeTilesNow();
    // Whether the keyboard is on `widget` or inside it, in this view's window.
    [[nodiscard]] bool holdsKeyboard(const QWidget* widget) const;
    [[nodiscard]] ShelfTileView* makeTile(const ShelfItem& item);
    [[nodiscard]] int displayedCount() const;
    void startDrag(const zand::Uuid& id);
    // A key on the tile (or the stack tile) that has the keyboard: the arrows, Home and
    // End move it, Space previews and Return opens; true when taken.
    bool handleCellKey(QWidget* cell, int key, Qt::KeyboardModifiers modifiers);
    // Gives the keyboard to the tile of the displayed entry at `index` (or the stack
    // tile past them), scrolling it into view.
    void focusCell(int index);
    // A click on `tile`: its panel takes the keyboard and the tile has it.
    void takeKeyboard(ShelfTileView* tile);
    void setDropTargeted(bool targeted);
    [[nodiscard]] std::optional<ShelfItem> item(const zand::Uuid& id) const;
    [[nodiscard]] QColor accent() const;

    void thumbnailLoaded(const QString& key, const QImage& image);
    // Shows the follow line, and looks at the files while shown, as the store's watch
    // and entries require.
    void followFiles();

    ShelfStore& store_;
    UserDefaults& defaults_;
    QPointer<ShelfThumbnailLoader> thumbnails_;
    ShelfSelection selection_;
    bool stackExpanded_ = false;
    bool dropTargeted_ = false;
    bool filterInstalled_ = false;
    // A rebuild or placement is running; one asked for meanwhile waits for the next turn.
    bool placing_ = false;
    bool rebuildAsked_ = false;
    bool rebuildPosted_ = false;

    AirDropZoneView* zone_ = nullptr;
    PanelLabel* sendHint_ = nullptr;
    PanelLabel* followHint_ = nullptr;
    // While shown and nothing watches the entries' files: looks at them now and then.
    QTimer* lookTimer_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* itemArea_ = nullptr;
    PanelButton* emptyPaste_ = nullptr;
    PanelLabel* loading_ = nullptr;
    PanelLabel* count_ = nullptr;
    PanelButton* toggle_ = nullptr;
    PanelButton* headerPaste_ = nullptr;
    ShelfTileGrid* grid_ = nullptr;
    ShelfStackTile* stackTile_ = nullptr;
    // A tile built, and the cell it was last placed in.
    struct Placed {
        ShelfTileView* tile = nullptr;
        int cell = -1;
    };
    QHash<zand::Uuid, Placed> tiles_;
};

} // namespace kyrozand
