#include "Support/ColorText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QChar>
#include <QList>

namespace kyrozand {

namespace {

// Letters, marks and digits of any script count as the text itself; everything else
// at either end ("#", spaces, punctuation, symbols) is packaging.
bool isAlphanumeric(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

int hexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

// An optional "0x", then hexadecimal digits up to the first other character; no digit
// reads as 0 and a number past 64 bits as the largest 64-bit one.
std::uint64_t scanHex(const QList<uint>& s, qsizetype begin, qsizetype end) {
    qsizetype i = begin;
    if (end - i >= 2 && s[i] == U'0' && (s[i + 1] == U'x' || s[i + 1] == U'X'))
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < end; ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0)
            break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

int component(float value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(std::round(static_cast<double>(value) * 255.0), 0.0, 255.0));
}

} // namespace

QColor colorFromHex(QStringView text) {
    const QList<uint> s = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && !isAlphanumeric(s[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(s[end - 1]))
        --end;
    const std::uint64_t number = scanHex(s, begin, end);
    return QColor::fromRgb(static_cast<int>((number >> 16) & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                           static_cast<int>(number & 0xFF));
}

QString hexString(const QColor& color) {
    int r = 0;
    int g = 0;
    int b = 0;
    if (color.isValid()) {
        // Any colour model converts to RGB; components of an extended-range colour
        // outside 0…1 are clamped by the conversion.
        const QColor rgb = color.toRgb();
        r = component(rgb.redF());
        g = component(rgb.greenF());
        b = component(rgb.blueF());
    }
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

ColorBinding colorBinding(std::function<QString()> getText, std::function<void(const QString&)> setText) {
    return ColorBinding{[getText] { return colorFromHex(getText()); },
                        [setText](const QColor& color) { setText(hexString(color)); }};
}

} // namespace kyrozand
