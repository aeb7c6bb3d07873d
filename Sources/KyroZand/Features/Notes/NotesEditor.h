#pragma once

#include <QPlainTextEdit>

namespace kyrozand {

// The note's text editor: white text on a see-through background, the placeholder
// "Start typing…" while the text is empty, and Escape as its exit command. It tells
// when it wants the keyboard (a click into it, or taking the focus) so its window can
// be made the one that receives keys.
class NotesEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NotesEditor(QWidget* parent = nullptr);

    void setFontSize(double points);
    // Replaces the text only when it differs, keeping the cursor where it was (within
    // the new text) unless it is another note's. Does not report the change as an edit.
    void showText(const QString& text, bool sameNote = true);

Q_SIGNALS:
    // The user changed the text (typing, paste, deletion, undo): `removed` characters
    // from `position` of the text before were replaced by `added`. Only the changed part
    // is read from the document, so a keystroke costs the same in any length of text.
    void edited(int position, int removed, const QString& added);
    // The same when the change could not be told by its part: the whole new text.
    void replaced(const QString& text);
    void keyboardWanted();
    void exitCommanded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyLineSpacing();
    void contentsChanged(int position, int removed, int added);

    bool showing_ = false;
    // The length of the text as last shown or reported.
    int length_ = 0;
    // The shown text differs from the document's reading of it: the next edit is
    // reported whole.
    bool wholeNext_ = false;
};

} // namespace kyrozand
