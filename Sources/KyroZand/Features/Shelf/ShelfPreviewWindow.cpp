#include "Features/Shelf/ShelfPreviewWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "Features/Shelf/ShelfPdfPages.h"
#include "Features/Shelf/ShelfThumbnailMaker.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Support/ProgramLocale.h"

namespace kyrozand {

namespace {

constexpr int kImageSide = 1600;

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The beginning of a text file as it is shown: at most `kTextLimit` bytes, without a
// character cut in two at their end, in lines of at most `kLineLimit` characters.
struct PreviewText {
    QString text;
    bool beginningOnly = false;
};

PreviewText previewText(QFile& file) {
    QByteArray bytes = file.read(ShelfPreviewWindow::kTextLimit + 1);
    PreviewText out;
    if (bytes.size() > ShelfPreviewWindow::kTextLimit) {
        out.beginningOnly = true;
        bytes.truncate(ShelfPreviewWindow::kTextLimit);
        // Drop a last UTF-8 sequence that lost its end.
        qsizetype start = bytes.size();
        while (start > 0 && bytes.size() - start < 4 && (uchar(bytes.at(start - 1)) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const uchar lead = uchar(bytes.at(start - 1));
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > bytes.size() - start + 1)
                bytes.truncate(start - 1);
        }
    }
    const QString text = QString::fromUtf8(bytes);
    out.text.reserve(text.size() + text.size() / ShelfPreviewWindow::kLineLimit + 1);
    int run = 0;
    for (const QChar c : text) {
        const bool lineEnd =
            c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
        if (!lineEnd && run >= ShelfPreviewWindow::kLineLimit && !c.isLowSurrogate()) {
            out.text += QLatin1Char('\n');
            run = 0;
        }
        out.text += c;
        run = lineEnd ? 0 : run + 1;
    }
    return out;
}

} // namespace

ShelfPreviewWindow::ShelfPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Preview"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(preferredSize);
    auto* column = new QVBoxLayout(this);
    title_ = plainLabel(this);
    title_->setWordWrap(false);
    column->addWidget(title_);
    pages_ = new QStackedWidget(this);
    image_ = plainLabel(pages_);
    text_ = new QPlainTextEdit(pages_);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    // Other files and links: an icon above the words that describe them.
    aboutFile_ = new QWidget(pages_);
    auto* about = new QVBoxLayout(aboutFile_);
    about->addStretch(1);
    icon_ = plainLabel(aboutFile_);
    about->addWidget(icon_);
    description_ = plainLabel(aboutFile_);
    about->addWidget(description_);
    about->addStretch(1);
    pages_->addWidget(image_);
    pages_->addWidget(text_);
    pages_->addWidget(aboutFile_);
    column->addWidget(pages_, 1);
    textNote_ = plainLabel(this);
    textNote_->setObjectName(QStringLiteral("textNote"));
    textNote_->setText(QStringLiteral("Only the beginning of this file is shown."));
    textNote_->hide();
    column->addWidget(textNote_);
    setFocusPolicy(Qt::StrongFocus);
}

ShelfPreviewWindow::~ShelfPreviewWindow() = default;

ShelfPdfPages* ShelfPreviewWindow::pdfPages() {
    if (!pdfTried_) {
        pdfTried_ = true;
        pdf_ = ShelfPdfPages::create(pages_);
        if (pdf_)
            pages_->addWidget(pdf_->widget());
    }
    return pdf_.get();
}

void ShelfPreviewWindow::setUrls(const QList<QUrl>& urls, int index) {
    urls_ = urls;
    index_ = urls_.isEmpty() ? 0 : std::clamp(index, 0, int(urls_.size()) - 1);
    showCurrent();
}

void ShelfPreviewWindow::step(int delta) {
    if (urls_.isEmpty())
        return;
    index_ = std::clamp(index_ + delta, 0, int(urls_.size()) - 1);
    showCurrent();
}

void ShelfPreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ShelfPreviewWindow::closeEvent(QCloseEvent* event) {
    closingWithKeyboard_ = isActiveWindow();
    QWidget::closeEvent(event);
}

void ShelfPreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimised by the window manager is not closed.
    if (!event->spontaneous())
        Q_EMIT closed(std::exchange(closingWithKeyboard_, false));
}

void ShelfPreviewWindow::showCurrent() {
    if (pdf_)
        pdf_->close();
    textNote_->hide();
    if (urls_.isEmpty()) {
        shown_ = Shown::none;
        return;
    }
    const QUrl url = urls_.at(index_);
    if (!url.isLocalFile()) {
        shown_ = Shown::link;
        title_->setText(url.toDisplayString());
        description_->setText(url.toDisplayString());
        icon_->setPixmap(
            QIcon::fromTheme(QStringLiteral("text-html"), style()->standardIcon(QStyle::SP_FileLinkIcon))
                .pixmap(96, 96));
        pages_->setCurrentWidget(aboutFile_);
        return;
    }
    showFile(url.toLocalFile());
}

void ShelfPreviewWindow::showFile(const QString& path) {
    const QFileInfo info(path);
    title_->setText(info.fileName());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!QImageReader::imageFormat(path).isEmpty()) {
        const QImage picture = ShelfThumbnailMaker::decodeImage(path, kImageSide);
        if (!picture.isNull()) {
            shown_ = Shown::image;
            image_->setPixmap(QPixmap::fromImage(picture).scaled(size() * 0.9, Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation));
            pages_->setCurrentWidget(image_);
            return;
        }
    }
    if (type.inherits(QStringLiteral("application/pdf"))) {
        if (ShelfPdfPages* pages = pdfPages(); pages != nullptr && pages->load(path)) {
            shown_ = Shown::pdf;
            pages_->setCurrentWidget(pages->widget());
            return;
        }
    }
    if (type.inherits(QStringLiteral("text/plain")) && info.isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            shown_ = Shown::text;
            const PreviewText shown = previewText(file);
            text_->setPlainText(shown.text);
            textNote_->setVisible(shown.beginningOnly);
            pages_->setCurrentWidget(text_);
            return;
        }
    }
    showDescription(path);
}

void ShelfPreviewWindow::showDescription(const QString& path) {
    const QFileInfo info(path);
    shown_ = Shown::file;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QString text = info.fileName() + QLatin1Char('\n') + type.comment();
    if (info.isFile())
        text += QLatin1Char('\n') + ProgramLocale::current().formattedDataSize(info.size());
    description_->setText(text);
    // Without an icon theme (a bare X session) the style's plain file icon stands in.
    const QIcon icon = ShelfTileView::fileIcon(path);
    icon_->setPixmap((icon.isNull() ? style()->standardIcon(QStyle::SP_FileIcon) : icon).pixmap(128, 128));
    pages_->setCurrentWidget(aboutFile_);
}

} // namespace kyrozand
