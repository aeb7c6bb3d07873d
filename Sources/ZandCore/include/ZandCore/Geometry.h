#pragma once

// Points, sizes and rectangles in screen coordinates with the origin at the bottom
// left and y growing upwards, so a rectangle's maximum y is its top edge. Lengths are
// points as doubles; nothing is rounded.

#include <algorithm>

namespace zand {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same area with a non-negative width and height.
    [[nodiscard]] Rect standardized() const {
        Rect r = *this;
        if (r.width < 0) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }

    [[nodiscard]] double minX() const { return std::min(x, x + width); }
    [[nodiscard]] double maxX() const { return std::max(x, x + width); }
    [[nodiscard]] double midX() const { return x + width / 2; }
    [[nodiscard]] double minY() const { return std::min(y, y + height); }
    [[nodiscard]] double maxY() const { return std::max(y, y + height); }
    [[nodiscard]] double midY() const { return y + height / 2; }
    [[nodiscard]] Size size() const { return {width, height}; }

    // Minimum edges inside, maximum edges outside; an empty rectangle holds nothing.
    [[nodiscard]] bool contains(Point p) const {
        const Rect r = standardized();
        return r.width > 0 && r.height > 0 && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y &&
               p.y < r.y + r.height;
    }

    // Shrunk by dx on the left and right and dy at the bottom and top (grown when negative).
    [[nodiscard]] Rect insetBy(double dx, double dy) const {
        const Rect r = standardized();
        return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
    }

    // Two rectangles are equal when they cover the same area, however they are written.
    friend bool operator==(const Rect& a, const Rect& b) {
        const Rect sa = a.standardized();
        const Rect sb = b.standardized();
        return sa.x == sb.x && sa.y == sb.y && sa.width == sb.width && sa.height == sb.height;
    }
};

} // namespace zand
