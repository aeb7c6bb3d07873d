#pragma once

// The rows (or, for files, the tiles) of a collection, drawn rather than built from
// widgets: only the rows inside the visible part are painted, so a long list costs
// what a screenful costs. A tap selects; it never runs anything.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PaintedCellsAccessible.h"
#include "zand/PluginCollectionRules.h"

namespace zand {

class CollectionItemList final : public QWidget, public AccessibleCells {
    Q_OBJECT
public:
    CollectionItemList(const CollectionLocale& locale, QWidget* parent = nullptr);

    void setItems(PluginCollection::Layout layout, std::vector<const PluginCollectionItem*> items, bool grid,
                  std::optional<std::string> selection);

    // Called with the id of a tapped item.
    std::function<void(const std::string&)> tapped;

    // Where each item lies, for taps and for a look at the layout.
    [[nodiscard]] const std::vector<QRect>& itemRects() const { return rects_; }
    [[nodiscard]] QSize sizeHint() const override;

    // Each row or tile: "title, subtitle", selected or not; a press selects it.
    [[nodiscard]] int accessibleCellCount() const override { return static_cast<int>(items_.size()); }
    [[nodiscard]] QRect accessibleCellRect(int index) const override;
    [[nodiscard]] QString accessibleCellName(int index) const override;
    [[nodiscard]] bool accessibleCellSelected(int index) const override;
    [[nodiscard]] bool accessibleCellEnabled(int) const override { return true; }
    [[nodiscard]] QAccessible::Role accessibleCellRole() const override { return QAccessible::ListItem; }
    void accessibleCellPress(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    [[nodiscard]] int rowHeight(const PluginCollectionItem& item) const;
    [[nodiscard]] int tileHeight() const;
    void paintInboxRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const;
    void paintTaskRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const;
    void paintFileRow(QPainter& p, const PluginCollectionItem& item, const QRect& r) const;
    void paintTile(QPainter& p, const PluginCollectionItem& item, const QRect& r, bool selected) const;
    [[nodiscard]] int taskTitleHeight(const PluginCollectionItem& item, int width) const;

    const CollectionLocale& locale_;
    PluginCollection::Layout layout_ = PluginCollection::Layout::inbox;
    std::vector<const PluginCollectionItem*> items_;
    std::vector<QRect> rects_;
    bool grid_ = false;
    std::optional<std::string> selection_;
    int contentHeight_ = 0;
};

} // namespace zand
