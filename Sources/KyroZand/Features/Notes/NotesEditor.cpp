#include "Features/Notes/NotesEditor.h"

#include <QKeyEvent>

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
    setTabChangesFocus(false);
    setFontSize(13);
    applyLineSpacing();
    connect(document(), &QTextDocument::contentsChange, this, &NotesEditor::contentsChanged);
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &NotesEditor::showNextSlice);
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
        // The note's part not shown yet stays as it is, after what the editor holds.
        QString text = toPlainText();
        shownEnd_ = text.size();
        if (!showingWhole())
            text += rest();
        Q_EMIT replaced(text);
        return;
    }
    length_ = length;
    shownEnd_ += added - removed;
    QTextCursor part(document());
    part.setPosition(position);
    part.setPosition(position + added, QTextCursor::KeepAnchor);
    QString text = part.selectedText();
    asPlainText(text);
    Q_EMIT edited(position, removed, text);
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

void NotesEditor::showText(const QString& text, bool sameNote) {
    if (sameNote && showingWhole() && toPlainText() == text)
        return;
    const QTextCursor before = textCursor();
    slices_.stop();
    const qsizetype first = sliceEnd(text, kSliceLength);
    // The rest shares the note's text until either changes.
    pending_ = first < text.size() ? text : QString();
    pendingStart_ = first < text.size() ? first : 0;
    shownEnd_ = first;
    const QString start = first < text.size() ? text.first(first) : text;
    quietly([&] { setPlainText(start); });
    prepareLayouts(document()->firstBlock());
    applyLineSpacing();
    // The document reads some characters its own way (CR LF as one line end, a lone CR
    // as a line end, a no-break space as a space): the first edit then reports the whole
    // text, so the note takes the form the user sees, and parts line up from there on.
    wholeNext_ = toPlainText() != start;
    linedUp_ = document()->characterCount() - 1 == start.size();
    restoreAnchor_ = sameNote ? before.anchor() : -1;
    restorePosition_ = sameNote ? before.position() : -1;
    restoreCursor();
    if (!showingWhole())
        slices_.start();
}

void NotesEditor::prepareLayouts(QTextBlock from) {
    // Qt's plain-text layout looks at every line of the note when its widest line gets
    // narrower (a word wrapping onto the next line as the user types), and makes each
    // line's layout object on the way: for a long note, at the first such key, a stop
    // of hundreds of milliseconds. Made here, a slice's worth at a time, that look only
    // walks the lines.
    for (; from.isValid(); from = from.next())
        (void)from.layout();
}

void NotesEditor::showNextSlice() {
    const QStringView rest = this->rest();
    if (rest.isEmpty())
        return;
    const QString slice = rest.first(sliceEnd(rest, kSliceLength)).toString();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    const int from = end.position();
    // New lines take the format of the line they continue, line spacing included.
    const QTextBlock lastShown = document()->lastBlock();
    quietly([&] { end.insertText(slice); });
    prepareLayouts(lastShown);
    linedUp_ = linedUp_ && document()->characterCount() - 1 - from == slice.size();
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_) {
        QTextCursor shown(document());
        shown.setPosition(from);
        shown.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        QString reads = shown.selectedText();
        asPlainText(reads);
        wholeNext_ = reads != slice;
    }
    pendingStart_ += slice.size();
    shownEnd_ += slice.size();
    if (showingWhole()) {
        pending_ = QString();
        pendingStart_ = 0;
    }
    restoreCursor();
    if (!showingWhole()) {
        slices_.start();
        return;
    }
    Q_EMIT shownWhole();
}

void NotesEditor::restoreCursor() {
    if (restorePosition_ < 0)
        return;
    const int length = document()->characterCount() - 1;
    // Put back once the slices have reached it, or at the end of the whole text.
    if (!showingWhole() && std::max(restoreAnchor_, restorePosition_) > length)
        return;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(restoreAnchor_, length));
    cursor.setPosition(std::min(restorePosition_, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    restoreAnchor_ = restorePosition_ = -1;
}

bool NotesEditor::applyEdit(qsizetype position, qsizetype removed, const QString& added) {
    const qsizetype total = shownEnd_ + rest().size();
    if (!linedUp_ || position < 0 || removed < 0 || position > total - removed)
        return false;
    if (position >= shownEnd_ && position + removed > shownEnd_) {
        // Wholly in the part not shown yet: it is shown as it now is when its turn comes.
        pending_.replace(pendingStart_ + position - shownEnd_, removed, added);
        return true;
    }
    // The part in the editor, and what reaches past it into the rest.
    const qsizetype inEditor = std::min(position + removed, shownEnd_) - position;
    const qsizetype intoRest = removed - inEditor;
    pendingStart_ += intoRest;
    // The user's cursor stays before text put in at its place, and follows the text
    // after the edit.
    const QTextCursor mine = textCursor();
    const auto follow = [&](int at) -> int {
        if (at <= position)
            return at;
        if (at < position + inEditor)
            return static_cast<int>(position);
        return static_cast<int>(at + added.size() - inEditor);
    };
    const int anchor = follow(mine.anchor());
    const int cursor = follow(mine.position());
    const int lengthBefore = document()->characterCount();
    QTextCursor part(document());
    part.setPosition(static_cast<int>(position));
    part.setPosition(static_cast<int>(position + inEditor), QTextCursor::KeepAnchor);
    quietly([&] {
        if (added.isEmpty())
            part.removeSelectedText();
        else
            part.insertText(added);
    });
    if (QTextCursor moved = textCursor(); moved.anchor() != anchor || moved.position() != cursor) {
        moved.setPosition(anchor);
        moved.setPosition(cursor, QTextCursor::KeepAnchor);
        setTextCursor(moved);
    }
    shownEnd_ += added.size() - inEditor;
    if (showingWhole()) {
        pending_ = QString();
        pendingStart_ = 0;
    }
    // The added text is read back as the document reads it: one that reads otherwise
    // makes the next edit here report the whole text, and one that took fewer
    // characters (a CR LF) no longer lines up.
    linedUp_ = document()->characterCount() - lengthBefore == added.size() - inEditor;
    if (!linedUp_)
        wholeNext_ = true;
    if (!wholeNext_ && !added.isEmpty()) {
        QTextCursor shown(document());
        shown.setPosition(static_cast<int>(position));
        shown.setPosition(static_cast<int>(position + added.size()), QTextCursor::KeepAnchor);
        QString reads = shown.selectedText();
        asPlainText(reads);
        wholeNext_ = reads != added;
    }
    return true;
}

void NotesEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT exitCommanded();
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
