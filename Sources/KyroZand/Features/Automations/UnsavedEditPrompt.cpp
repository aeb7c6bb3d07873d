#include "Features/Automations/UnsavedEditPrompt.h"

#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebView.h"
#include "Support/AtomicFile.h"
#include "Support/QuitRequest.h"
#include "zand/Json.h"

namespace kyrozand {

namespace {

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
    if (content_.isVisible())
        watchWindow();
    QuitRequest::addGuard(
        this, [this](std::function<void()> proceed) { ask(std::move(proceed)); },
        [this](std::function<void()> done) { keep(std::move(done)); });
}

QMessageBox* UnsavedEditPrompt::question() const {
    return question_.data();
}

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
    if (!editor_) {
        settle(true);
        return;
    }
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

void UnsavedEditPrompt::keep(std::function<void()> done) {
    if (!editor_) {
        done();
        return;
    }
    const QString folder = QString::fromStdString(editor_->bridge().store().directory().string());
    editor_->readUnsavedEdit(
        [done = std::move(done), folder](std::optional<std::string> document) {
            if (document) {
                const QString path = recoveryPath(folder, *document);
                if (const auto failure = AtomicFile::write(path, QByteArray::fromStdString(*document)))
                    qWarning().noquote()
                        << QStringLiteral("KyroZand: the unsaved workflow edit could not be kept at %1: %2")
                               .arg(path, *failure);
                else
                    qWarning().noquote()
                        << QStringLiteral("KyroZand: quitting without a question; the unsaved workflow "
                                          "edit was kept at %1 (the saved workflows are unchanged)")
                               .arg(path);
            }
            done();
        },
        keepAnswerMs);
}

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
    if (!window_)
        return;
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void UnsavedEditPrompt::askAbout(const std::string& document) {
    bringWindowForward();
    const QString title = titleOf(document);
    auto* question = new QMessageBox(window_ ? window_.data() : &content_);
    question->setObjectName(QStringLiteral("unsavedEditQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::Warning);
    question->setWindowTitle(QStringLiteral("KyroZand Automations"));
    question->setTextFormat(Qt::PlainText);
    question->setText(title.isEmpty()
                          ? QStringLiteral("Save the changes to this workflow?")
                          : QStringLiteral("Save the changes to the workflow \u201C%1\u201D?").arg(title));
    question->setInformativeText(QStringLiteral("Your changes will be lost if you don\u2019t save them."));
    question->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    question->button(QMessageBox::Save)->setText(QStringLiteral("Save"));
    question->button(QMessageBox::Discard)->setText(QStringLiteral("Discard"));
    question->button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    question->setDefaultButton(QMessageBox::Save);
    question->setEscapeButton(QMessageBox::Cancel);
    QPointer<UnsavedEditPrompt> self(this);
    connect(question, &QMessageBox::finished, this, [self, question, document](int) {
        if (self)
            self->answered(question->standardButton(question->clickedButton()), document);
    });
    question_ = question;
    question->open();
}

void UnsavedEditPrompt::answered(int button, const std::string& document) {
    question_.clear();
    switch (button) {
    case QMessageBox::Save:
        // A save the store refuses keeps the window and the edit; the page shows why.
        settle(editor_ && editor_->bridge().saveEdited(document));
        break;
    case QMessageBox::Discard:
        settle(true);
        break;
    default:
        settle(false);
        break;
    }
}

void UnsavedEditPrompt::settle(bool proceed) {
    auto waiting = std::exchange(waiting_, {});
    if (!proceed)
        return;
    for (const auto& next : waiting)
        if (next)
            next();
}

} // namespace kyrozand
