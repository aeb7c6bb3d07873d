#include "Panel/PanelForeground.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Panel/AppearancePainter.h"

namespace kyrozand::PanelForeground {

namespace {

constexpr char startProperty[] = "zandBackgroundStart";
constexpr char endProperty[] = "zandBackgroundEnd";

// `color` at its own opacity over the opaque `behind`, as the painter blends it.
QColor over(const QColor& color, const QColor& behind) {
    const double a = color.alphaF();
    const auto mix = [a](double front, double back) { return a * front + (1 - a) * back; };
    return QColor::fromRgbF(static_cast<float>(mix(color.redF(), behind.redF())),
                            static_cast<float>(mix(color.greenF(), behind.greenF())),
                            static_cast<float>(mix(color.blueF(), behind.blueF())));
}

} // namespace

QColor at(const QPalette& palette, double opacity) {
    QColor color = palette.color(QPalette::WindowText);
    const QColor faintest = palette.color(QPalette::PlaceholderText);
    // The faintest text is the foreground itself at an opacity where the background
    // chose both; a palette that names another colour there (a field's placeholder grey)
    // sets no floor.
    const double floor = faintest.rgb() == color.rgb() ? faintest.alphaF() : 0.0;
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(std::max(opacity, floor), 0.0, 1.0)));
    return color;
}

QColor at(const QWidget& widget, double opacity) {
    return at(widget.palette(), opacity);
}

QColor tint(const QWidget& widget, double opacity) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// The two ends of the background declared nearest around `widget`, if any.
std::optional<std::pair<QColor, QColor>> declaredBackground(const QWidget& widget) {
    for (const QWidget* holder = &widget; holder != nullptr; holder = holder->parentWidget()) {
        const QVariant start = holder->property(startProperty);
        const QVariant end = holder->property(endProperty);
        if (start.isValid() && end.isValid())
            return std::pair{start.value<QColor>(), end.value<QColor>()};
    }
    return std::nullopt;
}

QColor readable(const QWidget& widget, const QColor& color, double ratio) {
    const auto background = declaredBackground(widget);
    if (!background)
        return color;
    const auto reads = [&](const QColor& behind) {
        return ZandBackground::contrast(over(color, behind), behind) >= ratio;
    };
    if (reads(background->first) && reads(background->second))
        return color;
    return at(widget, color.alphaF());
}

QColor highlight(const QWidget& widget, double opacity) {
    const QColor foreground = at(widget);
    const auto background = declaredBackground(widget);
    for (int hundredths = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 100)); hundredths > 0;
         --hundredths) {
        QColor veil = foreground;
        // In whole steps of 1/255, as it is painted.
        veil.setAlpha(static_cast<int>(std::lround(foreground.alphaF() * hundredths / 100.0 * 255)));
        // The painter blends in whole steps of 1/255 and may land one step nearer the
        // foreground than the exact blend: judged there.
        const auto reads = [&](const QColor& behind) {
            const QColor exact = over(veil, behind);
            const auto step = [](double value, double toward) {
                return std::clamp(value + (toward > value ? 1.0 : -1.0) / 255, 0.0, 1.0);
            };
            const QColor veiled =
                QColor::fromRgbF(static_cast<float>(step(exact.redF(), foreground.redF())),
                                 static_cast<float>(step(exact.greenF(), foreground.greenF())),
                                 static_cast<float>(step(exact.blueF(), foreground.blueF())));
            return ZandBackground::contrast(foreground, veiled) >= 4.5;
        };
        if (!background || (reads(background->first) && reads(background->second)))
            return veil;
    }
    return Qt::transparent;
}

void setBackground(QWidget& owner, const QColor& start, const QColor& end) {
    owner.setProperty(startProperty, start);
    owner.setProperty(endProperty, end);
}

void apply(QPalette& palette, const QColor& foreground, const QColor& faintest) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
            palette.setColor(group, role, foreground);
        palette.setColor(group, QPalette::PlaceholderText, faintest);
    }
}

} // namespace kyrozand::PanelForeground
