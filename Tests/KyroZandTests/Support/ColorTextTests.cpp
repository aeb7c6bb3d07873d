/*
 * Covers the two directions between colours and their hex text, and the binding that joins them to
 * a stored string. Reading accepts almost any text and yields an opaque colour, while writing
 * knows a single form. The binding reads through the getter each time and writes only on a set, so
 * text in another form stays as it was until a colour is chosen.
 */
#include <QColor>
#include <QString>

#include <gtest/gtest.h>

#include "Support/ColorText.h"

using namespace kyrozand;

// The digits are read as one number, whose low 24 bits give red, green and blue. "#FFF" is thus
// 0x000FFF, which gives 0, 15 and 255, and "#12zz" stops at 0x12, so only blue gets a value, 18.
// Text without usable digits gives black.
TEST(ColorText, ReadingIsLenientAndNeverFails) {
    const struct {
        QString text;
        int r, g, b;
    } cases[] = {
        {QStringLiteral("#C7EB87"), 199, 235, 135},
        {QStringLiteral("C7EB87"), 199, 235, 135},
        {QStringLiteral("  #c7eb87 \n"), 199, 235, 135},
        {QStringLiteral("0xC7EB87"), 199, 235, 135},
        {QStringLiteral("0XC7EB87"), 199, 235, 135},
        {QStringLiteral("#FFF"), 0, 15, 255},     // not expanded
        {QStringLiteral("#80FF0000"), 255, 0, 0}, // the first byte is dropped
        {QStringLiteral("#GG0000"), 0, 0, 0},
        {QStringLiteral(""), 0, 0, 0},
        {QStringLiteral("#"), 0, 0, 0},
        {QStringLiteral("#12zz"), 0, 0, 18},  // digits up to the first other character
        {QStringLiteral("#12 34"), 0, 0, 18}, // inner space ends the number
        {QStringLiteral("0x"), 0, 0, 0},
        {QStringLiteral("#FFFFFFFFFFFFFFFFFF"), 255, 255, 255}, // too large: the largest number
        {QStringLiteral("«#00FF00»"), 0, 255, 0},               // punctuation of any script is trimmed
        {QStringLiteral("é00FF00"), 0, 0, 0},                   // a letter is kept and stops the number
        {QStringLiteral("#0000FF\u0301"), 0, 0, 255},           // a trailing mark stays but ends the digits
        {QStringLiteral("\U0001F3A8#ABCDEF\U0001F3A8"), 171, 205, 239}, // symbols outside the BMP
    };
    for (const auto& c : cases) {
        const QColor color = colorFromHex(c.text);
        // Even unreadable text gives a valid colour, so callers can't detect bad input from the
        // result.
        EXPECT_TRUE(color.isValid());
        EXPECT_EQ(color.red(), c.r) << c.text.toStdString();
        EXPECT_EQ(color.green(), c.g) << c.text.toStdString();
        EXPECT_EQ(color.blue(), c.b) << c.text.toStdString();
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(ColorText, WritingIsSixUpperCaseDigits) {
    EXPECT_EQ(hexString(QColor(199, 235, 135)), QStringLiteral("#C7EB87"));
    EXPECT_EQ(hexString(QColor(0, 0, 0)), QStringLiteral("#000000"));
    // Alpha is not written: a nearly transparent white gives the same text as an opaque one.
    EXPECT_EQ(hexString(QColor(255, 255, 255, 10)), QStringLiteral("#FFFFFF"));
    // An invalid colour is written as black.
    EXPECT_EQ(hexString(QColor()), QStringLiteral("#000000"));
    EXPECT_EQ(hexString(QColor::fromHsv(120, 255, 255)), QStringLiteral("#00FF00"));
    // Extended-range components are clamped; an exact half (0.5 × 255) rounds up.
    EXPECT_EQ(hexString(QColor::fromRgbF(1.5f, -0.5f, 0.5f)), QStringLiteral("#FF0080"));
    // Only text already in the written form survives the round trip unchanged; "#c7eb87" would
    // come back in upper case.
    for (const char* text : {"#C7EB87", "#000000", "#FFFFFF", "#0A0B0C"})
        EXPECT_EQ(hexString(colorFromHex(QString::fromLatin1(text))), QString::fromLatin1(text));
}

TEST(ColorText, TheBindingRewritesTextOnlyWhenAColourIsSet) {
    QString stored = QStringLiteral("#c7eb87");
    int writes = 0;
    const ColorBinding binding = colorBinding([&] { return stored; },
                                              [&](const QString& t) {
                                                  stored = t;
                                                  ++writes;
                                              });
    EXPECT_EQ(binding.get(), QColor(199, 235, 135));
    EXPECT_EQ(stored, QStringLiteral("#c7eb87"));
    EXPECT_EQ(writes, 0);
    // Setting the colour just read still writes: the value is the same, but the text takes its
    // upper-case form. This is the first of the two writes counted at the end.
    binding.set(binding.get());
    EXPECT_EQ(stored, QStringLiteral("#C7EB87"));
    binding.set(QColor(1, 2, 3));
    EXPECT_EQ(stored, QStringLiteral("#010203"));
    EXPECT_EQ(writes, 2);
}
