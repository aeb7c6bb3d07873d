#pragma once

// The to-dos widget's scrolling list: the active rows (or the empty state), then, when
// the archive section is on and the archive holds items, the archive header and, while
// it is expanded, the archived rows. One painted view, whatever the number of items:
// only the rows in view are drawn, and hit tests look at the row under the pointer.
//
// Rows are keyed by their item's id, so a row keeps its hover while it moves, and every
// change of the lists moves the rows to their new places with an ease-out curve of
// 0.3 s; rows that appear fade in. Adding never scrolls.
//
// A row changed from the list (ticked, starred) keeps its place while the pointer is
// over the rows and for a moment after the change, and only then moves: rows never move
// under the pointer, so ticking one row after another hits the rows the user aimed at.
// The pointer in the list's empty part below the rows lets them move.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <optional>
#include <vector>

#include "Features/Todos/TodoItem.h"

namespace kyrozand {

class TodosStore;
class UserDefaults;

class TodosListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Kind { active, emptyState, archiveHeader, archived };

    // What keeps a row the same row while it moves: its kind and item id, and, for an id
    // that a file edited by hand repeats, which copy it is.
    struct Key {
        Kind kind = Kind::emptyState;
        zand::Uuid id;
        int copy = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Entry {
        Kind kind = Kind::active;
        Key key;
        TodoItem item;
        double top = 0; // where it is laid out, in content coordinates
        double height = 0;
        double fromTop = 0; // where the move started
        bool appearing = false;
        bool doneChanged = false; // its check box is turning into the other symbol
    };

    static constexpr int kMoveDurationMs = 300;
    static constexpr int kHoverDurationMs = 120;
    static constexpr int kCheckDurationMs = 200;
    // How long rows stay in place after a change from the list when the pointer is
    // not over it.
    static constexpr int kSettleMs = 1000;

    TodosListView(TodosStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
    [[nodiscard]] bool archiveExpanded() const { return archiveExpanded_; }
    void setArchiveExpanded(bool expanded);
    [[nodiscard]] bool showArchived() const;
    [[nodiscard]] double contentHeight() const { return contentHeight_; }
    // The entry under a point of the viewport, if any.
    [[nodiscard]] const Entry* entryAt(const QPointF& point) const;
    // An entry's rectangle in viewport coordinates, where it is laid out. Clicks and
    // hover go by this place, also while the row is still moving there.
    [[nodiscard]] QRectF entryRect(const Entry& entry) const;
    // Where the entry is drawn now, on its way to its place.
    [[nodiscard]] QRectF shownRect(const Entry& entry) const;
    [[nodiscard]] const Entry* find(const Key& key) const;
    // The row under the pointer, if any.
    [[nodiscard]] const std::optional<Key>& hoveredKey() const { return hovered_; }
    // The active rows keep the places they have until the pointer leaves the list and
    // the moment after the last change has passed; then they move to their order.
    [[nodiscard]] bool holdingRows() const { return holding_; }
    void holdRows();
    // The row that has the keyboard while the list has focus: Up and Down move it, Space
    // presses the row's first button (completes a to-do, restores an archived one, opens
    // or closes the archive), Delete removes the row's item, the menu key opens its menu.
    [[nodiscard]] const std::optional<Key>& currentKey() const { return current_; }
    // Whether an entry of this kind takes the keyboard.
    [[nodiscard]] static bool isKeyboardStop(Kind kind) { return kind != Kind::emptyState; }

Q_SIGNALS:
    void archiveExpandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Moves the keyboard to the row of `key`; with `announce`, assistive technologies are
    // told while the list has the keyboard.
    void setCurrent(const std::optional<Key>& key, bool announce = true);
    void keepCurrent(std::ptrdiff_t wasAt);
    [[nodiscard]] std::ptrdiff_t indexOf(const std::optional<Key>& key) const;
    void popUpMenu(const Entry& entry, const QPoint& globalPos);
    void rebuild();
    void layoutEntries();
    void updateScrollRange();
    void setHovered(const std::optional<Key>& key);
    void releaseRows();
    // Whether the pointer is over the rows (a point of the viewport, else where the
    // pointer is now): the list's empty part below them holds nothing in place.
    [[nodiscard]] bool pointerOnRows(std::optional<QPointF> at = std::nullopt) const;
    [[nodiscard]] double hoverOf(const Key& key) const;
    [[nodiscard]] double moveProgress() const;
    [[nodiscard]] double shownTop(const Entry& entry) const;
    [[nodiscard]] bool animations() const;
    // Which control a point hits: the row and the control's number.
    [[nodiscard]] std::optional<std::pair<Key, int>> controlAt(const QPointF& point) const;
    void paintEmptyState(QPainter& painter, const QRectF& rect) const;
    void paintArchiveHeader(QPainter& painter, const QRectF& rect) const;
    [[nodiscard]] QRectF archiveHeaderHit(const QRectF& rect) const;

    TodosStore& store_;
    UserDefaults& defaults_;
    std::vector<Entry> entries_;
    double contentHeight_ = 0;
    bool archiveExpanded_ = false;
    bool built_ = false;
    QVariantAnimation move_;
    QVariantAnimation chevron_;
    QVariantAnimation check_;
    double chevronFrom_ = 0;
    std::optional<Key> hovered_;
    std::optional<Key> unhovered_;
    double hoverStartIn_ = 0;
    double hoverStartOut_ = 0;
    QVariantAnimation hover_;
    std::optional<std::pair<Key, int>> pressed_;
    bool holding_ = false;
    QTimer settle_;
    std::optional<Key> current_;
};

} // namespace kyrozand
