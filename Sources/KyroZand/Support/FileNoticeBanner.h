#pragma once

#include <QWidget>

class QLabel;

namespace kyrozand {

class FileNotice;

// The strip that tells the user about a file of the program's own that could not be
// read or saved: at the top of the settings window, and of the views of the notes, the
// to-dos and the Tray, and, in a quiet look, that such a file is still being read.
// Hidden while there is nothing to tell.
class FileNoticeBanner final : public QWidget {
    Q_OBJECT
public:
    explicit FileNoticeBanner(FileNotice& notice, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;

private:
    void show(const QString& text);

    FileNotice& notice_;
    QLabel* label_;
};

} // namespace kyrozand
