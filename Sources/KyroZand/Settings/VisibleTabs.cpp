/*
 * Reads and edits a comma-separated list kept in one string. contains() and withTab() both go
 * through parse(), so they agree on what counts as an entry.
 */
#include "Settings/VisibleTabs.h"

namespace kyrozand::VisibleTabs {

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString& piece) {
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isBlank(piece[start]))
        ++start;
    // For a piece of blanks only, start has already reached end, so this loop does not run and the
    // result is empty.
    while (end > start && isBlank(piece[end - 1]))
        --end;
    return piece.mid(start, end - start);
}

} // namespace

QStringList parse(const QString& text) {
    QStringList entries;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString trimmed = trimBlanks(piece);
        if (!trimmed.isEmpty())
            entries.append(std::move(trimmed));
    }
    return entries;
}

bool contains(const QString& text, const QString& raw) {
    return parse(text).contains(raw);
}

// Turning "c" on in " a, b ,a" gives "a,b,a,c": existing duplicates stay. Turning "a" off gives
// "b".
QString withTab(const QString& text, const QString& raw, bool visible) {
    QStringList entries = parse(text);
    if (visible) {
        if (!entries.contains(raw))
            entries.append(raw);
    } else {
        entries.removeAll(raw);
    }
    return entries.join(QLatin1Char(','));
}

} // namespace kyrozand::VisibleTabs
