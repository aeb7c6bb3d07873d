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
    // The user changed the text (typing, paste, deletion).
    void edited(const QString& text);
    void keyboardWanted();
    void exitCommanded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyLineSpacing();

    bool showing_ = false;
};

} // namespace kyrozand
