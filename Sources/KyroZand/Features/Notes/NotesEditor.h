#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <functional>

namespace kyrozand {

// The note's text editor: white text on a see-through background, the placeholder
// "Start typing…" while the text is empty, and Escape as its exit command. It tells
// when it wants the keyboard (a click into it, or taking the focus) so its window can
// be made the one that receives keys.
class NotesEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NotesEditor(QWidget* parent = nullptr);

    // A long note is shown a slice at a time: its start at once, the rest a slice a turn
    // of the event loop, cut after a line feed where one is near. Laying out a whole
    // long note at once held every window of the program for seconds.
    static constexpr qsizetype kSliceLength = 16 * 1024;

    void setFontSize(double points);
    // Replaces the text only when it differs, keeping the cursor where it was (within
    // the new text) unless it is another note's. Does not report the change as an edit.
    // A long text is shown in slices (`shownWhole` follows).
    void showText(const QString& text, bool sameNote = true);
    // Follows an edit of the shown note made elsewhere (another panel's editor): its
    // `removed` characters from `position` became `added`, in the note's own terms.
    // Not reported as an edit, and not a step the user can undo here. False when the
    // shown text does not line up with the note's character for character (a CR LF is
    // one line end in the editor): the note is then shown whole.
    bool applyEdit(qsizetype position, qsizetype removed, const QString& added);
    // The whole note is in the editor, not only its start.
    [[nodiscard]] bool showingWhole() const { return pendingStart_ >= pending_.size(); }
    // How many of the note's characters the editor holds (all of them once whole).
    [[nodiscard]] qsizetype shownLength() const { return shownEnd_; }

Q_SIGNALS:
    // The user changed the text (typing, paste, deletion, undo): `removed` characters
    // from `position` of the text before were replaced by `added`. Only the changed part
    // is read from the document, so a keystroke costs the same in any length of text.
    void edited(int position, int removed, const QString& added);
    // The same when the change could not be told by its part: the whole new text.
    void replaced(const QString& text);
    void keyboardWanted();
    void exitCommanded();
    // The last slice of a long note has been shown.
    void shownWhole();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyLineSpacing();
    void contentsChanged(int position, int removed, int added);
    // Changes the document without reporting it, and without a step the user could undo
    // (undoing a slice, or another panel's typing, would remove it from the note).
    void quietly(const std::function<void()>& change);
    void showNextSlice();
    // Gives every line from `from` on its layout object, not yet laid out.
    void prepareLayouts(QTextBlock from);
    // Puts back the cursor of a note shown again, once the slices have reached it.
    void restoreCursor();
    // The rest of the note not yet in the editor.
    [[nodiscard]] QStringView rest() const { return QStringView(pending_).sliced(pendingStart_); }

    bool showing_ = false;
    // The length of the text as last shown or reported.
    int length_ = 0;
    // The shown text differs from the document's reading of it: the next edit is
    // reported whole.
    bool wholeNext_ = false;
    // The document has one character for each of the note's, so a position in one is
    // the same in the other.
    bool linedUp_ = true;
    // A long note's part still to show, from `pendingStart_` on, and where it begins in
    // the note's text (which is what the editor shows up to there, edits included).
    QString pending_;
    qsizetype pendingStart_ = 0;
    qsizetype shownEnd_ = 0;
    QTimer slices_;
    // The cursor to put back, in the note's terms, once the slices have reached it.
    int restoreAnchor_ = -1;
    int restorePosition_ = -1;
};

} // namespace kyrozand
