#pragma once

// The standard tile every plugin icon is drawn with: a tinted rounded square, the
// icon's symbol in the tint and, when the catalogue knows it, a badge symbol in a
// small circle at the lower right. Every measure is a fixed fraction of the tile's
// edge, so one look holds at every size.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include "zand/PluginIcon.h"

class QPainter;

namespace zand {

class PluginIconView final : public QWidget {
    Q_OBJECT
public:
    // Drawn instead of a symbol the catalogue does not hold.
    static constexpr const char* fallbackSymbol = "square.stack.3d.up.fill";
    // The tint of a colour text that is not a hexadecimal number.
    static constexpr unsigned fallbackTint = 0x7C83FF;

    PluginIconView(PluginIcon icon, double size, QWidget* parent = nullptr);

    [[nodiscard]] const PluginIcon& icon() const { return icon_; }
    [[nodiscard]] double size() const { return size_; }
    void setIcon(PluginIcon icon);

    // The tile in the square of edge `size` whose top-left corner is `origin`.
    static void paint(QPainter& painter, const PluginIcon& icon, QPointF origin, double size);
    [[nodiscard]] static QColor tint(const std::string& color);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PluginIcon icon_;
    double size_;
};

} // namespace zand
