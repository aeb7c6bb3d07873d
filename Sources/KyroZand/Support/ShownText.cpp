#include "Support/ShownText.h"

#include <QTextBoundaryFinder>

namespace kyrozand::ShownText {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The end of the last whole code point at or before `limit`.
std::size_t codePointEnd(std::string_view utf8, std::size_t limit) {
    if (limit >= utf8.size())
        return utf8.size();
    while (limit > 0 && isContinuation(utf8[limit]))
        --limit;
    return limit;
}

bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Pure ASCII has no right-to-left letters and no controls: it is shown the same with
// or without an isolate, and stays free of invisible characters.
bool needsIsolate(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return true;
    return false;
}

QString isolate(QString text) {
    if (!needsIsolate(text))
        return text;
    text.prepend(QChar(firstStrongIsolate));
    text.append(QChar(popDirectionalIsolate));
    return text;
}

// At most 30 combining marks in a row, as in Unicode's stream-safe text format: no
// script needs more, and shaping a stack of thousands of marks on one letter costs a
// tenth of a second even within the byte budget.
QString streamSafe(QString text) {
    constexpr int maximumMarks = 30;
    qsizetype kept = 0;
    int marks = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                : text.at(i).unicode();
        const qsizetype units = c >= 0x10000 ? 2 : 1;
        marks = QChar::combiningClass(c) != 0 ? marks + 1 : 0;
        if (marks <= maximumMarks) {
            for (qsizetype k = 0; k < units; ++k)
                text[kept++] = text.at(i + k);
        }
        i += units;
    }
    text.truncate(kept);
    return text;
}

QString cut(std::string_view utf8) {
    if (static_cast<qsizetype>(utf8.size()) <= byteBudget)
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Only the budget and a little beyond it is ever decoded: enough to see whether
    // the cut falls between two clusters.
    const std::size_t budgetEnd = codePointEnd(utf8, static_cast<std::size_t>(byteBudget));
    const std::size_t lookEnd = codePointEnd(utf8, budgetEnd + 64);
    const QString head = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(budgetEnd));
    const QString look = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(lookEnd));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, look);
    finder.setPosition(static_cast<qsizetype>(head.size()));
    if (finder.isAtBoundary())
        return head;
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > 0)
        return head.left(previous);
    // One cluster larger than the budget: it is cut inside, at a code point.
    return head;
}

} // namespace

QString bounded(std::string_view utf8) {
    return streamSafe(cut(utf8));
}

QString outside(std::string_view utf8) {
    return isolate(bounded(utf8));
}

QString outside(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return outside(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString forReview(std::string_view utf8) {
    const QString text = bounded(utf8);
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text.at(i).unicode();
        if (isDirectionControl(c))
            shown += QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += text.at(i);
    }
    return isolate(shown);
}

} // namespace kyrozand::ShownText
