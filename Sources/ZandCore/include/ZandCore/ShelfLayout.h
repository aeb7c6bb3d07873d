#pragma once

#include "ZandCore/Geometry.h"

namespace zand {

// Where a panel window sits and how far its content starts below its top edge.
struct ShelfLayout {
    Rect frame;
    double contentTopInset = 0; // 0 when closed

    friend bool operator==(const ShelfLayout&, const ShelfLayout&) = default;
};

} // namespace zand
