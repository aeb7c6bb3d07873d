#pragma once

#include <QString>
#include <QStringView>

namespace kyrozand::notesCharacterCount {

// The characters of a note as the user sees them (extended grapheme clusters), counted
// as `zand::text::characterCount` counts its UTF-8 form.
[[nodiscard]] qint64 whole(QStringView text);

// The part of `text` around the range [position, position + length) that an edit of
// that range can change the clusters of: it starts and ends where a cluster boundary
// stays whatever the range becomes (the text's ends, after a line feed, between two
// ASCII characters other than CR LF), outside the range. Counting this part before and
// after the edit gives the change of the whole count; for ordinary text the part is a
// few characters, so a keystroke costs the same in any length of note.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};
[[nodiscard]] Span around(QStringView text, qsizetype position, qsizetype length);

// Where a part of `text` counted from `from` may end, about `length` characters on: at a
// cluster boundary that holds whatever surrounds it (the rule above), so the parts'
// counts add up to the whole's; the text's end when there is none near.
[[nodiscard]] qsizetype partEnd(QStringView text, qsizetype from, qsizetype length);

} // namespace kyrozand::notesCharacterCount
