/*
 * Checks a choice before Qt's dialog sees it, so that Qt's own acceptance finds nothing left to
 * ask. `accept` tests the selected names and either passes them on or opens one message box and
 * returns, with the chooser still up. A missing file ends there; a Yes to replacing comes back
 * later through the box's `finished` signal, which calls Qt's acceptance directly and not the
 * override here.
 */
#include "Support/FileChooser.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "Support/DialogLifetime.h"

namespace kyrozand {

namespace {

// Qt's own test of a name: what it names, or what the environment variable it is names.
bool names(const QString& file) {
    if (QFileInfo::exists(file))
        return true;
    // With HOME set to an existing folder, "$HOME" passes; a lone "$" names no variable and fails.
    return file.size() > 1 && file.startsWith(QLatin1Char('$')) &&
           QFileInfo::exists(qEnvironmentVariable(file.mid(1).toLocal8Bit().constData()));
}

} // namespace

FileChooser::FileChooser(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
    setOption(QFileDialog::DontUseNativeDialog);
}

QMessageBox* FileChooser::box(const QString& name, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    DialogLifetime::deleteWhenFinished(box);
    return box;
}

void FileChooser::tellNotFound(const QString& name) {
    QMessageBox* notFound =
        box(QStringLiteral("fileNotFound"),
            name + QStringLiteral("\nFile not found.\nPlease verify the correct file name "
                                  "was given."));
    notFound->setStandardButtons(QMessageBox::Ok);
    notFound->open();
}

void FileChooser::askToReplace(const QString& path) {
    QMessageBox* question =
        box(QStringLiteral("replaceFile"),
            QFileInfo(path).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
    question->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    question->setDefaultButton(QMessageBox::No);
    connect(question, &QMessageBox::finished, this, [this, question, path] {
        // Only for the name it asked about: the chooser may have been changed meanwhile.
        const QStringList files = selectedFiles();
        // Any answer but Yes leaves the chooser open with its selection as it was.
        if (question->standardButton(question->clickedButton()) != QMessageBox::Yes || files.isEmpty() ||
            files.front() != path)
            return;
        const bool asking = !testOption(QFileDialog::DontConfirmOverwrite);
        const QPointer<FileChooser> self(this);
        // The user has just agreed, so Qt's own overwrite question is switched off for this one
        // acceptance; otherwise it would ask again.
        setOption(QFileDialog::DontConfirmOverwrite, true);
        QFileDialog::accept();
        // Accepting emits signals whose receivers may delete the chooser, so the option is put
        // back only if it still exists.
        if (self)
            setOption(QFileDialog::DontConfirmOverwrite, !asking);
    });
    question->open();
}

void FileChooser::accept() {
    const QStringList files = selectedFiles();
    const bool existing = fileMode() == QFileDialog::ExistingFile || fileMode() == QFileDialog::ExistingFiles;
    if (existing)
        for (const QString& file : files)
            if (!names(file)) {
                // The first missing name stops the whole acceptance, even when the other selected
                // files exist.
                tellNotFound(QFileInfo(file).fileName());
                return;
            }
    if (acceptMode() == QFileDialog::AcceptSave && fileMode() == QFileDialog::AnyFile && !files.isEmpty() &&
        !testOption(QFileDialog::DontConfirmOverwrite)) {
        const QFileInfo info(files.front());
        // A name not yet taken needs no question, and a folder is no file to replace: both fall
        // through to Qt.
        if (info.exists() && !info.isDir()) {
            askToReplace(files.front());
            return;
        }
    }
    // What is left for Qt's acceptance opens a folder or takes the choice; it asks nothing.
    QFileDialog::accept();
}

} // namespace kyrozand
