#include "Features/Notes/NotesCharacterCount.h"

#include "zand/Text.h"

namespace kyrozand::notesCharacterCount {

namespace {

// Whether the extended grapheme cluster rules break between `a` and `b` whatever comes
// before or after them: around a line feed (but inside CR LF) and between two ASCII
// characters. No rule joins an ASCII character to its neighbour except CR LF.
bool alwaysBreaks(char16_t a, char16_t b) {
    if (a == u'\r' && b == u'\n')
        return false;
    return a == u'\n' || b == u'\n' || (a < 0x80 && b < 0x80);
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

} // namespace kyrozand::notesCharacterCount
