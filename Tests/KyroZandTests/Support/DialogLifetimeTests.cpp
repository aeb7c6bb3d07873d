// A dialog of ours goes only once every event loop running inside it has returned: a
// box on the stack as its child (as Qt's own boxes over a file chooser are) is never
// freed from under its loop, whoever lets the dialog go meanwhile.

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "Shell/ShellTestSupport.h"
#include "Support/DialogLifetime.h"

namespace kyrozand {
namespace {

using kyrozand::testing::waitUntil;

TEST(DialogLifetime, ADialogLetGoInsideItsOwnBoxGoesOnlyAfterTheBoxReturns) {
    const struct {
        const char* name;
        bool ownerLetsGo; // else its own Cancel finishes it
    } cases[] = {{"its Cancel pressed behind the box", false}, {"its owner going", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QDialog> dialog = new QDialog;
        DialogLifetime::deleteWhenFinished(dialog);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        dialog->show();

        bool ranInside = false;
        bool aliveAfterTheBox = false;
        QTimer::singleShot(0, dialog, [&] {
            // A box on the stack, the dialog's child, in a loop of its own.
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Chooser"),
                            QStringLiteral("File not found."), QMessageBox::Ok, dialog.data());
            QTimer::singleShot(0, &box, [&] {
                ranInside = QThread::currentThread()->loopLevel() > 0;
                if (c.ownerLetsGo)
                    DialogLifetime::release(dialog);
                else
                    cancel->click();
                // A later turn of the same loop: a deletion asked for inside it would have
                // been carried out before this, and freed the box under it.
                QTimer::singleShot(0, &box, [&box] { box.done(QMessageBox::Ok); });
            });
            box.exec();
            aliveAfterTheBox = !dialog.isNull();
        });
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "the dialog was never deleted";
        EXPECT_TRUE(ranInside);
        EXPECT_TRUE(aliveAfterTheBox) << "deleted inside its box's loop";
    }
}

} // namespace
} // namespace kyrozand
