#include "Support/FieldPaste.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <optional>

#include "Support/AccessibleControls.h"
#include "Support/OffThreadRead.h"
#include "Support/ProgramLocale.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

// A text taken as it stands: no refusal, and nothing laid out ahead.
PasteTarget::Prepared asItStands(QString text) {
    PasteTarget::Prepared prepared;
    prepared.text = std::move(text);
    return prepared;
}

using Selection = ClipboardRead::Selection;

// Where a paste's text goes.
enum class Kind { line, plainText, richText, web, own };

struct Field {
    // The widget the text goes into.
    QPointer<QWidget> widget;
    Kind kind = Kind::line;
    // The control the user sees: a spin box or combo box around its line edit.
    QPointer<QWidget> control;
};

// The X clipboard's text formats, the most exact first.
const QStringList kTextFormats = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                  QStringLiteral("text/plain"), QStringLiteral("STRING"),
                                  QStringLiteral("TEXT")};

bool hasPasteText(const QObject* object) {
    return object->metaObject()->indexOfMethod("pasteText(QString,QPoint)") >= 0;
}

// The view of a web page whose part `widget` is (the engine's widget that takes its keys
// and clicks), when that view takes pasted text. The engine's widget is known by being the
// view's focus proxy, not by its class: the engine renames that class between releases
// (6.4 has no class of its own in the meta-object system), and a miss lets the engine
// paste by itself, asking Qt's clipboard and so waiting on the owner on this thread.
QWidget* webViewOf(QWidget* widget) {
    for (QWidget* view = widget->parentWidget(); view != nullptr; view = view->parentWidget()) {
        if (hasPasteText(view))
            return view->focusProxy() == widget ? view : nullptr;
        if (view->isWindow())
            break;
    }
    return nullptr;
}

bool editable(const QPlainTextEdit* edit) {
    return (edit->textInteractionFlags() & Qt::TextEditable) != 0;
}

bool editable(const QTextEdit* edit) {
    return (edit->textInteractionFlags() & Qt::TextEditable) != 0;
}

// The field that a key, a click or a menu request delivered to `object` would paste
// into; none for anything else, a read-only or a disabled field.
std::optional<Field> fieldOf(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isEnabled())
        return std::nullopt;
    if (QWidget* view = webViewOf(widget))
        return Field{view, Kind::web, view};
    // A paste started for the view itself, as a paste's field is named by its view.
    if (hasPasteText(widget))
        return Field{widget, Kind::web, widget};
    // The text edits' clicks and menus come to their viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
        area != nullptr && area->viewport() == widget)
        widget = area;
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (line->isReadOnly())
            return std::nullopt;
        return Field{line, Kind::line, line};
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        auto* line = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (spin->isReadOnly() || line == nullptr)
            return std::nullopt;
        return Field{line, Kind::line, spin};
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (!combo->isEditable() || combo->lineEdit() == nullptr || combo->lineEdit()->isReadOnly())
            return std::nullopt;
        return Field{combo->lineEdit(), Kind::line, combo};
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        if (!editable(plain))
            return std::nullopt;
        return Field{plain, dynamic_cast<PasteTarget*>(plain) != nullptr ? Kind::own : Kind::plainText,
                     plain};
    }
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        if (!editable(rich))
            return std::nullopt;
        return Field{rich, dynamic_cast<PasteTarget*>(rich) != nullptr ? Kind::own : Kind::richText, rich};
    }
    return std::nullopt;
}

// The most characters the field takes at once.
qsizetype characterLimit(const Field& field) {
    switch (field.kind) {
    case Kind::line:
        return qobject_cast<QLineEdit*>(field.widget.data())->maxLength();
    case Kind::plainText:
    case Kind::richText:
        return FieldPaste::kTextEditLimit;
    case Kind::web:
        return FieldPaste::kWebLimit;
    case Kind::own:
        break;
    }
    return FieldPaste::kTextEditLimit;
}

QString what(Selection from) {
    return from == Selection::primary ? QStringLiteral("the selected text")
                                      : QStringLiteral("the text on the clipboard");
}

QString capitalized(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString tooLong(Selection from, qsizetype limit) {
    return QStringLiteral("%1 is too long for this field (it takes up to %2 characters). Nothing was pasted.")
        .arg(capitalized(what(from)), ProgramLocale::current().toString(qint64(limit)));
}

// The text of a format as its owner meant it: STRING is Latin-1, the others UTF-8 (TEXT
// and plain "text/plain" are read as Latin-1 when they are not).
QString decode(QByteArray bytes, const QString& format) {
    // Some owners end the text with a NUL, as C strings do.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    const bool latin1 =
        format == QLatin1String("STRING") ||
        ((format == QLatin1String("TEXT") || format == QLatin1String("text/plain")) &&
         !zand::text::isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// How a field is named in the log.
QString nameOf(const QWidget* widget) {
    if (widget == nullptr)
        return QStringLiteral("a field that is gone");
    if (!widget->accessibleName().isEmpty())
        return QStringLiteral("\"%1\"").arg(widget->accessibleName().left(60));
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The line at a field that tells what became of its paste: one per window, shown under
// the field (or over it where the window ends), for a few seconds.
class Notice final : public QLabel {
public:
    // `laidOut`: a place a view keeps in its layout, shown where it stands.
    explicit Notice(QWidget* parent, bool laidOut = false) : QLabel(parent), laidOut_(laidOut) {
        setObjectName(FieldPaste::kNoticeName);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        AccessibleControls::setRole(this, QAccessible::AlertMessage);
        // White on a near-black ground: far over 4.5:1 on any panel colour behind it.
        setStyleSheet(
            QStringLiteral("QLabel { background: #1C1C1E; color: #FFFFFF; border: 1px solid #8E8E93; "
                           "border-radius: 8px; padding: 5px 9px; }"));
        hide_.setSingleShot(true);
        connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
    }

    [[nodiscard]] bool laidOut() const { return laidOut_; }

    void showAt(QWidget* field, const QString& sentence) {
        QWidget* window = parentWidget();
        setText(sentence);
        setAccessibleName(sentence);
        if (laidOut_) {
            setVisible(true);
            announce();
            return;
        }
        const int width = std::min(std::max(field->width(), 260), std::max(120, window->width() - 16));
        resize(width, heightForWidth(width));
        const QPoint fieldTop = field->mapTo(window, QPoint(0, 0));
        int y = fieldTop.y() + field->height() + 4;
        if (y + height() > window->height())
            y = fieldTop.y() - height() - 4;
        y = std::clamp(y, 0, std::max(0, window->height() - height()));
        const int x = std::clamp(fieldTop.x(), 8, std::max(8, window->width() - width - 8));
        move(x, y);
        show();
        raise();
        announce();
    }

private:
    void announce() {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        hide_.start(FieldPaste::kNoticeMs);
    }

    bool laidOut_ = false;
    QTimer hide_;
};

struct Deadlines {
    std::chrono::milliseconds answer = ClipboardRead::kDeadline;
    std::chrono::milliseconds whole = ClipboardRead::kWholeDeadline;
};

Deadlines& deadlines() {
    static Deadlines set;
    return set;
}

QString seconds(std::chrono::milliseconds time) {
    const qint64 count = std::max<qint64>(1, (time.count() + 999) / 1000);
    return QStringLiteral("%1 %2").arg(ProgramLocale::current().toString(count),
                                       count == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

QPointer<FieldPaste>& shared() {
    static QPointer<FieldPaste> instance;
    return instance;
}

} // namespace

// One paste: the read, the text's decoding (off the main thread when it is long), and
// its way into the field.
class PasteJob final : public QObject {
public:
    PasteJob(Field field, Selection from, QPoint at, QObject* parent)
        : QObject(parent), field_(std::move(field)), from_(from), at_(at) {
        if (field_.kind == Kind::own)
            limit_ = dynamic_cast<PasteTarget*>(field_.widget.data())->pasteByteLimit();
        else
            // At most three bytes of UTF-8 for each UTF-16 unit.
            limit_ = qint64(characterLimit(field_)) * 3 + 3;
        const auto choose = [](const QStringList& offered, const QHash<QString, QByteArray>& read) {
            return ClipboardRead::firstUnreadText(kTextFormats, offered, read);
        };
        read_ = new ClipboardRead(
            choose, [this](const ClipboardRead::Result& result) { readFinished(result); },
            [this](const QString&) { return limit_; }, deadlines().answer, this, from_, deadlines().whole);
    }

    [[nodiscard]] QWidget* widget() const { return field_.widget.data(); }
    // Whether its end was told: nothing of it runs any more, and it is deleted soon.
    [[nodiscard]] bool over() const { return over_; }

private:
    void readFinished(const ClipboardRead::Result& result) {
        read_->deleteLater();
        read_ = nullptr;
        if (result.tooSlow) {
            // The owner answers, but so slowly that the paste would never come.
            log(QStringLiteral("its owner was still sending after %1 ms").arg(deadlines().whole.count()));
            return end(
                from_ == Selection::primary
                    ? QStringLiteral("The program holding the selected text was still sending it after "
                                     "%1. Nothing was pasted.")
                          .arg(seconds(deadlines().whole))
                    : QStringLiteral("The clipboard was still sending its text after %1. Nothing was "
                                     "pasted.")
                          .arg(seconds(deadlines().whole)));
        }
        if (!result.answered) {
            log(QStringLiteral("its owner did not answer within %1 ms").arg(deadlines().answer.count()));
            return end(from_ == Selection::primary
                           ? QStringLiteral(
                                 "The program holding the selected text did not answer. Nothing was pasted.")
                           : QStringLiteral("The clipboard did not answer. Nothing was pasted."));
        }
        if (!result.tooLarge.isEmpty()) {
            log(QStringLiteral("its %1 is larger than the field takes").arg(*result.tooLarge.cbegin()));
            return end(field_.kind == Kind::own ? ownTarget()->pasteTooLarge(what(from_))
                                                : tooLong(from_, characterLimit(field_)));
        }
        for (const QString& format : kTextFormats) {
            const auto found = result.data.constFind(format);
            if (found == result.data.constEnd() || found->isNull())
                continue;
            return take(*found, format);
        }
        const QString holder =
            from_ == Selection::primary ? QStringLiteral("The selection") : QStringLiteral("The clipboard");
        if (result.refused) {
            // A program holds it and gives nothing: not its list of formats, or not the
            // text it offers.
            log(QStringLiteral("its owner refused to give its text"));
            return end(from_ == Selection::primary
                           ? QStringLiteral("The program holding the selected text did not hand it over. "
                                            "Nothing was pasted.")
                           : QStringLiteral("The program holding the clipboard did not hand over its text. "
                                            "Nothing was pasted."));
        }
        if (!result.owned || result.offered.isEmpty())
            return end(empty());
        const bool picture =
            std::any_of(result.offered.cbegin(), result.offered.cend(),
                        [](const QString& f) { return f.startsWith(QLatin1String("image/")); });
        end(picture ? QStringLiteral("%1 holds a picture, not text. Nothing was pasted.").arg(holder)
                    : QStringLiteral("%1 holds no text. Nothing was pasted.").arg(holder));
    }

    QString empty() const {
        return from_ == Selection::primary ? QStringLiteral("No text is selected. Nothing was pasted.")
                                           : QStringLiteral("The clipboard is empty. Nothing was pasted.");
    }

    PasteTarget* ownTarget() const { return dynamic_cast<PasteTarget*>(field_.widget.data()); }

    void take(const QByteArray& bytes, const QString& format) {
        if (field_.widget == nullptr)
            return end({});
        if (field_.kind == Kind::own) {
            // The field's own preparation, with the decoding, off the main thread.
            PasteTarget::Preparation prepare = ownTarget()->pastePreparation(what(from_));
            preparing_ = std::make_unique<OffThreadRead>(
                QStringLiteral("a pasted text"),
                std::function<PasteTarget::Prepared()>(
                    [bytes, format, prepare = std::move(prepare)] { return prepare(decode(bytes, format)); }),
                std::function<void(PasteTarget::Prepared)>([this](PasteTarget::Prepared prepared) {
                    preparing_.reset();
                    if (!prepared.refusal.isEmpty()) {
                        log(QStringLiteral("the field refused it"));
                        return end(prepared.refusal);
                    }
                    deliver(std::move(prepared));
                }));
            return;
        }
        if (bytes.size() <= FieldPaste::kDecodedAtOnce)
            return deliver(asItStands(decode(bytes, format)));
        preparing_ = std::make_unique<OffThreadRead>(
            QStringLiteral("a pasted text"),
            std::function<QString()>([bytes, format] { return decode(bytes, format); }),
            std::function<void(QString)>([this](QString text) {
                preparing_.reset();
                deliver(asItStands(std::move(text)));
            }));
    }

    void deliver(PasteTarget::Prepared prepared) {
        const QString& text = prepared.text;
        QWidget* widget = field_.widget.data();
        if (widget == nullptr || !widget->isEnabled())
            return end({});
        if (text.isEmpty())
            return end(empty());
        switch (field_.kind) {
        case Kind::line: {
            auto* line = static_cast<QLineEdit*>(widget);
            if (line->isReadOnly())
                return end({});
            // Qt's field would keep only the start of what does not fit.
            const qsizetype after = line->text().size() - line->selectedText().size() + text.size();
            if (after > line->maxLength()) {
                log(QStringLiteral("%1 characters would pass its limit of %2")
                        .arg(after)
                        .arg(line->maxLength()));
                return end(tooLong(from_, line->maxLength()));
            }
            line->insert(text);
            break;
        }
        case Kind::plainText:
        case Kind::richText: {
            if (text.size() > characterLimit(field_)) {
                log(QStringLiteral("%1 characters pass its limit").arg(text.size()));
                return end(tooLong(from_, characterLimit(field_)));
            }
            if (auto* plain = qobject_cast<QPlainTextEdit*>(widget); plain != nullptr && editable(plain))
                plain->insertPlainText(text);
            else if (auto* rich = qobject_cast<QTextEdit*>(widget); rich != nullptr && editable(rich))
                rich->insertPlainText(text);
            break;
        }
        case Kind::web:
            if (text.size() > characterLimit(field_)) {
                log(QStringLiteral("%1 characters pass its limit").arg(text.size()));
                return end(tooLong(from_, characterLimit(field_)));
            }
            QMetaObject::invokeMethod(widget, "pasteText", Qt::DirectConnection, Q_ARG(QString, text),
                                      Q_ARG(QPoint, at_));
            break;
        case Kind::own:
            ownTarget()->takePaste(std::move(prepared));
            break;
        }
        end({});
    }

    void log(const QString& why) const {
        qWarning().noquote() << QStringLiteral("KyroZand: nothing pasted into %1 from the %2: %3")
                                    .arg(nameOf(field_.control.data()),
                                         from_ == Selection::primary ? QStringLiteral("selection")
                                                                     : QStringLiteral("clipboard"),
                                         why);
    }

    void end(const QString& told) {
        over_ = true;
        QWidget* place = field_.control != nullptr ? field_.control.data() : field_.widget.data();
        if (!told.isEmpty() && place != nullptr)
            FieldPaste::tell(place, told);
        auto* owner = static_cast<FieldPaste*>(parent());
        deleteLater();
        Q_EMIT owner->pasteEnded(place, told);
    }

    Field field_;
    Selection from_;
    QPoint at_;
    qint64 limit_ = 0;
    ClipboardRead* read_ = nullptr;
    std::unique_ptr<OffThreadRead> preparing_;
    bool over_ = false;
};

FieldPaste::FieldPaste() : QObject(qApp) {
    qApp->installEventFilter(this);
}

void FieldPaste::install() {
    if (shared() == nullptr && qApp != nullptr)
        shared() = new FieldPaste;
}

FieldPaste* FieldPaste::instance() {
    return shared().data();
}

void FieldPaste::setReadDeadlines(std::chrono::milliseconds answer, std::chrono::milliseconds whole) {
    deadlines() = Deadlines{answer, whole};
}

bool FieldPaste::paste(QWidget* widget, ClipboardRead::Selection from) {
    return start(widget, from, QPoint(-1, -1));
}

bool FieldPaste::start(QWidget* widget, ClipboardRead::Selection from, const QPoint& at) {
    install();
    FieldPaste* self = instance();
    const std::optional<Field> field = fieldOf(widget);
    if (self == nullptr || !field)
        return false;
    QPointer<QObject>& slot = self->jobs_[field->widget.data()];
    // Pressed again while the read waits: the same paste. One that has told its end is
    // over, though it is deleted only when the event loop it ended in has its next turn
    // (a dialog's or a menu's own loop started meanwhile deletes nothing of it): a key
    // taken before then starts a paste of its own, where the ended one would take it and
    // read, paste and tell nothing.
    if (slot != nullptr && !static_cast<const PasteJob*>(slot.data())->over())
        return true;
    auto* job = new PasteJob(*field, from, at, self);
    slot = job;
    const QWidget* key = field->widget.data();
    // Only this paste's own place is given up: the ended one it followed is deleted after
    // it began, and a press while it waits must still find it.
    const auto forget = [self, key, job] {
        const auto found = self->jobs_.constFind(key);
        if (found != self->jobs_.constEnd() && (found->isNull() || found->data() == job))
            self->jobs_.remove(key);
    };
    connect(job, &QObject::destroyed, self, forget);
    // A field made later at the same address is another field.
    connect(field->widget.data(), &QObject::destroyed, job, forget);
    return true;
}

namespace {

// The X key code of the key a US layout names V (the kernel's 47, and the 8 X adds).
constexpr quint32 kKeyCodeOfV = 55;

// Whether the web engine takes `key` for V. It names a key as Qt does where Qt names it in
// Latin letters, and otherwise (a Cyrillic or Greek layout, where Qt names that key by
// its own letter and so no paste key of Qt's matches) by its place, as a US layout would.
bool isV(const QKeyEvent* key) {
    const int code = key->key();
    const bool otherScript = code > 0xff && code < Qt::Key_Escape;
    return code == Qt::Key_V || (otherScript && key->nativeScanCode() == kKeyCodeOfV);
}

// The web engine pastes on more keys of its own than Qt's fields: "paste as plain text",
// the keyboard's paste key, and Ctrl+V in every layout.
bool isWebPasteKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Paste ||
           (isV(key) && (key->modifiers() == Qt::ControlModifier ||
                         key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)));
}

} // namespace

bool FieldPaste::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The web engine settles what a key will do when it is asked whether it overrides
        // the window's shortcuts, before the key comes: for a paste key in a page's field
        // it keeps a "Paste" of its own, which goes out with the next key press it is
        // given. The press of a paste key is taken below, so that paste would go out with
        // the user's next key, in place of that key, and read the clipboard through Qt on
        // this thread, waiting on the owner. So the engine is not asked about paste keys
        // at all: the answer it would give (a field of the page has the keyboard, and the
        // window's shortcuts leave the key to it) is given here.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Paste) && !isWebPasteKey(key))
            return false;
        const std::optional<Field> field = fieldOf(watched);
        if (!field || field->kind != Kind::web)
            return false;
        const auto* keys = static_cast<QWidget*>(watched);
        if (keys->inputMethodQuery(Qt::ImEnabled).toBool() ||
            (keys->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhHiddenText) != 0)
            event->accept();
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool pasteKey = key->matches(QKeySequence::Paste);
        const bool webPasteKey = isWebPasteKey(key);
        if (!pasteKey && !webPasteKey)
            return false;
        const std::optional<Field> field = fieldOf(watched);
        if (!field || (!pasteKey && field->kind != Kind::web))
            return false;
        // Qt's text editors paste the selection on Ctrl+Shift+Insert.
        const bool selection =
            key->key() == Qt::Key_Insert && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
            (field->kind == Kind::plainText || field->kind == Kind::richText || field->kind == Kind::own);
        start(field->widget, selection ? Selection::primary : Selection::clipboard, QPoint(-1, -1));
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The web engine pastes the selection on a middle click by asking Qt's clipboard,
        // which waits on the selection's owner on this thread; so no part of a middle click
        // reaches a page: a press it saw alone would leave it a release to act on, and the
        // release below pastes through our own reader instead.
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() != Qt::MiddleButton)
            return false;
        const std::optional<Field> field = fieldOf(watched);
        return field && field->kind == Kind::web;
    }
    case QEvent::MouseButtonRelease: {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() != Qt::MiddleButton)
            return false;
        const std::optional<Field> field = fieldOf(watched);
        if (!field)
            return false;
        const QPoint at = click->position().toPoint();
        switch (field->kind) {
        case Kind::line:
            // A line edit's own click: the press has put the cursor there already.
            if (watched != field->widget.data())
                return false;
            static_cast<QLineEdit*>(field->widget.data())->deselect();
            break;
        case Kind::plainText:
        case Kind::own:
            if (auto* plain = static_cast<QPlainTextEdit*>(field->widget.data());
                watched == plain->viewport())
                plain->setTextCursor(plain->cursorForPosition(at));
            else
                return false;
            break;
        case Kind::richText:
            if (auto* rich = static_cast<QTextEdit*>(field->widget.data()); watched == rich->viewport())
                rich->setTextCursor(rich->cursorForPosition(at));
            else
                return false;
            break;
        case Kind::web:
            // The keyboard goes to the page, as the press the engine did not see would have sent it.
            if (auto* keys = static_cast<QWidget*>(watched); keys->focusPolicy() != Qt::NoFocus)
                keys->setFocus(Qt::MouseFocusReason);
            break;
        }
        start(field->widget, Selection::primary, field->kind == Kind::web ? at : QPoint(-1, -1));
        return true;
    }
    case QEvent::ContextMenu: {
        const std::optional<Field> field = fieldOf(watched);
        if (!field || field->kind == Kind::web)
            return false;
        // The control whose own menu this would be: a line edit inside a spin box or
        // combo box leaves its menu to them.
        auto* widget = static_cast<QWidget*>(watched);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
            area != nullptr && area->viewport() == widget)
            widget = area;
        if (widget != field->control.data() || widget->contextMenuPolicy() != Qt::DefaultContextMenu)
            return false;
        const auto* request = static_cast<QContextMenuEvent*>(event);
        const QPoint position = request->globalPos();
        // Shown on the next turn: no window is made inside the delivery of an event.
        QTimer::singleShot(0, widget, [widget, position] { showMenu(widget, position); });
        return true;
    }
    default:
        return false;
    }
}

void FieldPaste::showMenu(QWidget* widget, const QPoint& globalPosition) {
    const std::optional<Field> field = fieldOf(widget);
    if (!field || field->kind == Kind::web)
        return;
    QWidget* control = field->control.data();
    auto* menu = new QMenu(control);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString& text, QKeySequence::StandardKey key, bool enabled, auto act) {
        QAction* action = menu->addAction(text);
        action->setShortcut(key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, menu, act);
        return action;
    };
    QPointer<QWidget> target = field->widget;
    const auto paste = [target] {
        if (target != nullptr)
            FieldPaste::paste(target, Selection::clipboard);
    };
    if (auto* line = qobject_cast<QLineEdit*>(field->widget.data())) {
        const bool selected = line->hasSelectedText();
        const bool shown = line->echoMode() == QLineEdit::Normal;
        QPointer<QLineEdit> edit = line;
        add(QStringLiteral("&Undo"), QKeySequence::Undo, line->isUndoAvailable(), [edit] {
            if (edit)
                edit->undo();
        });
        add(QStringLiteral("&Redo"), QKeySequence::Redo, line->isRedoAvailable(), [edit] {
            if (edit)
                edit->redo();
        });
        menu->addSeparator();
        add(QStringLiteral("Cu&t"), QKeySequence::Cut, selected && shown, [edit] {
            if (edit)
                edit->cut();
        });
        add(QStringLiteral("&Copy"), QKeySequence::Copy, selected && shown, [edit] {
            if (edit)
                edit->copy();
        });
        add(QStringLiteral("&Paste"), QKeySequence::Paste, true, paste);
        add(QStringLiteral("Delete"), QKeySequence::UnknownKey, selected, [edit] {
            if (edit)
                edit->del();
        });
        menu->addSeparator();
        add(QStringLiteral("Select All"), QKeySequence::SelectAll,
            !line->text().isEmpty() && line->selectedText() != line->text(), [edit] {
                if (edit)
                    edit->selectAll();
            });
    } else {
        auto* plain = qobject_cast<QPlainTextEdit*>(field->widget.data());
        auto* rich = qobject_cast<QTextEdit*>(field->widget.data());
        QTextDocument* document = plain != nullptr ? plain->document() : rich->document();
        const bool selected =
            plain != nullptr ? plain->textCursor().hasSelection() : rich->textCursor().hasSelection();
        QPointer<QPlainTextEdit> p = plain;
        QPointer<QTextEdit> r = rich;
        const auto on = [p, r](auto act) {
            return [p, r, act] {
                if (p)
                    act(*p);
                else if (r)
                    act(*r);
            };
        };
        add(QStringLiteral("&Undo"), QKeySequence::Undo, document->isUndoAvailable(),
            on([](auto& edit) { edit.undo(); }));
        add(QStringLiteral("&Redo"), QKeySequence::Redo, document->isRedoAvailable(),
            on([](auto& edit) { edit.redo(); }));
        menu->addSeparator();
        add(QStringLiteral("Cu&t"), QKeySequence::Cut, selected, on([](auto& edit) { edit.cut(); }));
        add(QStringLiteral("&Copy"), QKeySequence::Copy, selected, on([](auto& edit) { edit.copy(); }));
        add(QStringLiteral("&Paste"), QKeySequence::Paste, true, paste);
        add(QStringLiteral("Delete"), QKeySequence::UnknownKey, selected, on([](auto& edit) {
                QTextCursor cursor = edit.textCursor();
                cursor.removeSelectedText();
            }));
        menu->addSeparator();
        add(QStringLiteral("Select All"), QKeySequence::SelectAll, !document->isEmpty(),
            on([](auto& edit) { edit.selectAll(); }));
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        menu->addSeparator();
        QPointer<QAbstractSpinBox> box = spin;
        bool up = true;
        bool down = true;
        if (auto* whole = qobject_cast<QSpinBox*>(spin); whole != nullptr && !whole->wrapping()) {
            up = whole->value() < whole->maximum();
            down = whole->value() > whole->minimum();
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(spin); real != nullptr && !real->wrapping()) {
            up = real->value() < real->maximum();
            down = real->value() > real->minimum();
        }
        add(QStringLiteral("&Step up"), QKeySequence::UnknownKey, up, [box] {
            if (box)
                box->stepBy(1);
        });
        add(QStringLiteral("Step &down"), QKeySequence::UnknownKey, down, [box] {
            if (box)
                box->stepBy(-1);
        });
    }
    menu->popup(globalPosition);
}

QWidget* FieldPaste::noticePlace(QWidget* view) {
    auto* notice = new Notice(view, true);
    notice->hide();
    return notice;
}

void FieldPaste::tell(QWidget* field, const QString& sentence) {
    QWidget* window = field != nullptr ? field->window() : nullptr;
    if (window == nullptr)
        return;
    // The place a view around the field keeps for the line, the nearest first.
    for (QWidget* view = field->parentWidget(); view != nullptr; view = view->parentWidget()) {
        if (auto* place = view->findChild<Notice*>(kNoticeName, Qt::FindDirectChildrenOnly);
            place != nullptr && place->laidOut()) {
            place->showAt(field, sentence);
            return;
        }
        if (view == window)
            break;
    }
    auto* notice = window->findChild<Notice*>(kNoticeName, Qt::FindDirectChildrenOnly);
    if (notice == nullptr)
        notice = new Notice(window);
    notice->showAt(field, sentence);
}

} // namespace kyrozand
