#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Support/FieldPaste.h"

namespace kyrozand {

// The note's text editor: white text on a see-through background, the placeholder
// "Start typing…" while the text is empty, and Escape as its exit command. It tells
// when it wants the keyboard (a click into it, or taking the focus) so its window can
// be made the one that receives keys. Tab and Shift+Tab move the keyboard on, as in any
// field of a form; Ctrl+Tab types a tab.
//
// A long text reaches the document a slice at a time: a note's start is shown at once
// and the rest on later turns, and a long paste goes in where the cursor was, the
// note's text after it already in place. What is not shown yet is the editor's gap: the
// document holds the note without it, and positions after it are told to the store
// shifted by its length. Laying out a whole long text at once held every window of the
// program for seconds.
//
// No line of the document is longer than a bound: Qt lays out a line whole at each change
// of it, so a note's line of megabytes (a paste of one line) cost a layout of all of it
// per slice and per key. A longer line of the note is shown in pieces, each a line of the
// document, ended by a break that is the editor's own and not the note's: the document's
// positions count those breaks, the editor's (the gap's, the cursor's told to the store)
// do not, and neither does what the editor reports, copies or hands over.
class NotesEditor final : public QPlainTextEdit, public PasteTarget {
    Q_OBJECT
public:
    explicit NotesEditor(QWidget* parent = nullptr);

    // The most characters shown at once, cut after a line feed where one is near.
    static constexpr qsizetype kSliceLength = 16 * 1024;
    // How long slices are put in one after another before the event loop turns.
    static constexpr int kTurnMs = 4;
    // The longest line the document holds, and the length of the pieces a longer line of
    // the note is shown in (a piece ends after a space where one is near).
    static constexpr qsizetype kLongestLine = 8 * 1024;
    static constexpr qsizetype kLinePiece = 4 * 1024;

    void setFontSize(double points);
    // Where the editor reads the part of the note it has not shown yet: the note's text
    // as the store has it now (none once the note is gone). Read a slice at a time, never
    // kept: a copy would share the note's long text, and the store's next edit would copy
    // it whole on the main thread. Without it, a text is shown whole at once.
    void setTextSource(std::function<const QString*()> source) { source_ = std::move(source); }
    // Shows `text`, the note as the source has it, only when it differs; keeps the cursor
    // where it was (within the new text) unless it is another note's, or puts it at
    // `cursor` (in the note's terms). Does not report the change as an edit. A long text
    // is shown in slices (`shownWhole` follows).
    void showText(const QString& text, bool sameNote = true, std::optional<qsizetype> cursor = std::nullopt);
    // Follows an edit of the shown note made elsewhere (another panel's editor) and
    // already in the source: its `removed` characters from `position` became `added`, in
    // the note's own terms. Not reported as an edit, and not a step the user can undo
    // here. False when the shown text does not line up with the note's character for
    // character (a CR LF is one line end in the editor): the note is then shown whole.
    bool applyEdit(qsizetype position, qsizetype removed, const QString& added);
    // The whole note is in the editor.
    [[nodiscard]] bool showingWhole() const { return gapLength() == 0; }
    // How many of the note's characters the editor holds (all of them once whole).
    [[nodiscard]] qsizetype shownLength() const { return shown_; }
    // The whole note as the editor has it: the document with the part not shown yet.
    [[nodiscard]] QString wholeText() const;
    // The document's text as the note reads it: without the editor's own line breaks.
    [[nodiscard]] QString shownText() const;
    // How many of the document's line ends are the editor's own, not the note's.
    [[nodiscard]] qsizetype displayBreaks() const { return static_cast<qsizetype>(breaks_.size()); }
    // `text` with the editor's own line breaks (paragraph separators) put in wherever a
    // line, continuing one of `lineSoFar` characters, would be longer than the document
    // holds; `at` receives each break's place in the result.
    [[nodiscard]] static QString withBreaks(QStringView text, qsizetype lineSoFar, std::vector<qsizetype>& at);

    // What the note's file can take, for a paste: the most bytes, the sentence for more,
    // and whether a text fits (the check is made on the main thread and runs off it).
    struct PasteRoom {
        qint64 bytes = 0;
        std::function<QString(const QString& what)> tooLarge;
        std::function<std::function<bool(const QString& text)>()> fits;
        // The note's text now and the store's count of changes, from which a long paste
        // lays out the note's whole new text off the main thread.
        std::function<std::pair<QString, std::uint64_t>()> basis;
    };
    void setPasteRoom(PasteRoom room) { room_ = std::move(room); }

    // PasteTarget
    [[nodiscard]] qint64 pasteByteLimit() const override;
    [[nodiscard]] QString pasteTooLarge(const QString& what) const override;
    [[nodiscard]] Preparation pastePreparation(const QString& what) const override;
    void takePaste(Prepared prepared) override;

    // A pasted or dropped text as the document reads it: CR LF, a lone CR and Unicode's
    // line and paragraph separators are line feeds, a no-break space a space.
    [[nodiscard]] static QString asTyped(QString text);

Q_SIGNALS:
    // The user changed the text (typing, paste, deletion, undo): `removed` characters
    // from `position` of the text before were replaced by `added`. Only the changed part
    // is read from the document, so a keystroke costs the same in any length of text.
    void edited(qsizetype position, qsizetype removed, const QString& added);
    // The same for a long paste whose outcome was laid out ahead: `whole` is the note's
    // text at `basis` with the edit made (the store takes it when nothing changed since).
    void editedAhead(qsizetype position, qsizetype removed, const QString& added, const QString& whole,
                     std::uint64_t basis);
    // The same when the change could not be told by its part: the whole new text.
    void replaced(const QString& text);
    // A paste could not go in by its part while a long text was still coming in: the
    // store has it, and the note is to be shown again, with the cursor at `cursor`.
    void reshowWanted(qsizetype cursor);
    void keyboardWanted();
    void exitCommanded();
    // The last slice of a long text has been shown.
    void shownWhole();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // A copy or a drag takes the note's text: the editor's own line breaks stay behind.
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;

private:
    void applyLineSpacing();
    void contentsChanged(int position, int removed, int added);
    // Changes the document without reporting it, and without a step the user could undo
    // (undoing a slice, or another panel's typing, would remove it from the note).
    void quietly(const std::function<void()>& change);
    void showSlices();
    // Puts the next slice of the gap into the document; false when none was left.
    bool showNextSlice();
    // The gap's length before an edit of `delta` characters that the source has already.
    [[nodiscard]] qsizetype gapBefore(qsizetype delta) const;
    // Gives each line from `from` up to `to` its layout object, not yet laid out.
    void prepareLayouts(QTextBlock from, const QTextBlock& to);
    // Whether `block` lies past the last line the editor can show where it is scrolled to.
    [[nodiscard]] bool belowView(const QTextBlock& block) const;
    // Puts back the cursor of a note shown again, once the slices have reached it.
    void restoreCursor();
    // Puts `text` in at `at` (a change of the editor's own, not reported), with breaks
    // where its lines would be too long; `at` ends after it.
    void insertBroken(QTextCursor& at, QStringView text);
    // Breaks every line of the document from the line at `from` to the one at `to` (the
    // document's positions) that is longer than it may be. Not reported.
    void breakLongLines(qsizetype from, qsizetype to);
    // After the user's edit: breaks the lines it made too long, and forgets the steps to
    // undo when it took away a break (undo would put it back as a line end of the note).
    void tidyAfterEdit();
    // Moves the cursor past an editor's own break before a key that deletes across it.
    void stepOverBreak(QKeyEvent* event);
    [[nodiscard]] bool breakAt(qsizetype documentPosition) const;
    // The document's position of the editor's `position` (one that does not count the
    // editor's own breaks): before a break that stands there.
    [[nodiscard]] qsizetype documentAt(qsizetype position) const;
    // The editor's position of the document's `position`.
    [[nodiscard]] qsizetype textAt(qsizetype documentPosition) const;
    // The document's length without the editor's own breaks.
    [[nodiscard]] qsizetype textLength() const;
    // The document's position of the note's `position`; a position in the gap is the gap's.
    [[nodiscard]] qsizetype inDocument(qsizetype position) const;
    // The note's position of the document's `position`.
    [[nodiscard]] qsizetype inNote(qsizetype position) const;
    // How much of the note the source has that the document does not show, and its text.
    [[nodiscard]] qsizetype gapLength() const;
    [[nodiscard]] QStringView gap() const;

    bool showing_ = false;
    // The length of the document as last shown or reported, without the editor's breaks.
    qsizetype length_ = 0;
    // The shown text differs from the document's reading of it: the next edit is
    // reported whole.
    bool wholeNext_ = false;
    // The document has one character for each of the note's, so a position in one is
    // the same in the other.
    bool linedUp_ = true;
    // The gap: the part of the note not shown yet, which belongs at the editor's position
    // `gapAt_` (one that does not count the editor's own breaks) and starts at the note's
    // `gapNote_` (the same place while the two line up).
    // A note shown from its start has its gap at the document's end, and the cursor there
    // stands before it; a paste's gap is where the paste began, and the cursor there
    // stands after it, where the paste ends.
    std::function<const QString*()> source_;
    qsizetype gapAt_ = 0;
    qsizetype gapNote_ = 0;
    bool afterGap_ = false;
    // How many of the note's characters the document holds.
    qsizetype shown_ = 0;
    QTimer slices_;
    // The document's positions of the editor's own line breaks, in order.
    std::vector<qsizetype> breaks_;
    // What the user's last edits changed, in the editor's positions, for the lines made
    // too long there; and whether one of them took a break away.
    QTimer tidy_;
    qsizetype tidyFrom_ = -1;
    qsizetype tidyTo_ = -1;
    bool breakTaken_ = false;
    // The cursor to put back, in the note's terms, once the slices have reached it.
    qsizetype restoreAnchor_ = -1;
    qsizetype restorePosition_ = -1;
    PasteRoom room_;
};

} // namespace kyrozand
