#include "Support/DialogLifetime.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace kyrozand::DialogLifetime {

namespace {

const char* const kOpenedLevel = "kyrozandDialogLoopLevel";
const char* const kReleased = "kyrozandDialogReleased";

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

int openedLevel(const QWidget* dialog) {
    const QVariant level = dialog->property(kOpenedLevel);
    // A dialog made without a note was opened from the program's own loop (or, in a
    // test, from none).
    return level.isValid() ? level.toInt() : std::min(loopLevel(), 1);
}

// Waits, as the dialog's child, for the thread to come back to the dialog's level: each
// time an event loop is about to wait or has woken, which every loop does on its way
// back. No timer: nothing runs while nothing happens.
class DeletionWait final : public QObject {
public:
    DeletionWait(QWidget* dialog, int level)
        : QObject(dialog), dialog_(dialog), level_(level),
          dispatcher_(QAbstractEventDispatcher::instance(dialog->thread())) {
        connect(dispatcher_, &QAbstractEventDispatcher::aboutToBlock, this, &DeletionWait::check);
        connect(dispatcher_, &QAbstractEventDispatcher::awake, this, &DeletionWait::check);
    }

private:
    void check() {
        if (loopLevel() > level_ || asked_)
            return;
        // From an event of the loop, not from the dispatcher's own call: a deletion asked
        // for outside any event is carried out only by a loop of a lower level.
        asked_ = true;
        QMetaObject::invokeMethod(this, &DeletionWait::finish, Qt::QueuedConnection);
    }

    void finish() {
        asked_ = false;
        // Another loop may have begun meanwhile: then wait for it as well.
        if (loopLevel() > level_)
            return;
        QObject::disconnect(dispatcher_, nullptr, this, nullptr);
        // Asked for at the dialog's own level, so no loop inside it carries it out.
        dialog_->deleteLater();
    }

    QWidget* dialog_;
    int level_;
    QPointer<QAbstractEventDispatcher> dispatcher_;
    bool asked_ = false;
};

void deleteAfterLoops(QWidget* dialog) {
    if (dialog->property(kReleased).toBool())
        return;
    dialog->setProperty(kReleased, true);
    const int level = openedLevel(dialog);
    if (loopLevel() <= level) {
        dialog->deleteLater();
        return;
    }
    new DeletionWait(dialog, level);
}

} // namespace

void deleteWhenFinished(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setProperty(kOpenedLevel, loopLevel());
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] { deleteAfterLoops(dialog); });
}

void release(QWidget* dialog) {
    if (dialog == nullptr)
        return;
    const QPointer<QWidget> guard(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [guard] {
            if (guard)
                guard->hide();
        },
        Qt::QueuedConnection);
    deleteAfterLoops(dialog);
}

} // namespace kyrozand::DialogLifetime
