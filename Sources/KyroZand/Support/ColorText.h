#pragma once

// The one way colours are written as text ("#" and six hexadecimal digits) and read back.

#include <functional>

#include <QColor>
#include <QString>
#include <QStringView>

namespace kyrozand {

// Reads colour text leniently and never fails: characters that are not letters, marks
// or digits are dropped from both ends, an optional "0x" is skipped, and the hexadecimal
// digits up to the first other character make a number whose low 24 bits are red, green
// and blue. Text without a digit gives black. "#FFF" is not expanded; "#80FF0000" drops
// its first byte.
[[nodiscard]] QColor colorFromHex(QStringView text);

// "#" and six upper-case hexadecimal digits of the colour in sRGB; components outside
// 0…1 are clamped, an invalid colour is black.
[[nodiscard]] QString hexString(const QColor& color);

// A two-way binding to a colour over a two-way binding to its text: reading converts
// the current text, writing stores the colour's `hexString`. Reading never rewrites.
struct ColorBinding {
    std::function<QColor()> get;
    std::function<void(const QColor&)> set;
};

[[nodiscard]] ColorBinding colorBinding(std::function<QString()> getText,
                                        std::function<void(const QString&)> setText);

} // namespace kyrozand
