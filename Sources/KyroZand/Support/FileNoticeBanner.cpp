/*
 * Mirrors one `FileNotice` as a coloured strip: each text the notice signals sets the label, the
 * colours and whether the strip is visible at all. It keeps a reference to the notice, which must
 * therefore outlive any call of `show`.
 */
#include "Support/FileNoticeBanner.h"

#include "Support/FileNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace kyrozand {

FileNoticeBanner::FileNoticeBanner(FileNotice& notice, QWidget* parent)
    : QWidget(parent), notice_(notice), label_(new QLabel(this)) {
    setAutoFillBackground(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(label_);
    // A text held before the strip was built sends no further signal, so it is fetched once here.
    show(notice.text());
    connect(&notice, &FileNotice::textChanged, this, &FileNoticeBanner::show);
}

QString FileNoticeBanner::text() const {
    return label_->text();
}

// Hides `QWidget::show()` within this class, so visibility goes through `setVisible`.
void FileNoticeBanner::show(const QString& text) {
    // Trouble in amber; a file still being read in a quiet grey, as nothing is wrong.
    QPalette colours = palette();
    const bool loading = notice_.isLoading();
    colours.setColor(QPalette::Window, loading ? QColor(0x2E, 0x2E, 0x30) : QColor(0x5A, 0x3A, 0x12));
    colours.setColor(QPalette::WindowText, loading ? QColor(0xE4, 0xE4, 0xE6) : QColor(0xFF, 0xE8, 0xC2));
    setPalette(colours);
    label_->setText(text);
    setVisible(!text.isEmpty());
}

} // namespace kyrozand
