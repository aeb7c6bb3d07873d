#pragma once

#include <QString>

#include "Support/ZandAppearance.h"
#include "zand/Json.h"

namespace kyrozand {

// One display's own appearance, with the display's name as it was when it was saved.
struct DisplayAppearance {
    QString name;
    ZandAppearance appearance;

    // Both members are required.
    [[nodiscard]] static DisplayAppearance fromJson(const zand::json::Value& value);
    [[nodiscard]] zand::json::Value toJson() const;

    friend bool operator==(const DisplayAppearance&, const DisplayAppearance&) = default;
};

} // namespace kyrozand
