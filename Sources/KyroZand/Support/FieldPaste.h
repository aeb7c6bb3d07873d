#pragma once

// Every paste into a text field of the program goes through one read of the clipboard
// that never waits on its owner (ClipboardRead): Ctrl+V, Shift+Insert and the other
// paste keys, a middle click (the text last selected anywhere), and Paste in a field's
// context menu. Qt's fields read the clipboard in place, waiting up to five seconds for
// each format an owner leaves unanswered, and its plain-text editor dereferences the
// first of the offered formats, of which an empty clipboard has none: their pastes are
// taken from them before they see the key, the click or the menu. The text the read
// brings goes in where the field's cursor is when it arrives; an empty, silent,
// refusing, picture-only or too large clipboard is told in a line at the field
// (`kNoticeName`), and the field is left as it was.
//
// The web pages we show read the clipboard through Qt as well, in this process: their
// paste keys and middle clicks are taken the same way, and the text is handed to the
// page's view through its `pasteText(QString, QPoint)` method, which types it into the
// page's focused field.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

#include "Support/ClipboardRead.h"

class QPoint;
class QWidget;

namespace kyrozand {

// A field that takes a paste its own way (a note shows a long text a slice at a time,
// and keeps its file within what can be read back).
class PasteTarget {
public:
    // What a pasted text became on its way in: the text the field takes, or the
    // sentence that says why it takes none.
    struct Prepared {
        QString text;
        QString refusal;
        // Where the field can use it, its whole text with the paste in, laid out ahead:
        // the paste replaced `removed` characters from `position` of the text it had at
        // `basis` (the field's own count of its changes).
        QString whole;
        qsizetype position = -1;
        qsizetype removed = 0;
        std::uint64_t basis = 0;
    };
    using Preparation = std::function<Prepared(QString text)>;

    virtual ~PasteTarget() = default;
    // The most bytes of text the field could take: a larger text is not read to its end.
    [[nodiscard]] virtual qint64 pasteByteLimit() const = 0;
    // The sentence for a text too large for the field, from the clipboard or from the
    // selected text ("the text on the clipboard", "the selected text").
    [[nodiscard]] virtual QString pasteTooLarge(const QString& what) const = 0;
    // Made on the main thread; runs on another, with the decoded text, and must touch
    // nothing of the field. `what` as above, for its refusal.
    [[nodiscard]] virtual Preparation pastePreparation(const QString& what) const = 0;
    // Takes the prepared text, at the cursor, on the main thread.
    virtual void takePaste(Prepared prepared) = 0;
};

class FieldPaste final : public QObject {
    Q_OBJECT
public:
    // The line that tells what became of a paste, a child of the field's window.
    static inline const QString kNoticeName = QStringLiteral("pasteNotice");
    // How long the line shows.
    static constexpr int kNoticeMs = 6000;
    // A field of Qt's that holds many lines takes at most this many characters at once.
    static constexpr qsizetype kTextEditLimit = 256 * 1024;
    // A web page's field likewise.
    static constexpr qsizetype kWebLimit = 256 * 1024;
    // A text read larger than this is decoded off the main thread.
    static constexpr qsizetype kDecodedAtOnce = 256 * 1024;

    // Takes every paste of the application's text fields from now on. Idempotent.
    static void install();
    // The instance that `install` made, for its signal; none before.
    [[nodiscard]] static FieldPaste* instance();

    // A paste into `field` (a QLineEdit, a text edit, a spin box or editable combo box,
    // a PasteTarget, or a web view with `pasteText`), as the keys, the middle click and
    // the menu start it. False when `field` takes no paste (read-only, disabled, not a
    // text field). A field whose read is still under way takes a second paste as the same.
    static bool paste(QWidget* field, ClipboardRead::Selection from);
    // How long the owner may leave a paste's read waiting, and how long the read may take
    // in all (ClipboardRead's deadlines unless set): for the pastes started from now on.
    static void setReadDeadlines(std::chrono::milliseconds answer, std::chrono::milliseconds whole);
    // A place for the line of the fields inside `view`, for the view to lay out where a
    // line shown over what lies under the field would hide what the user reads there (the
    // first to-do under the field that adds one): it takes room only while it shows.
    [[nodiscard]] static QWidget* noticePlace(QWidget* view);
    // Shows `sentence` in the line at `field`.
    static void tell(QWidget* field, const QString& sentence);
    // The standard editing menu of `field` at `globalPosition`, whose Paste reads as
    // above; none is made for a field that does not take pastes.
    static void showMenu(QWidget* field, const QPoint& globalPosition);

Q_SIGNALS:
    // A paste into `field` is over: its text went in (`told` empty) or `told` was shown.
    void pasteEnded(QWidget* field, const QString& told);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FieldPaste();
    // `at`: where a middle click asked for the text, in a web view's own terms.
    static bool start(QWidget* widget, ClipboardRead::Selection from, const QPoint& at);

    // Each field's latest paste, until it is deleted: under way until it has told its
    // end, which comes a turn of the event loop or more before its deletion.
    QHash<const QWidget*, QPointer<QObject>> jobs_;
};

} // namespace kyrozand
