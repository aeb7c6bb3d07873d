#pragma once

// One entry on the Tray: its picture (a thumbnail when one is given, else the file's
// icon, else the symbol of its kind) above its name, tinted while selected. The tile
// owns the mouse: it reports clicks with the modifiers held at the release, double
// clicks by the press count the desktop's settings allow, a press moved more than
// 3 logical pixels as the start of a drag, and the context-menu request. It takes the
// keyboard in the Tab order (the view moves it with the arrow keys), with the style's
// focus ring; assistive technologies read it as a list item named after the entry.
// A tile whose file is gone says "Gone" in place of its picture, never a picture kept
// from before.

#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include "Features/Shelf/ShelfItem.h"

namespace kyrozand {

class ShelfTileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{86, 84};
    static constexpr double kDragThreshold = 3.0;

    ShelfTileView(const ShelfItem& item, QWidget* parent = nullptr);

    [[nodiscard]] const ShelfItem& item() const { return item_; }
    void setItem(const ShelfItem& item);
    [[nodiscard]] bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // A picture of the content; a null image returns to the icon or symbol.
    void setThumbnail(const QImage& thumbnail);
    void setAccent(const QColor& accent);
    [[nodiscard]] bool isGone() const { return gone_; }
    [[nodiscard]] bool hasThumbnail() const { return !thumbnail_.isNull(); }
    void setGone(bool gone);

    // The desktop's icon of the file at `path` (by the type its name says), or a null
    // icon.
    [[nodiscard]] static QIcon fileIcon(const QString& path);
    // The symbol of an entry's kind: "doc", "link" or "text.alignleft".
    [[nodiscard]] static QString kindSymbol(const ShelfItem& item);

    [[nodiscard]] QSize sizeHint() const override { return kSize; }

Q_SIGNALS:
    void clicked(Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void dragStarted();
    void menuRequested(const QPoint& globalPosition);
    // The tile took the keyboard by Tab, Shift+Tab or an arrow key.
    void focusedByKeyboard();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void press(QMouseEvent* event);
    void describe();

    ShelfItem item_;
    bool selected_ = false;
    bool gone_ = false;
    QImage thumbnail_;
    QIcon icon_;
    QColor accent_{0x0A, 0x84, 0xFF};
    bool pressed_ = false;
    QPointF pressPosition_;
    QPointF lastPressPosition_;
    quint64 lastPressTime_ = 0;
    bool hasPressed_ = false;
    int clickCount_ = 0;
};

} // namespace kyrozand
