/*
 * Turns an appearance into JSON and back, and brings its values into the ranges that drawing
 * expects. Decoding and limiting are separate steps: fromJson() keeps the numbers and words as it
 * reads them, so a caller has to use normalized() before relying on a range or on a known style or
 * direction. normalized() works on a copy and leaves the object it is called on unchanged.
 */
#include "Support/ZandAppearance.h"

#include <algorithm>
#include <cmath>

namespace kyrozand {

namespace json = zand::json;

namespace {

// A NaN would pass through both comparisons unchanged, so it is caught first. Infinity takes the
// default too, not the nearer limit: an infinite width becomes 760, while 5000 becomes 3840 and
// 200 becomes 600.
double clamped(double value, double low, double high, double whenNotFinite) {
    if (!std::isfinite(value))
        return whenNotFinite;
    return std::min(std::max(value, low), high);
}

bool isBackgroundStyle(const QString& s) {
    return s == QLatin1String("black") || s == QLatin1String("solid") || s == QLatin1String("gradient") ||
           s == QLatin1String("artwork");
}

bool isDirection(const QString& s) {
    return s == QLatin1String("vertical") || s == QLatin1String("horizontal") ||
           s == QLatin1String("diagonal");
}

QString requiredText(const json::ObjectReader& r, const char* key) {
    return QString::fromStdString(r.required<std::string>(key));
}

} // namespace

ZandAppearance ZandAppearance::normalized() const {
    ZandAppearance a = *this;
    a.opacity = clamped(opacity, 0, 1, 1);
    a.startOpacity = clamped(startOpacity, 0, 1, 1);
    a.endOpacity = clamped(endOpacity, 0, 1, 0);
    a.width = clamped(width, 600, 3840, 760);
    a.height = clamped(height, 300, 560, 400);
    a.cornerRadius = clamped(cornerRadius, 10, 40, 24);
    // The words are compared exactly, including case, so "Solid" falls back to "black".
    if (!isBackgroundStyle(backgroundStyle))
        a.backgroundStyle = QStringLiteral("black");
    if (!isDirection(direction))
        a.direction = QStringLiteral("vertical");
    return a;
}

ZandAppearance ZandAppearance::fromJson(const json::Value& value) {
    const json::ObjectReader r(value);
    ZandAppearance a;
    a.backgroundStyle = requiredText(r, "backgroundStyle");
    a.startHex = requiredText(r, "startHex");
    a.endHex = requiredText(r, "endHex");
    a.accentHex = requiredText(r, "accentHex");
    a.opacity = r.required<double>("opacity");
    a.fades = r.required<bool>("fades");
    a.startOpacity = r.required<double>("startOpacity");
    a.endOpacity = r.required<double>("endOpacity");
    a.direction = requiredText(r, "direction");
    a.borderGlow = r.required<bool>("borderGlow");
    a.width = r.required<double>("width");
    a.height = r.required<double>("height");
    a.cornerRadius = r.required<double>("cornerRadius");
    return a;
}

// The keys must stay the same as those in fromJson(), which requires each of them.
json::Value ZandAppearance::toJson() const {
    json::Value v = json::object();
    v["backgroundStyle"] = backgroundStyle.toStdString();
    v["startHex"] = startHex.toStdString();
    v["endHex"] = endHex.toStdString();
    v["accentHex"] = accentHex.toStdString();
    v["opacity"] = json::encode(opacity);
    v["fades"] = fades;
    v["startOpacity"] = json::encode(startOpacity);
    v["endOpacity"] = json::encode(endOpacity);
    v["direction"] = direction.toStdString();
    v["borderGlow"] = borderGlow;
    v["width"] = json::encode(width);
    v["height"] = json::encode(height);
    v["cornerRadius"] = json::encode(cornerRadius);
    return v;
}

} // namespace kyrozand
