// A save chooser asks before it replaces a file, in a box of its own that runs no loop
// of its own: the chosen name is taken only on "Yes", and only the name it asked about.

#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "Shell/ShellTestSupport.h"
#include "Support/FileChooser.h"

namespace kyrozand {
namespace {

using kyrozand::testing::waitUntil;

// Runs a save chooser on a temporary folder holding one empty file, once per table row. Each row
// gets a fresh chooser, types a name, accepts, answers the question if one is due, and compares
// the path reported by fileSelected with the expected one.
TEST(FileChooser, ASaveChooserTakesAnExistingNameOnlyOnYes) {
    QTemporaryDir folder;
    QFile existing(QDir(folder.path()).filePath(QStringLiteral("Workflow.sh")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const struct {
        const char* name;
        QString file;
        std::optional<QMessageBox::StandardButton> answer; // none: no question
        bool taken;
    } cases[] = {
        {"a new name", QStringLiteral("New.sh"), std::nullopt, true},
        {"an existing name, Yes", QStringLiteral("Workflow.sh"), QMessageBox::Yes, true},
        {"an existing name, No", QStringLiteral("Workflow.sh"), QMessageBox::No, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileChooser chooser(nullptr, QStringLiteral("Export Workflow"));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        chooser.setDirectory(folder.path());
        QString taken;
        QObject::connect(&chooser, &QFileDialog::fileSelected, [&](const QString& path) { taken = path; });
        chooser.show();
        // The field is found by the object name Qt gives it in its own dialog; a platform's native
        // dialog would have no such child.
        auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(c.file);
        chooser.accept();
        // The pointer turns null if the box is deleted, so the wait below can test it after the
        // click.
        QPointer<QMessageBox> question = chooser.findChild<QMessageBox*>(QStringLiteral("replaceFile"));
        if (c.answer) {
            ASSERT_TRUE(question) << "no question before replacing";
            // accept() has already returned here, with the question still open and nothing
            // reported.
            EXPECT_TRUE(taken.isEmpty()) << "taken before the answer";
            EXPECT_EQ(question->text(),
                      QStringLiteral("Workflow.sh already exists.\nDo you want to replace it?"));
            question->button(*c.answer)->click();
        } else {
            EXPECT_FALSE(question);
        }
        // On "No" the expected path is a null string, which compares equal to the untouched empty
        // `taken`.
        const QString expected = c.taken ? QDir(folder.path()).filePath(c.file) : QString();
        if (c.taken) {
            ASSERT_TRUE(waitUntil([&] { return !taken.isEmpty(); })) << "the name was never taken";
        } else {
            // A box that is deleted and one that is only hidden both count as closed.
            ASSERT_TRUE(waitUntil([&] { return !question || !question->isVisible(); }))
                << "the question stayed";
            // Declining keeps the chooser open, so another name can be typed.
            EXPECT_TRUE(chooser.isVisible());
        }
        EXPECT_EQ(taken, expected);
    }
}

} // namespace
} // namespace kyrozand
