/*
 * Holds back a window close or a quit while the editor page has an unsaved edit, and keeps that
 * edit on disk when no question can be asked. Requests to go on collect in one list and share a
 * single read of the page and a single question; the answer then runs them all or drops them all.
 * Edits kept on disk are offered again, one question at a time, after the page reports ready. The
 * page, the window and this object can each go away while an answer is pending, so the callbacks
 * hold guarded pointers and test them first.
 */
#include "Features/Automations/UnsavedEditPrompt.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebView.h"
#include "Support/AtomicFile.h"
#include "Support/BringForward.h"
#include "Support/DialogLifetime.h"
#include "Support/QuitRequest.h"
#include "zand/Json.h"

namespace kyrozand {

namespace {

// Text that does not parse, or a title that is missing or not text, gives an empty string, and the
// question then uses its wording without a name.
QString titleOf(const std::string& document) {
    try {
        const zand::json::Value value = zand::json::parse(document);
        if (const auto it = value.find("title"); it != value.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

UnsavedEditPrompt::UnsavedEditPrompt(AutomationWebView& editor, QWidget& content)
    : QObject(&content), editor_(&editor), content_(content) {
    content_.installEventFilter(this);
    // Content that is already visible has had its show event, so the filter would not see one now
    // and the window is picked up here.
    if (content_.isVisible())
        watchWindow();
    // The two callbacks differ in what they promise: ask() runs its continuation only if the user
    // agrees or there is nothing to lose, while keep() asks the user nothing and runs its
    // continuation in either case.
    QuitRequest::addGuard(
        this, [this](std::function<void()> proceed) { ask(std::move(proceed)); },
        [this](std::function<void()> done) { keep(std::move(done)); });
    // Writes what the page last reported, without waiting for an answer from the page.
    QuitRequest::addImmediateKeeper(this, [this] { keepReported(); });
    // A page whose renderer ended is loaded again: the edit it last reported is kept and
    // offered once the page is back, as one kept at an earlier end is.
    editor.onPageEnded = [self = QPointer<UnsavedEditPrompt>(this)] {
        if (!self)
            return;
        // This has to happen before the new page says it is ready, because the bridge forgets the
        // reported edit at that message.
        if (self->editor_)
            if (const std::optional<std::string>& document = self->editor_->bridge().unsavedEdit())
                self->writeRecoveryCopy(*document, false);
        self->offered_ = false;
    };
    // The page's first state is out: the copies kept at an earlier end are offered on
    // the next turn, never from inside the page's message.
    editor.bridge().pageReady = [self = QPointer<UnsavedEditPrompt>(this)] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->offerRecoveryCopies();
        });
    };
}

QMessageBox* UnsavedEditPrompt::question() const {
    return question_.data();
}

QMessageBox* UnsavedEditPrompt::restoreQuestion() const {
    return restoreQuestion_.data();
}

// The content can be shown in a different window than before, so this runs at each show and moves
// the filter. When the content is itself the window, its filter from the constructor serves for
// both; removing it would also end the watch for show events.
void UnsavedEditPrompt::watchWindow() {
    QWidget* window = content_.window();
    if (window == window_.data())
        return;
    if (window_ && window_.data() != &content_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window != &content_)
        window->installEventFilter(this);
}

bool UnsavedEditPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &content_ && event->type() == QEvent::Show)
        watchWindow();
    if (watched == window_.data() && event->type() == QEvent::Close && !closing_) {
        // The window stays until the question is answered. The question, and the close
        // that may follow it, come on the next turn: never from inside the delivery of
        // this close.
        event->ignore();
        QPointer<QWidget> window = window_;
        QTimer::singleShot(0, this, [this, window] {
            ask([this, window] {
                if (!window)
                    return;
                // Lets the close issued here pass the filter instead of raising the question
                // again. The flag is reset because a closed window may be shown again, and only
                // after checking that the close did not destroy this object.
                closing_ = true;
                QPointer<UnsavedEditPrompt> self(this);
                window->close();
                if (self)
                    closing_ = false;
            });
        });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void UnsavedEditPrompt::ask(std::function<void()> proceed) {
    // Added before any of the early returns, so each request is settled by whichever answer comes.
    // Pressing Ctrl+Q while a close is still reading the page leaves two entries, one question,
    // and both going ahead on Save or Discard.
    waiting_.push_back(std::move(proceed));
    if (question_) {
        // Asked again (a second Ctrl+Q, the close button) while the question is up.
        bringWindowForward();
        question_->raise();
        question_->activateWindow();
        return;
    }
    if (reading_)
        return;
    // With the editor gone there is no page to ask, so the waiting requests go ahead.
    if (!editor_) {
        settle(true);
        return;
    }
    // Set before the call, so that an answer delivered at once still finds the flag set and clears
    // it.
    reading_ = true;
    QPointer<UnsavedEditPrompt> self(this);
    editor_->readUnsavedEdit([self](std::optional<std::string> document) {
        if (!self)
            return;
        self->reading_ = false;
        if (document)
            self->askAbout(*document);
        else
            self->settle(true);
    });
}

// Each path ends in done(), even when the editor or this object is gone or the write fails, since
// the caller waits for it to continue.
void UnsavedEditPrompt::keep(std::function<void()> done) {
    if (!editor_) {
        done();
        return;
    }
    QPointer<UnsavedEditPrompt> self(this);
    editor_->readUnsavedEdit(
        [self, done = std::move(done)](std::optional<std::string> document) {
            // A page that does not answer in time (a renderer that hangs) leaves the
            // edit it last reported.
            if (!document && self && self->editor_)
                document = self->editor_->bridge().unsavedEdit();
            if (document && self)
                self->writeRecoveryCopy(*document);
            done();
        },
        keepAnswerMs);
}

void UnsavedEditPrompt::keepReported() {
    if (editor_)
        if (const std::optional<std::string>& document = editor_->bridge().unsavedEdit())
            writeRecoveryCopy(*document);
}

// The flag changes only the wording of the log line. A failed write is logged and not passed on,
// so callers cannot tell it from a successful one.
void UnsavedEditPrompt::writeRecoveryCopy(const std::string& document, bool quitting) {
    if (!editor_)
        return;
    const QString folder = QString::fromStdString(editor_->bridge().store().directory().string());
    const QString path = recoveryPath(folder, document);
    if (const auto failure = AtomicFile::write(path, QByteArray::fromStdString(document)))
        qWarning().noquote() << QStringLiteral(
                                    "KyroZand: the unsaved workflow edit could not be kept at %1: %2")
                                    .arg(path, *failure);
    else if (quitting)
        qWarning().noquote() << QStringLiteral("KyroZand: quitting without a question; the unsaved workflow "
                                               "edit was kept at %1 (the saved workflows are unchanged)")
                                    .arg(path);
    else
        qWarning().noquote() << QStringLiteral("KyroZand: the workflow editor's page ended; its unsaved edit "
                                               "was kept at %1 and is offered once the page is back")
                                    .arg(path);
}

// The newest copy comes first. Two patterns are needed because the first requires the dash before
// the id and so does not match the name used without one.
QStringList UnsavedEditPrompt::recoveryCopies(const QString& folder) {
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("unsaved-workflow-*.json"), QStringLiteral("unsaved-workflow.json")},
                       QDir::Files, QDir::Time))
        paths.append(dir.filePath(name));
    return paths;
}

// Puts at most one question per call: it goes through the copies, skips unreadable ones, deletes
// those equal to the stored workflow, and stops at the first that differs. The offered_ flag keeps
// a later "ready" from asking again; a page that ends and a Discard both clear it.
void UnsavedEditPrompt::offerRecoveryCopies() {
    if (offered_ || !editor_ || restoreQuestion_)
        return;
    AutomationStore& store = editor_->bridge().store();
    const QString folder = QString::fromStdString(store.directory().string());
    for (const QString& path : recoveryCopies(folder)) {
        // A copy is at most one page message: what the page could have sent.
        const AtomicFile::ReadResult read = AtomicFile::read(path, EditorBridge::maximumMessageBytes);
        std::optional<zand::WorkflowDocument> edit;
        if (read.status == AtomicFile::ReadResult::Status::Read) {
            try {
                const zand::json::Value value = zand::json::parse(read.bytes.toStdString());
                if (value.is_object())
                    edit = zand::json::decode<zand::WorkflowDocument>(value);
            } catch (const std::exception&) {
            }
        }
        if (!edit) {
            // Left where it is for the user, and not offered: it holds no workflow.
            qWarning().noquote()
                << QStringLiteral(
                       "KyroZand: the kept workflow edit %1 cannot be read as a workflow; left as it is")
                       .arg(path);
            continue;
        }
        // Stays empty when the workflow has since been deleted, and the edit is then offered as a
        // new workflow.
        std::optional<zand::WorkflowDocument> stored;
        for (const auto& document : store.documents())
            if (document.id == edit->id)
                stored = document;
        if (stored && *stored == *edit) {
            // Saved after it was kept: nothing of it is lost.
            QFile::remove(path);
            continue;
        }
        offered_ = true;
        offer(path, *edit, stored);
        return;
    }
    offered_ = true;
}

void UnsavedEditPrompt::offer(const QString& path, const zand::WorkflowDocument& edit,
                              const std::optional<zand::WorkflowDocument>& stored) {
    // The stored title is preferred because the kept edit may have renamed the workflow.
    const QString title = QString::fromStdString(stored ? stored->title : edit.title);
    auto* question = new QMessageBox(window_ ? window_.data() : &content_);
    question->setObjectName(QStringLiteral("restoreUnsavedQuestion"));
    DialogLifetime::deleteWhenFinished(question);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::Question);
    question->setWindowTitle(QStringLiteral("KyroZand Automations"));
    // A title is the user's own text: "<b>x</b>" must appear as typed, not as bold.
    question->setTextFormat(Qt::PlainText);
    question->setText(title.isEmpty()
                          ? QStringLiteral("Restore unsaved changes to this workflow?")
                          : QStringLiteral("Restore unsaved changes to \u201C%1\u201D?").arg(title));
    question->setInformativeText(
        stored
            ? QStringLiteral("They were kept when KyroZand last quit without saving them.")
            : QStringLiteral("The workflow no longer exists: Restore opens the changes as a new workflow."));
    // Only these two: the question stays until one of them is chosen, and the copy stays
    // for the next open if the window goes first.
    QPushButton* restore = question->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restore"));
    QPushButton* discard = question->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    question->setDefaultButton(restore);
    QPointer<UnsavedEditPrompt> self(this);
    // The path and both documents are captured by copy, since the references passed in end long
    // before the user answers.
    connect(question, &QMessageBox::finished, this,
            [self, question, restore, discard, path, edit, stored](int) {
                if (!self)
                    return;
                // Cleared first because offerRecoveryCopies() does nothing while a question is
                // set, and the box may still exist when the next offer runs.
                self->restoreQuestion_.clear();
                QAbstractButton* chosen = question->clickedButton();
                // If the editor has gone, or the box ended without either button, neither branch
                // runs and the copy stays on disk. After Restore the offered_ flag stays set, so
                // further copies wait and do not replace the edit just opened.
                if (chosen == restore && self->editor_) {
                    // The page holds it now, as an edit not saved, kept again by any later end.
                    self->editor_->bridge().restore(edit, stored);
                    QFile::remove(path);
                } else if (chosen == discard) {
                    QFile::remove(path);
                    // The next copy, if any, is offered in turn.
                    self->offered_ = false;
                    QTimer::singleShot(0, self.data(), [self] {
                        if (self)
                            self->offerRecoveryCopies();
                    });
                }
            });
    restoreQuestion_ = question;
    question->open();
}

// Keeping the same workflow again replaces its earlier copy, as the id gives the same name. An
// edit whose id is missing or does not parse goes to the one shared name, where the latest
// replaces the one before.
QString UnsavedEditPrompt::recoveryPath(const QString& folder, const std::string& document) {
    // One copy per workflow, named by its id, never by its title (text of the user's).
    std::optional<zand::Uuid> id;
    try {
        const zand::json::Value value = zand::json::parse(document);
        if (const auto it = value.find("id"); it != value.end() && it->is_string())
            id = zand::Uuid::parse(it->get<std::string>());
    } catch (const std::exception&) {
    }
    const QString name =
        id ? QStringLiteral("unsaved-workflow-%1.json").arg(QString::fromStdString(id->text()))
           : QStringLiteral("unsaved-workflow.json");
    return QDir(folder).filePath(name);
}

void UnsavedEditPrompt::bringWindowForward() {
    if (window_)
        bringForward(window_);
}

void UnsavedEditPrompt::askAbout(const std::string& document) {
    bringWindowForward();
    const QString title = titleOf(document);
    auto* question = new QMessageBox(window_ ? window_.data() : &content_);
    question->setObjectName(QStringLiteral("unsavedEditQuestion"));
    DialogLifetime::deleteWhenFinished(question);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::Warning);
    question->setWindowTitle(QStringLiteral("KyroZand Automations"));
    question->setTextFormat(Qt::PlainText);
    question->setText(title.isEmpty()
                          ? QStringLiteral("Save the changes to this workflow?")
                          : QStringLiteral("Save the changes to the workflow \u201C%1\u201D?").arg(title));
    question->setInformativeText(QStringLiteral("Your changes will be lost if you don\u2019t save them."));
    question->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // Only the labels are set here; the buttons keep their standard identities, which answered()
    // switches on.
    question->button(QMessageBox::Save)->setText(QStringLiteral("Save"));
    question->button(QMessageBox::Discard)->setText(QStringLiteral("Discard"));
    question->button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    question->setDefaultButton(QMessageBox::Save);
    // Pressing Escape or closing the box counts as Cancel, so neither can discard the edit.
    question->setEscapeButton(QMessageBox::Cancel);
    QPointer<UnsavedEditPrompt> self(this);
    // The edit's text is held by copy, so Save stores it as it was read from the page when the
    // question came up.
    connect(question, &QMessageBox::finished, this, [self, question, document](int) {
        if (self)
            self->answered(question->standardButton(question->clickedButton()), document);
    });
    question_ = question;
    question->open();
}

void UnsavedEditPrompt::answered(int button, const std::string& document) {
    // Cleared before settling, because the box may still exist: a continuation that asks again
    // must start a new read rather than raise the old question.
    question_.clear();
    switch (button) {
    case QMessageBox::Save:
        // A save the store refuses keeps the window and the edit; the page shows why.
        settle(editor_ && editor_->bridge().saveEdited(document));
        break;
    case QMessageBox::Discard:
        settle(true);
        break;
    // Takes in Cancel and also a box that ended with no button clicked, for which Qt reports
    // NoButton.
    default:
        settle(false);
        break;
    }
}

void UnsavedEditPrompt::settle(bool proceed) {
    // The list is moved out first because a continuation may call ask(), which appends to
    // waiting_, or destroy this object; neither may disturb the loop. On a refusal the requests
    // are dropped, so the next close or quit asks afresh.
    auto waiting = std::exchange(waiting_, {});
    if (!proceed)
        return;
    for (const auto& next : waiting)
        if (next)
            next();
}

} // namespace kyrozand
