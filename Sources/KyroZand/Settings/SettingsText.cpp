#include "Settings/SettingsText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "Support/ProgramLocale.h"

namespace kyrozand::SettingsText {

QString hoverDelay(double seconds) {
    return ProgramLocale::decimal(seconds, 1) + QLatin1Char('s');
}

QString percent(double value) {
    return QString::number(static_cast<long long>(std::round(value * 100))) + QLatin1Char('%');
}

QString wholeNumber(double value) {
    return QString::number(static_cast<long long>(std::round(value)));
}

std::optional<double> readDimension(const QString& text, double lowest, double highest) {
    // Decimal forms only: no hexadecimal, no "inf" or "nan" words.
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    // An exponent too large reads as "not ok" or as infinity; neither is a size.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return std::clamp(std::round(number), lowest, highest);
}

} // namespace kyrozand::SettingsText
