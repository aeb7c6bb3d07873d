#include "Features/Notes/NotesCharacterCount.h"

#include "zand/Text.h"

#include <algorithm>

namespace kyrozand::notesCharacterCount {

namespace {

// A character that no extended grapheme cluster rule joins to a neighbour of the same
// kind (CR LF aside): an ASCII character, a cased letter (Latin, Greek, Cyrillic and the
// like), a kana or a CJK ideograph. None of them is a mark, a joiner, a prepended sign,
// a Hangul jamo, a regional indicator or an emoji.
bool standsAlone(char16_t c) {
    if (c < 0x80)
        return true;
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30a1 && c <= 0x30fa) || (c >= 0x3400 && c <= 0x4dbf) ||
        (c >= 0x4e00 && c <= 0x9fff))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Letter_Lowercase || category == QChar::Letter_Uppercase ||
           category == QChar::Letter_Titlecase;
}

// Whether the extended grapheme cluster rules break between `a` and `b` whatever comes
// before or after them: around a line feed (but inside CR LF), and between two
// characters that stand alone, so that a long line of plain text has such places too.
bool alwaysBreaks(char16_t a, char16_t b) {
    if (a == u'\r' && b == u'\n')
        return false;
    return a == u'\n' || b == u'\n' || (standsAlone(a) && standsAlone(b));
}

} // namespace

qint64 whole(QStringView text) {
    return static_cast<qint64>(zand::text::characterCount(text.toUtf8().toStdString()));
}

Span around(QStringView text, qsizetype position, qsizetype length) {
    const qsizetype size = text.size();
    Span span{position, position + length};
    // Both neighbours of a boundary lie outside the range, so the edit cannot move it;
    // a boundary right after a line feed holds whatever follows.
    while (span.start > 0 && !(text[span.start - 1] == u'\n' ||
                               (span.start < position &&
                                alwaysBreaks(text[span.start - 1].unicode(), text[span.start].unicode()))))
        --span.start;
    while (span.end < size && !(span.end > position + length &&
                                alwaysBreaks(text[span.end - 1].unicode(), text[span.end].unicode())))
        ++span.end;
    return span;
}

qsizetype partEnd(QStringView text, qsizetype from, qsizetype length) {
    const qsizetype size = text.size();
    const qsizetype end = from + std::max<qsizetype>(1, length);
    if (end >= size)
        return size;
    const auto holds = [&](qsizetype at) { return alwaysBreaks(text[at - 1].unicode(), text[at].unicode()); };
    for (qsizetype at = end; at > from + length / 2; --at)
        if (holds(at))
            return at;
    for (qsizetype at = end + 1; at < size && at < end + length; ++at)
        if (holds(at))
            return at;
    return size;
}

} // namespace kyrozand::notesCharacterCount
