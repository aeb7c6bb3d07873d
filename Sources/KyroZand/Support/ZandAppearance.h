#pragma once

// How a notch panel looks: background style and colours, opacities, gradient
// direction, border glow and the open panel's size and corner radius.

#include <QString>

#include "zand/Json.h"

namespace kyrozand {

struct ZandAppearance {
    QString backgroundStyle = QStringLiteral("black"); // "black", "solid", "gradient", "artwork"
    QString startHex = QStringLiteral("#101018");
    QString endHex = QStringLiteral("#000000");
    QString accentHex = QStringLiteral("#C7EB87");
    double opacity = 1;
    bool fades = false;
    double startOpacity = 1;
    double endOpacity = 0;
    QString direction = QStringLiteral("vertical"); // "vertical", "horizontal", "diagonal"
    bool borderGlow = false;
    double width = 760;       // open panel, points
    double height = 400;      // open panel, points
    double cornerRadius = 24; // points

    // Every field brought into its range; what every reader of an appearance applies.
    // Colour texts are left as they are: they are read leniently when drawn.
    [[nodiscard]] ZandAppearance normalized() const;

    // All thirteen members are required with their JSON types; decoding does not normalize.
    [[nodiscard]] static ZandAppearance fromJson(const zand::json::Value& value);
    [[nodiscard]] zand::json::Value toJson() const;

    friend bool operator==(const ZandAppearance&, const ZandAppearance&) = default;
};

} // namespace kyrozand
