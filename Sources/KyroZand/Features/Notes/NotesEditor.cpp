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
// The placeholder's and the text's leading inset.
constexpr int kLeading = 11;

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

NotesEditor::NotesEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(kLeading, kPadding, kPadding, kPadding);
    document()->setDocumentMargin(0);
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
    connect(document(), &QTextDocument::contentsChange, this, &NotesEditor::contentsChanged);
}

void NotesEditor::contentsChanged(int position, int removed, int added) {
    const int length = document()->characterCount() - 1;
    if (showing_) {
        length_ = length;
        return;
    }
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
        Q_EMIT replaced(toPlainText());
        return;
    }
    length_ = length;
    QTextCursor part(document());
    part.setPosition(position);
    part.setPosition(position + added, QTextCursor::KeepAnchor);
    QString text = part.selectedText();
    // As the whole plain text reads: paragraph and line ends are line feeds, and a
    // no-break space is a space.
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
    Q_EMIT edited(position, removed, text);
}

void NotesEditor::setFontSize(double points) {
    QFont font = this->font();
    if (points > 0 && std::isfinite(points))
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    setFont(font);
    applyLineSpacing();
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

void NotesEditor::showText(const QString& text, bool sameNote) {
    if (toPlainText() == text)
        return;
    if (!sameNote) {
        showing_ = true;
        setPlainText(text);
        showing_ = false;
        applyLineSpacing();
    } else {
        QTextCursor cursor = textCursor();
        const int position = cursor.position();
        const int anchor = cursor.anchor();
        showing_ = true;
        setPlainText(text);
        showing_ = false;
        applyLineSpacing();
        const int length = static_cast<int>(text.size());
        cursor = textCursor();
        cursor.setPosition(std::min(anchor, length));
        cursor.setPosition(std::min(position, length), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    // The document reads some characters its own way (CR LF as one line end, a lone CR
    // as a line end, a no-break space as a space): the first edit then reports the whole
    // text, so the note takes the form the user sees, and parts line up from there on.
    wholeNext_ = toPlainText() != text;
}

void NotesEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT exitCommanded();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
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
