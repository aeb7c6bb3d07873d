#include "Features/Notes/NotesEditor.h"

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
}

QString NotesEditor::asTyped(QString text) {
    const auto special = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1 || u == 0x00a0;
    };
    if (std::none_of(text.cbegin(), text.cend(), special))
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

void NotesEditor::closeGap() {
    pending_ = QString();
    pendingStart_ = pendingEnd_ = 0;
    afterGap_ = false;
}

QString NotesEditor::wholeText() const {
    QString text = toPlainText();
    if (!showingWhole())
        text.insert(std::min(gapAt_, text.size()), gap());
    return text;
}

void NotesEditor::contentsChanged(int position, int removed, int added) {
    const int length = document()->characterCount() - 1;
    if (showing_) {
        length_ = length;
        return;
    }
    // The user's edit: a cursor waiting for its place stays where the user put it.
    restoreAnchor_ = restorePosition_ = -1;
    // A change that reaches the document's closing paragraph end counts it as well:
    // the text ends before it.
    if (const int past = position + removed - length_; past > 0 && position + added - length == past) {
        removed -= past;
        added -= past;
    }
    if (wholeNext_ || position < 0 || removed < 0 || added < 0 || position + removed > length_ ||
        length_ - removed + added != length) {
        length_ = length;
        wholeNext_ = false;
        linedUp_ = true;
        // The note's part not shown yet stays where it was, as near as the document has it.
        gapAt_ = std::min<qsizetype>(gapAt_, length);
        shown_ = length;
        Q_EMIT replaced(wholeText());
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
        } else if (position >= gapAt_) {
            notePosition = position + gap;
        } else {
            noteRemoved = removed + gap;
            gapAt_ = position + added;
            closeGap();
        }
    }
    shown_ += added - removed;
    QTextCursor part(document());
    part.setPosition(position);
    part.setPosition(position + added, QTextCursor::KeepAnchor);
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
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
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
    if (sameNote && !cursor && showingWhole() && toPlainText() == text)
        return;
    const QTextCursor before = textCursor();
    const qsizetype anchorBefore = inNote(before.anchor());
    const qsizetype positionBefore = inNote(before.position());
    slices_.stop();
    const qsizetype first = sliceEnd(text, kSliceLength);
    // The rest shares the note's text until either changes.
    pending_ = first < text.size() ? text : QString();
    pendingStart_ = first < text.size() ? first : 0;
    pendingEnd_ = first < text.size() ? text.size() : 0;
    afterGap_ = false;
    const QString start = first < text.size() ? text.first(first) : text;
    quietly([&] { setPlainText(start); });
    gapAt_ = document()->characterCount() - 1;
    shown_ = first;
    prepareLayouts(document()->firstBlock(), document()->lastBlock());
    applyLineSpacing();
    // The document reads some characters its own way (CR LF as one line end, a lone CR
    // as a line end, a no-break space as a space): the first edit then reports the whole
    // text, so the note takes the form the user sees, and parts line up from there on.
    wholeNext_ = toPlainText() != start;
    linedUp_ = document()->characterCount() - 1 == start.size();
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

void NotesEditor::showSlices() {
    // Slices one after another for a short while: a turn of the event loop (a paint, the
    // user's keys) between each two would make a long text come in many times slower.
    QElapsedTimer turn;
    turn.start();
    while (showNextSlice()) {
        if (showingWhole()) {
            Q_EMIT shownWhole();
            return;
        }
        if (turn.elapsed() >= kTurnMs) {
            slices_.start();
            return;
        }
    }
}

bool NotesEditor::showNextSlice() {
    const QStringView rest = gap();
    if (rest.isEmpty())
        return false;
    const qsizetype length = sliceEnd(rest, kSliceLength);
    const QString slice = rest.first(length).toString();
    QTextCursor at(document());
    at.setPosition(static_cast<int>(std::min<qsizetype>(gapAt_, document()->characterCount() - 1)));
    const int from = at.position();
    const int before = document()->characterCount();
    // New lines take the format of the line they continue, line spacing included.
    const QTextBlock first = at.block();
    quietly([&] { at.insertText(slice); });
    prepareLayouts(first, at.block());
    linedUp_ = linedUp_ && document()->characterCount() - before == slice.size();
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_) {
        QTextCursor shown(document());
        shown.setPosition(from);
        shown.setPosition(at.position(), QTextCursor::KeepAnchor);
        QString reads = shown.selectedText();
        asPlainText(reads);
        wholeNext_ = reads != slice;
    }
    pendingStart_ += length;
    gapAt_ = at.position();
    shown_ += length;
    if (showingWhole())
        closeGap();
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
    const qsizetype length = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(std::min(inDocument(anchor), length)));
    cursor.setPosition(static_cast<int>(std::min(inDocument(position), length)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    restoreAnchor_ = restorePosition_ = -1;
}

bool NotesEditor::applyEdit(qsizetype position, qsizetype removed, const QString& added) {
    const qsizetype gap = gapLength();
    const qsizetype total = shown_ + gap;
    if (!linedUp_ || position < 0 || removed < 0 || position > total - removed)
        return false;
    const qsizetype end = position + removed;
    // Begun inside the part not shown yet: what it adds is shown when its turn comes.
    const bool intoGap = gap > 0 && position > gapAt_ && position < gapAt_ + gap;
    if (gap > 0 && position >= gapAt_ && end <= gapAt_ + gap) {
        pending_.replace(pendingStart_ + position - gapAt_, removed, added);
        pendingEnd_ += added.size() - removed;
        if (showingWhole())
            closeGap();
        return true;
    }
    // A long text added to a note shown whole comes in as a paste does.
    const bool asGap = !intoGap && gap == 0 && added.size() > kSliceLength;
    // The document's part of the edit, and the gap's.
    const qsizetype docFrom = inDocument(position);
    const qsizetype docTo = inDocument(end);
    const qsizetype gapFrom = std::clamp(position, gapAt_, gapAt_ + gap) - gapAt_;
    const qsizetype gapTo = std::clamp(end, gapAt_, gapAt_ + gap) - gapAt_;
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
    const int anchor = follow(mine.anchor());
    const int cursor = follow(mine.position());
    const int lengthBefore = document()->characterCount();
    if (gapTo > gapFrom || intoGap) {
        pending_.replace(pendingStart_ + gapFrom, gapTo - gapFrom, intoGap ? added : QString());
        pendingEnd_ += (intoGap ? added.size() : 0) - (gapTo - gapFrom);
    }
    if (position <= gapAt_ && gap > 0)
        gapAt_ = docFrom + inserted.size() + std::max<qsizetype>(0, gapAt_ - docTo);
    QTextCursor part(document());
    part.setPosition(static_cast<int>(docFrom));
    part.setPosition(static_cast<int>(docTo), QTextCursor::KeepAnchor);
    quietly([&] {
        if (inserted.isEmpty())
            part.removeSelectedText();
        else
            part.insertText(inserted);
    });
    if (QTextCursor moved = textCursor(); moved.anchor() != anchor || moved.position() != cursor) {
        moved.setPosition(anchor);
        moved.setPosition(cursor, QTextCursor::KeepAnchor);
        setTextCursor(moved);
    }
    shown_ += inserted.size() - (docTo - docFrom);
    if (gap > 0 && showingWhole())
        closeGap();
    // The added text is read back as the document reads it: one that reads otherwise
    // makes the next edit here report the whole text, and one that took fewer
    // characters (a CR LF) no longer lines up.
    linedUp_ = document()->characterCount() - lengthBefore == inserted.size() - (docTo - docFrom);
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_ && !inserted.isEmpty()) {
        QTextCursor shown(document());
        shown.setPosition(static_cast<int>(docFrom));
        shown.setPosition(static_cast<int>(docFrom + inserted.size()), QTextCursor::KeepAnchor);
        QString reads = shown.selectedText();
        asPlainText(reads);
        wholeNext_ = reads != inserted;
    }
    if (asGap) {
        // Whatever stood at the edit's place is after the new text: a cursor there stays
        // after it, as the slices go in before it.
        pending_ = added;
        pendingStart_ = 0;
        pendingEnd_ = added.size();
        gapAt_ = docFrom;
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
    return [fits, refusal = pasteTooLarge(what)](QString text) -> Prepared {
        text = asTyped(std::move(text));
        if (fits && !fits(text))
            return {QString(), refusal};
        return {std::move(text), QString()};
    };
}

void NotesEditor::takePaste(const QString& text) {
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
    const qsizetype from = cursor.selectionStart();
    const qsizetype to = cursor.selectionEnd();
    const qsizetype length = document()->characterCount() - 1;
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
    length_ = document()->characterCount() - 1;
    pending_ = text;
    pendingStart_ = 0;
    pendingEnd_ = text.size();
    gapAt_ = from;
    afterGap_ = true;
    restoreAnchor_ = restorePosition_ = -1;
    QTextCursor at(document());
    at.setPosition(static_cast<int>(from));
    setTextCursor(at);
    Q_EMIT edited(notePosition, noteEnd - notePosition, text);
    // The paste's start at once, the rest on the next turns.
    showNextSlice();
    if (showingWhole())
        Q_EMIT shownWhole();
    else
        slices_.start();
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
    takePaste(text);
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
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\t"));
        setTextCursor(cursor);
        event->accept();
        return;
    }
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
