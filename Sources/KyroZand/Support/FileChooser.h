#pragma once

// Our file chooser: Qt's own dialog, the same on every desktop, whose acceptance asks
// its two questions ("File not found", "already exists… replace it?") in boxes of its
// own, shown without an event loop of their own. Qt asks them in a nested loop; a
// press on the chooser's own Cancel from inside it (a screen reader's action reaches
// the chooser behind the box) finished the chooser, and its deletion took the box
// from under that loop. The words are Qt's.

#include <QFileDialog>

class QMessageBox;

namespace kyrozand {

class FileChooser : public QFileDialog {
    Q_OBJECT
public:
    FileChooser(QWidget* parent, const QString& title);

public Q_SLOTS:
    void accept() override;

private:
    void tellNotFound(const QString& name);
    void askToReplace(const QString& path);
    [[nodiscard]] QMessageBox* box(const QString& name, const QString& text);
};

} // namespace kyrozand
