// Outside texts within a number of lines: wrapped between words, a word longer than a
// line broken anywhere, the last line ending in an ellipsis when the text goes on, and
// the whole text kept as the tooltip and the accessible name.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>

#include "Support/ElidedLabel.h"

using kyrozand::ElidedLabel;

namespace {

const QChar kEllipsis(0x2026);

QString joined(const QStringList& lines) {
    return lines.join(QString());
}

} // namespace

TEST(ElidedLabel, LinesWrapBreakLongWordsAndEndWithAnEllipsis) {
    const QFont font;
    const QFontMetricsF metrics(font);
    const int width = static_cast<int>(metrics.horizontalAdvance(QStringLiteral("count_gre")));
    const QString longWord = QStringLiteral("count_greeting_count_greeting_count_greeting");
    const QString fiveLines = QStringLiteral("one\ntwo\nthree\nfour\nfive");
    struct Case {
        const char* name;
        QString text;
        int maximumLines;
        int lines;     // expected number of lines
        bool ellipsis; // whether the last one ends in "…"
    } cases[] = {
        {"fits", QStringLiteral("Go"), 3, 1, false},
        {"a long word, no limit", longWord, 0, -1, false},
        {"a long word in two lines", longWord, 2, 2, true},
        {"one line", longWord, 1, 1, true},
        {"line breaks within the limit", QStringLiteral("one\ntwo"), 3, 2, false},
        {"line breaks over the limit", fiveLines, 3, 3, true},
        {"the limit exactly", QStringLiteral("one\ntwo\nthree"), 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = ElidedLabel::lines(c.text, font, width, c.maximumLines);
        if (c.lines > 0)
            EXPECT_EQ(lines.size(), c.lines);
        else
            EXPECT_GT(lines.size(), 3);
        // No line is wider than the room: nothing is cut at the side.
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        EXPECT_EQ(lines.back().endsWith(kEllipsis), c.ellipsis) << lines.back().toStdString();
        if (!c.ellipsis) {
            QString whole = c.text;
            EXPECT_EQ(joined(lines), whole.remove(QLatin1Char('\n')));
        }
    }
}

TEST(ElidedLabel, KeepsTheWholeTextAndTakesWholeLines) {
    const QString status =
        QStringLiteral("The first line of a status\nthe second\nthe third\nthe fourth\nthe fifth");
    ElidedLabel label(status, 3);
    label.resize(200, label.heightForWidth(200));
    label.show();
    EXPECT_TRUE(label.isCut());
    EXPECT_EQ(label.text().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(label.text().endsWith(kEllipsis));
    EXPECT_EQ(label.toolTip(), status);
    EXPECT_EQ(label.accessibleName(), status);
    EXPECT_EQ(label.heightForWidth(200), 3 * QFontMetrics(label.font()).lineSpacing());

    // A text set through the plain label is the whole text from then on.
    QLabel* plain = &label;
    plain->setText(QStringLiteral("Short"));
    label.resize(201, label.height());
    EXPECT_EQ(label.fullText(), QStringLiteral("Short"));
    EXPECT_EQ(label.text(), QStringLiteral("Short"));
    EXPECT_FALSE(label.isCut());
}

// A text given the width the label asks for is shown whole, whatever the size and
// weight: the width asked for is never a rounding pixel short of the text's.
TEST(ElidedLabel, TextGivenTheWidthItAsksForIsWhole) {
    const QStringList words{QStringLiteral("Greetings"), QStringLiteral("Launches"),
                            QStringLiteral("Page count"), QStringLiteral("Waves"),
                            QStringLiteral("Latest greeting")};
    for (const double size : {7.5, 8.0, 9.0, 9.5, 10.0, 10.5, 11.0, 12.0, 13.0, 15.0, 17.0})
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
            for (const int lines : {1, 2, 0})
                for (const QString& word : words) {
                    ElidedLabel label(word, lines);
                    QFont font = label.font();
                    font.setPointSizeF(size);
                    font.setWeight(weight);
                    label.setFont(font);
                    label.resize(label.sizeHint());
                    EXPECT_FALSE(label.isCut())
                        << word.toStdString() << " at " << size << "pt, weight " << weight << ", " << lines
                        << " lines: " << label.text().toStdString();
                }
}
