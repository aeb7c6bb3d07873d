#include "Features/Notes/NotesEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace kyrozand {

namespace {

constexpr int kPadding = 6;
// The document's own margin, taken from the padding. It is the one Qt's plain-text layout
// assumes when it looks again for the widest line: with any other, that layout finds the
// widest line narrower than it thought at every edit of it, and walks every line of the
// note, making a layout for each, at each key.
constexpr int kDocumentMargin = 4;
// The placeholder's and the text's leading inset.
constexpr int kLeading = 11;

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// As the whole plain text reads the document: paragraph and line ends are line feeds,
// and a no-break space is a space.
void asPlainText(QString& text) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xfdd0:
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
}

// Whether the document reads `text` back as it stands: it reads a CR LF or a lone CR as
// one line end, Unicode's line and paragraph separators (and its own frame marks) as
// line feeds, and a no-break space as a space; nothing else differs.
bool readsAsIs(QStringView text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1 || u == 0x00a0;
    });
}

// A paste's text, or its refusal, with nothing laid out ahead.
PasteTarget::Prepared prepared(QString text, QString refusal = {}) {
    PasteTarget::Prepared made;
    made.text = std::move(text);
    made.refusal = std::move(refusal);
    return made;
}

// Whether [from, to) lies in `text`.
bool room(const QString& text, qsizetype from, qsizetype to) {
    return from >= 0 && from <= to && to <= text.size();
}

// Where a slice of `text` of at most `length` characters ends: after its last line feed,
// where one lies in its second half (a line then never grows across slices); else where
// no CR LF and no surrogate pair is cut.
qsizetype sliceEnd(QStringView text, qsizetype length) {
    if (text.size() <= length)
        return text.size();
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), length - 1);
    if (lineEnd >= length / 2)
        return lineEnd + 1;
    qsizetype cut = length;
    while (cut > 1 && ((text[cut - 1] == QLatin1Char('\r') && text[cut] == QLatin1Char('\n')) ||
                       text[cut - 1].isHighSurrogate()))
        --cut;
    return cut;
}

// Where the piece of a long line that starts at `from` of `text` ends, at most `length`
// characters on: after a space in the piece's last quarter where there is one (the
// break then stands where the line would wrap anyway), else where no surrogate pair and
// no letter and its accent are cut.
qsizetype pieceEnd(QStringView text, qsizetype from, qsizetype length) {
    const qsizetype end = from + length;
    for (qsizetype at = end; at > from + length * 3 / 4; --at)
        if (text[at - 1] == QLatin1Char(' ') || text[at - 1] == QLatin1Char('\t'))
            return at;
    qsizetype cut = end;
    while (cut > from + 1 && (text[cut].isLowSurrogate() || text[cut].isMark()))
        --cut;
    return cut;
}

} // namespace

NotesEditor::NotesEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(kLeading - kDocumentMargin, kPadding - kDocumentMargin, kPadding - kDocumentMargin,
                       kPadding - kDocumentMargin);
    document()->setDocumentMargin(kDocumentMargin);
    setPlaceholderText(QStringLiteral("Start typing\u2026"));
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::PlaceholderText, white(0.60));
    colours.setColor(QPalette::Highlight, white(0.30));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(colours);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // A keyboard user who Tabs into the note Tabs out of it again; Ctrl+Tab types a tab.
    setTabChangesFocus(true);
    setFontSize(13);
    applyLineSpacing();
    connect(document(), &QTextDocument::contentsChange, this, &NotesEditor::contentsChanged);
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &NotesEditor::showSlices);
    tidy_.setSingleShot(true);
    tidy_.setInterval(0);
    connect(&tidy_, &QTimer::timeout, this, &NotesEditor::tidyAfterEdit);
}

QString NotesEditor::withBreaks(QStringView text, qsizetype lineSoFar, std::vector<qsizetype>& at) {
    at.clear();
    QString broken;
    broken.reserve(text.size() + text.size() / kLinePiece + 1);
    qsizetype line = lineSoFar;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        const bool ended = end >= 0;
        if (!ended)
            end = text.size();
        // Cut only a line that would be too long, into pieces of the usual length; the
        // line's part before `from` is a piece of its own when it is long already.
        while (line + (end - from) > kLongestLine) {
            const qsizetype room = kLinePiece - line;
            const qsizetype cut = room > 0 ? pieceEnd(text, from, room) : from;
            broken.append(text.sliced(from, cut - from));
            at.push_back(broken.size());
            broken.append(QChar(QChar::ParagraphSeparator));
            from = cut;
            line = 0;
        }
        broken.append(text.sliced(from, end - from));
        line = ended ? 0 : line + (end - from);
        if (ended)
            broken.append(QLatin1Char('\n'));
        from = end + 1;
    }
    if (at.empty())
        return text.toString();
    return broken;
}

bool NotesEditor::breakAt(qsizetype documentPosition) const {
    return std::binary_search(breaks_.cbegin(), breaks_.cend(), documentPosition);
}

qsizetype NotesEditor::documentAt(qsizetype position) const {
    // The k-th break (from 0) stands before the editor's position `breaks_[k] - k`.
    qsizetype low = 0;
    qsizetype high = static_cast<qsizetype>(breaks_.size());
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (breaks_[static_cast<std::size_t>(middle)] - middle < position)
            low = middle + 1;
        else
            high = middle;
    }
    return position + low;
}

qsizetype NotesEditor::textAt(qsizetype documentPosition) const {
    return documentPosition -
           (std::lower_bound(breaks_.cbegin(), breaks_.cend(), documentPosition) - breaks_.cbegin());
}

qsizetype NotesEditor::textLength() const {
    return document()->characterCount() - 1 - static_cast<qsizetype>(breaks_.size());
}

QString NotesEditor::shownText() const {
    QString text = toPlainText();
    if (breaks_.empty())
        return text;
    // Closed up in one pass: a removal at each break moved the rest of the text each time.
    QChar* const data = text.data();
    const qsizetype size = text.size();
    qsizetype to = 0;
    qsizetype from = 0;
    for (const qsizetype at : breaks_) {
        if (at >= size)
            break;
        std::copy(data + from, data + at, data + to);
        to += at - from;
        from = at + 1;
    }
    std::copy(data + from, data + size, data + to);
    text.truncate(to + (size - from));
    return text;
}

void NotesEditor::insertBroken(QTextCursor& at, QStringView text) {
    std::vector<qsizetype> offsets;
    const qsizetype start = at.position();
    const QString broken = withBreaks(text, at.positionInBlock(), offsets);
    quietly([&] { at.insertText(broken); });
    if (!offsets.empty()) {
        auto place = std::lower_bound(breaks_.begin(), breaks_.end(), start);
        std::vector<qsizetype> added;
        added.reserve(offsets.size());
        for (const qsizetype offset : offsets)
            added.push_back(start + offset);
        breaks_.insert(place, added.cbegin(), added.cend());
    }
    // The length the next edit is measured against counts none of the breaks.
    length_ = textLength();
    // The line it ends in may go on after it.
    breakLongLines(at.position(), at.position());
}

void NotesEditor::breakLongLines(qsizetype from, qsizetype to) {
    QTextBlock block = document()->findBlock(static_cast<int>(from));
    const QTextBlock last = document()->findBlock(static_cast<int>(to));
    while (block.isValid()) {
        const QTextBlock next = block.next();
        const bool end = block == last;
        if (block.length() - 1 > kLongestLine) {
            // From its end back, so the places found first stay where they are.
            const QString text = block.text();
            std::vector<qsizetype> cuts;
            for (qsizetype piece = 0; text.size() - piece > kLongestLine;) {
                piece = pieceEnd(text, piece, kLinePiece);
                cuts.push_back(piece);
            }
            QTextCursor at(document());
            for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut) {
                const qsizetype place = block.position() + *cut;
                at.setPosition(static_cast<int>(place));
                quietly([&] { at.insertText(QString(QChar(QChar::ParagraphSeparator))); });
                breaks_.insert(std::lower_bound(breaks_.begin(), breaks_.end(), place), place);
            }
            length_ = textLength();
        }
        if (end)
            break;
        block = next;
    }
}

void NotesEditor::tidyAfterEdit() {
    tidy_.stop();
    if (tidyFrom_ >= 0) {
        const qsizetype length = textLength();
        const qsizetype from = documentAt(std::min(tidyFrom_, length));
        const qsizetype to = documentAt(std::min(tidyTo_, length));
        tidyFrom_ = tidyTo_ = -1;
        breakLongLines(from, to);
    }
    // A step that took a break away would put it back as a line end of the note: none of
    // the steps before is kept.
    if (std::exchange(breakTaken_, false))
        document()->clearUndoRedoStacks();
}

QMimeData* NotesEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || breaks_.empty())
        return QPlainTextEdit::createMimeDataFromSelection();
    const qsizetype start = cursor.selectionStart();
    const qsizetype end = cursor.selectionEnd();
    QString text = cursor.selectedText();
    auto first = std::lower_bound(breaks_.cbegin(), breaks_.cend(), start);
    auto last = std::lower_bound(breaks_.cbegin(), breaks_.cend(), end);
    for (auto at = last; at != first;) {
        --at;
        text.remove(*at - start, 1);
    }
    asPlainText(text);
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void NotesEditor::stepOverBreak(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || breaks_.empty())
        return;
    const qsizetype at = cursor.position();
    if ((event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord)) && breakAt(at))
        cursor.setPosition(static_cast<int>(at + 1));
    else if ((event->key() == Qt::Key_Backspace || event->matches(QKeySequence::DeleteStartOfWord)) &&
             at > 0 && breakAt(at - 1))
        cursor.setPosition(static_cast<int>(at - 1));
    else
        return;
    setTextCursor(cursor);
}

QString NotesEditor::asTyped(QString text) {
    if (readsAsIs(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;
        if (u == 0x00a0)
            out += QLatin1Char(' ');
        else if (u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1)
            out += QLatin1Char('\n');
        else
            out += text[i];
    }
    return out;
}

qsizetype NotesEditor::gapLength() const {
    const QString* note = source_ ? source_() : nullptr;
    return note != nullptr ? std::max<qsizetype>(0, note->size() - shown_) : 0;
}

QStringView NotesEditor::gap() const {
    const qsizetype length = gapLength();
    if (length == 0)
        return {};
    const QString& note = *source_();
    return QStringView(note).sliced(std::min(gapNote_, note.size() - length), length);
}

qsizetype NotesEditor::gapBefore(qsizetype delta) const {
    const QString* note = source_ ? source_() : nullptr;
    return note != nullptr ? std::max<qsizetype>(0, note->size() - delta - shown_) : 0;
}

qsizetype NotesEditor::inDocument(qsizetype position) const {
    const qsizetype gap = gapLength();
    if (position <= gapAt_)
        return position;
    if (position >= gapAt_ + gap)
        return position - gap;
    return gapAt_;
}

qsizetype NotesEditor::inNote(qsizetype position) const {
    if (position < gapAt_ || (position == gapAt_ && !afterGap_))
        return position;
    return position + gapLength();
}

QString NotesEditor::wholeText() const {
    QString text = shownText();
    if (const QStringView rest = gap(); !rest.isEmpty())
        text.insert(std::min(gapAt_, text.size()), rest);
    return text;
}

void NotesEditor::contentsChanged(int documentPosition, int documentRemoved, int added) {
    // The breaks in the removed part went with it; those after it moved. A change of the
    // editor's own puts its breaks in afterwards; the user's adds none (a line end the
    // user typed or pasted is the note's).
    const auto first = std::lower_bound(breaks_.begin(), breaks_.end(), qsizetype(documentPosition));
    const auto last =
        std::lower_bound(first, breaks_.end(), qsizetype(documentPosition) + qsizetype(documentRemoved));
    const qsizetype breaksBefore = first - breaks_.begin();
    const qsizetype taken = last - first;
    const auto after = breaks_.erase(first, last);
    for (auto at = after; at != breaks_.end(); ++at)
        *at += added - documentRemoved;
    const qsizetype length = textLength();
    if (showing_) {
        length_ = length;
        return;
    }
    const qsizetype position = documentPosition - breaksBefore;
    qsizetype removed = documentRemoved - taken;
    breakTaken_ = breakTaken_ || taken > 0;
    // The lines it changed may now be too long: broken once the edit is done (the
    // document may not be changed while it tells of a change).
    tidyFrom_ = tidyFrom_ < 0 ? position : std::min(tidyFrom_, position);
    tidyTo_ = std::max(tidyTo_, position + added);
    tidy_.start();
    // The user's edit: a cursor waiting for its place stays where the user put it.
    restoreAnchor_ = restorePosition_ = -1;
    // A change that reaches the document's closing paragraph end counts it as well:
    // the text ends before it.
    if (const qsizetype past = position + removed - length_; past > 0 && position + added - length == past) {
        removed -= past;
        added -= past;
    }
    if (wholeNext_ || position < 0 || removed < 0 || added < 0 || position + removed > length_ ||
        length_ - removed + added != length) {
        length_ = length;
        wholeNext_ = false;
        linedUp_ = true;
        // The note's part not shown yet stays where it was, as near as the document has
        // it; the note becomes the document's reading of the rest, which lines up.
        const QString whole = wholeText();
        gapAt_ = gapNote_ = std::min<qsizetype>(gapAt_, length);
        shown_ = length;
        Q_EMIT replaced(whole);
        return;
    }
    length_ = length;
    // The edit in the note's terms: after the gap, it is further on by the gap's length;
    // one across the gap takes the gap with it.
    qsizetype notePosition = position;
    qsizetype noteRemoved = removed;
    if (const qsizetype gap = gapLength(); gap > 0) {
        const qsizetype end = position + removed;
        if (end < gapAt_ || (end == gapAt_ && (position < gapAt_ || !afterGap_))) {
            gapAt_ += added - removed;
            gapNote_ += added - removed;
        } else if (position >= gapAt_) {
            notePosition = position + gap;
        } else {
            noteRemoved = removed + gap;
            gapAt_ = gapNote_ = position + added;
            afterGap_ = false;
        }
    }
    shown_ += added - removed;
    QTextCursor part(document());
    part.setPosition(documentPosition);
    part.setPosition(documentPosition + added, QTextCursor::KeepAnchor);
    QString text = part.selectedText();
    asPlainText(text);
    Q_EMIT edited(notePosition, noteRemoved, text);
}

void NotesEditor::setFontSize(double points) {
    QFont font = this->font();
    if (points > 0 && std::isfinite(points))
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    // The line spacing is in pixels and stays: setting it again would walk every line of
    // a long note.
    setFont(font);
}

void NotesEditor::applyLineSpacing() {
    // Two points between lines; new lines take the format of the line they split.
    QTextBlockFormat spacing;
    spacing.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    showing_ = true;
    // A change of format only: Qt tells it as every character replaced, breaks and all.
    std::vector<qsizetype> breaks = breaks_;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    breaks_ = std::move(breaks);
    showing_ = false;
}

void NotesEditor::quietly(const std::function<void()>& change) {
    showing_ = true;
    document()->setUndoRedoEnabled(false);
    change();
    document()->setUndoRedoEnabled(true);
    showing_ = false;
}

void NotesEditor::showText(const QString& text, bool sameNote, std::optional<qsizetype> cursor) {
    if (sameNote && !cursor && showingWhole() && shownText() == text)
        return;
    const QTextCursor before = textCursor();
    const qsizetype anchorBefore = inNote(textAt(before.anchor()));
    const qsizetype positionBefore = inNote(textAt(before.position()));
    slices_.stop();
    // Without a source to read the rest from, the text goes in whole.
    const qsizetype first = source_ ? sliceEnd(text, kSliceLength) : text.size();
    const QString start = first < text.size() ? text.first(first) : text;
    afterGap_ = false;
    std::vector<qsizetype> breaks;
    const QString broken = withBreaks(start, 0, breaks);
    quietly([&] { setPlainText(broken); });
    breaks_ = std::move(breaks);
    length_ = textLength();
    gapAt_ = textLength();
    gapNote_ = first;
    shown_ = first;
    prepareLayouts(document()->firstBlock(), document()->lastBlock());
    applyLineSpacing();
    // The document reads some characters its own way (CR LF as one line end, a lone CR
    // as a line end, a no-break space as a space): the first edit then reports the whole
    // text, so the note takes the form the user sees, and parts line up from there on.
    wholeNext_ = shownText() != start;
    linedUp_ = textLength() == start.size();
    restoreAnchor_ = cursor ? *cursor : sameNote ? anchorBefore : -1;
    restorePosition_ = cursor ? *cursor : sameNote ? positionBefore : -1;
    restoreCursor();
    if (!showingWhole())
        slices_.start();
}

void NotesEditor::prepareLayouts(QTextBlock from, const QTextBlock& to) {
    // Qt's plain-text layout looks at every line of the note when its widest line gets
    // narrower (a word wrapping onto the next line as the user types), and makes each
    // line's layout object on the way: for a long note, at the first such key, a stop
    // of hundreds of milliseconds. Made here, a slice's worth at a time, that look only
    // walks the lines.
    for (; from.isValid(); from = from.next()) {
        (void)from.layout();
        if (from == to)
            break;
    }
}

bool NotesEditor::belowView(const QTextBlock& block) const {
    // Each line of the note takes at least one line of the view, and a line of the view at
    // least the font's line spacing: more lines never fit than this counts.
    const QTextBlock top = firstVisibleBlock();
    const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 1;
    return top.isValid() && block.isValid() && block.blockNumber() > top.blockNumber() + lines;
}

void NotesEditor::showSlices() {
    // Slices one after another for a short while: a turn of the event loop (a paint, the
    // user's keys) between each two would make a long text come in many times slower.
    QElapsedTimer turn;
    turn.start();
    while (showNextSlice()) {
        if (turn.elapsed() >= kTurnMs && !showingWhole()) {
            slices_.start();
            return;
        }
    }
    afterGap_ = false;
    Q_EMIT shownWhole();
}

bool NotesEditor::showNextSlice() {
    const QStringView rest = gap();
    if (rest.isEmpty())
        return false;
    const qsizetype length = sliceEnd(rest, kSliceLength);
    const QString slice = rest.first(length).toString();
    QTextCursor at(document());
    at.setPosition(static_cast<int>(documentAt(std::min<qsizetype>(gapAt_, textLength()))));
    const qsizetype before = textLength();
    // New lines take the format of the line they continue, line spacing included.
    const QTextBlock first = at.block();
    // A slice past the last line in view changes nothing on screen but the scroll bar.
    // Qt's layout asks for the whole view to be painted again at every change, and each
    // paint hands its large fills to Qt's painting threads and waits for them: on a busy
    // machine a wait that those threads, scheduled late, made last up to a fifth of a
    // second, once or more for every turn of a long note's slices.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const bool unseen = belowView(first);
    const bool wasBlocked = unseen && layout->blockSignals(true);
    insertBroken(at, slice);
    if (unseen) {
        layout->blockSignals(wasBlocked);
        // The scroll bar follows the note's new length.
        Q_EMIT layout->documentSizeChanged(layout->documentSize());
    }
    prepareLayouts(first, at.block());
    linedUp_ = linedUp_ && textLength() - before == slice.size();
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_)
        wholeNext_ = !readsAsIs(slice);
    gapAt_ = textAt(at.position());
    gapNote_ += length;
    shown_ += length;
    restoreCursor();
    return true;
}

void NotesEditor::restoreCursor() {
    if (restorePosition_ < 0)
        return;
    const qsizetype total = shown_ + gapLength();
    const qsizetype anchor = std::min(restoreAnchor_, total);
    const qsizetype position = std::min(restorePosition_, total);
    // Put back once the slices have reached it: a place in the gap waits.
    const auto placed = [&](qsizetype at) { return at <= gapAt_ || at >= gapAt_ + gapLength(); };
    if (!placed(anchor) || !placed(position))
        return;
    const qsizetype length = textLength();
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(documentAt(std::min(inDocument(anchor), length))));
    cursor.setPosition(static_cast<int>(documentAt(std::min(inDocument(position), length))),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    restoreAnchor_ = restorePosition_ = -1;
}

bool NotesEditor::applyEdit(qsizetype position, qsizetype removed, const QString& added) {
    // The source has the edit already: the gap as it was before it.
    const qsizetype gap = gapBefore(added.size() - removed);
    const qsizetype total = shown_ + gap;
    if (!linedUp_ || position < 0 || removed < 0 || position > total - removed)
        return false;
    const qsizetype end = position + removed;
    // Wholly in the part not shown yet: the source has it, and it is shown in its turn.
    if (gap > 0 && position >= gapNote_ && end <= gapNote_ + gap)
        return true;
    // Begun inside the part not shown yet: what it adds stays there too.
    const bool intoGap = gap > 0 && position > gapNote_ && position < gapNote_ + gap;
    // A long text added to a note shown whole comes in as a paste does.
    const bool asGap = !intoGap && gap == 0 && added.size() > kSliceLength;
    // The document's part of the edit.
    const auto inDoc = [&](qsizetype at) -> qsizetype {
        if (at <= gapNote_)
            return at;
        if (at >= gapNote_ + gap)
            return at - gap;
        return gapNote_;
    };
    const qsizetype docFrom = inDoc(position);
    const qsizetype docTo = inDoc(end);
    const QString inserted = intoGap || asGap ? QString() : added;
    // The user's cursor stays before text put in at its place, and follows the text
    // after the edit.
    const QTextCursor mine = textCursor();
    const auto follow = [&](qsizetype at) -> int {
        if (at <= docFrom)
            return static_cast<int>(at);
        if (at < docTo)
            return static_cast<int>(docFrom);
        return static_cast<int>(at + inserted.size() - (docTo - docFrom));
    };
    const int anchor = follow(textAt(mine.anchor()));
    const int cursor = follow(textAt(mine.position()));
    const qsizetype lengthBefore = textLength();
    if (gap > 0 && position <= gapNote_) {
        gapAt_ = docFrom + inserted.size() + std::max<qsizetype>(0, gapAt_ - docTo);
        gapNote_ = gapAt_;
    }
    QTextCursor part(document());
    part.setPosition(static_cast<int>(documentAt(docFrom)));
    part.setPosition(static_cast<int>(documentAt(docTo)), QTextCursor::KeepAnchor);
    if (part.hasSelection())
        quietly([&] { part.removeSelectedText(); });
    if (!inserted.isEmpty())
        insertBroken(part, inserted);
    else
        breakLongLines(part.position(), part.position());
    const int documentAnchor = static_cast<int>(documentAt(anchor));
    const int documentCursor = static_cast<int>(documentAt(cursor));
    if (QTextCursor moved = textCursor(); moved.anchor() != documentAnchor || moved.position() != documentCursor) {
        moved.setPosition(documentAnchor);
        moved.setPosition(documentCursor, QTextCursor::KeepAnchor);
        setTextCursor(moved);
    }
    shown_ += inserted.size() - (docTo - docFrom);
    // The added text is read back as the document reads it: one that reads otherwise
    // makes the next edit here report the whole text, and one that took fewer
    // characters (a CR LF) no longer lines up.
    linedUp_ = textLength() - lengthBefore == inserted.size() - (docTo - docFrom);
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_)
        wholeNext_ = !readsAsIs(inserted);
    if (asGap) {
        // Whatever stood at the edit's place is after the new text: a cursor there stays
        // after it, as the slices go in before it.
        gapAt_ = docFrom;
        gapNote_ = position;
        afterGap_ = true;
        slices_.start();
    }
    return true;
}

qint64 NotesEditor::pasteByteLimit() const {
    return room_.bytes > 0 ? room_.bytes : qint64(FieldPaste::kTextEditLimit) * 3;
}

QString NotesEditor::pasteTooLarge(const QString& what) const {
    if (room_.tooLarge)
        return room_.tooLarge(what);
    QString sentence = QStringLiteral("%1 is too long to paste here. Nothing was pasted.").arg(what);
    sentence[0] = sentence[0].toUpper();
    return sentence;
}

PasteTarget::Preparation NotesEditor::pastePreparation(const QString& what) const {
    std::function<bool(const QString&)> fits = room_.fits ? room_.fits() : nullptr;
    // Where the paste goes as things stand, in the note's terms, and the note it goes into.
    const QTextCursor cursor = textCursor();
    const qsizetype from = inNote(textAt(cursor.selectionStart()));
    const qsizetype to = cursor.hasSelection() ? inNote(textAt(cursor.selectionEnd())) : from;
    std::pair<QString, std::uint64_t> basis =
        room_.basis ? room_.basis() : std::pair<QString, std::uint64_t>{};
    return [fits, refusal = pasteTooLarge(what), from, to, basis = std::move(basis)](QString text) mutable {
        text = asTyped(std::move(text));
        if (fits && !fits(text))
            return prepared(QString(), refusal);
        Prepared made = prepared(std::move(text));
        const QString& note = basis.first;
        if (made.text.size() > kSliceLength && room(note, from, to)) {
            // The note's new text, laid out here: on the main thread the copy of a long
            // text into memory touched for the first time held every window.
            made.whole.reserve(note.size() - (to - from) + made.text.size());
            made.whole.append(QStringView(note).first(from));
            made.whole.append(made.text);
            made.whole.append(QStringView(note).sliced(to));
            made.position = from;
            made.removed = to - from;
            made.basis = basis.second;
        }
        // The note is shared no longer than needed: a key typed meanwhile would copy it.
        basis.first = QString();
        return made;
    };
}

void NotesEditor::takePaste(Prepared prepared) {
    const QString& text = prepared.text;
    if (text.isEmpty() || isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    if (text.size() <= kSliceLength) {
        // A step of its own that undo takes back, not joined to the typing next to it.
        cursor.beginEditBlock();
        cursor.insertText(text);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    const qsizetype from = textAt(cursor.selectionStart());
    const qsizetype to = textAt(cursor.selectionEnd());
    const qsizetype length = textLength();
    const qsizetype notePosition = inNote(from);
    const qsizetype noteEnd = cursor.hasSelection() ? inNote(to) : notePosition;
    // Removing a large part of a long note from the document costs as long as laying it
    // out; a whole note goes at once. Otherwise, and while another long text is still
    // coming in, the note is shown again from its start, the paste in it.
    const bool whole = from == 0 && to == length;
    if (!showingWhole() || !linedUp_ || wholeNext_ || (!whole && to - from > kSliceLength * 16)) {
        Q_EMIT edited(notePosition, noteEnd - notePosition, text);
        Q_EMIT reshowWanted(notePosition + text.size());
        return;
    }
    quietly([&] {
        if (whole)
            setPlainText(QString());
        else
            cursor.removeSelectedText();
    });
    if (whole)
        applyLineSpacing();
    shown_ -= to - from;
    length_ = textLength();
    gapAt_ = from;
    gapNote_ = notePosition;
    afterGap_ = true;
    restoreAnchor_ = restorePosition_ = -1;
    QTextCursor at(document());
    at.setPosition(static_cast<int>(documentAt(from)));
    setTextCursor(at);
    // The store takes the paste whole; the editor shows it from there, its start at once.
    if (prepared.position == notePosition && prepared.removed == noteEnd - notePosition)
        Q_EMIT editedAhead(notePosition, noteEnd - notePosition, text, prepared.whole, prepared.basis);
    else
        Q_EMIT edited(notePosition, noteEnd - notePosition, text);
    if (showingWhole()) {
        // No source to read it from: the text goes in at once.
        afterGap_ = false;
        insertBroken(at, text);
        shown_ += text.size();
        gapAt_ = gapNote_ = textAt(at.position());
        setTextCursor(at);
        return;
    }
    showNextSlice();
    if (showingWhole()) {
        afterGap_ = false;
        Q_EMIT shownWhole();
    } else {
        slices_.start();
    }
    ensureCursorVisible();
}

bool NotesEditor::canInsertFromMimeData(const QMimeData* source) const {
    // Only text goes into a note; reading it to see whether it is empty is left to the drop.
    return source != nullptr && source->hasText();
}

void NotesEditor::insertFromMimeData(const QMimeData* source) {
    // Qt's own reads the first of the offered formats before it looks whether there is
    // one: data with none crashed the program. A note takes plain text only.
    if (source == nullptr || !source->hasText())
        return;
    QString text = asTyped(source->text());
    if (room_.fits && !room_.fits()(text)) {
        FieldPaste::tell(this, pasteTooLarge(QStringLiteral("the text")));
        return;
    }
    takePaste(prepared(std::move(text)));
}

bool NotesEditor::event(QEvent* event) {
    // Escape is the editor's exit command: it goes to the editor, not to a shortcut of
    // the window (the panel's collapse).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void NotesEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT exitCommanded();
        event->accept();
        return;
    }
    // The lines the last edit made too long are broken before the next key acts on them,
    // and an undo finds no step that would put back a break as the note's line end.
    if (tidy_.isActive())
        tidyAfterEdit();
    stepOverBreak(event);
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\t"));
        setTextCursor(cursor);
        event->accept();
        return;
    }
    const qsizetype before = textCursor().position();
    QPlainTextEdit::keyPressEvent(event);
    // A step of the cursor over one of the editor's own breaks moves it nowhere in the
    // note: it takes the step after it as well.
    if (const qsizetype after = textCursor().position();
        !breaks_.empty() && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && after != before &&
        std::abs(after - before) == 1 && breakAt(std::min(before, after)))
        QPlainTextEdit::keyPressEvent(event);
}

void NotesEditor::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag is the editor's. Qt's text control looks at every line of the note for
    // a list marker under the pointer at each move without a button (plain notes have
    // none), which held the program for as long as a long note is at each move.
    if (event->buttons() == Qt::NoButton) {
        event->accept();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void NotesEditor::mousePressEvent(QMouseEvent* event) {
    // The panel's own click-to-type path looks for inputs that take text directly; the
    // editor's viewport is not one, so the editor asks for the keyboard itself.
    Q_EMIT keyboardWanted();
    QPlainTextEdit::mousePressEvent(event);
}

void NotesEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT keyboardWanted();
}

} // namespace kyrozand
