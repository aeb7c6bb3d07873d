/*
 * Shows one entry of a list of URLs at a time: a picture, the beginning of a text, PDF pages, or
 * an icon with a description. setUrls and step choose the entry and call showCurrent, which
 * describes a link at once and hands a file to showFile. That puts up a description made from the
 * name while readContent examines the file on another thread; showContent then picks the page for
 * what was found. Widgets are touched only by the window's own methods, and the result travels
 * between the two sides as a ShelfPreviewContent. shown_ follows each of these changes.
 */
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
#include "Support/OffThreadRead.h"
#include "Support/ProgramLocale.h"

namespace kyrozand {

namespace {

constexpr int kImageSide = 1600;

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // File names and URLs go into these labels; as plain text, a name such as "<b>x" is shown
    // literally instead of being taken for markup.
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

PreviewText previewText(QIODevice& file) {
    // The one byte beyond the limit is never shown; it only tells a longer file from one that fits
    // exactly.
    QByteArray bytes = file.read(ShelfPreviewWindow::kTextLimit + 1);
    PreviewText out;
    if (bytes.size() > ShelfPreviewWindow::kTextLimit) {
        out.beginningOnly = true;
        bytes.truncate(ShelfPreviewWindow::kTextLimit);
        // Drop a last UTF-8 sequence that lost its end.
        qsizetype start = bytes.size();
        // Steps back over at most three continuation bytes to find the lead byte. For a text
        // ending in E2 82, start moves back by one and the lead is E2: it needs 3 bytes but 2 are
        // there, so both are cut. With E2 82 AC all 3 are there and nothing is cut.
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
        // A low surrogate is never put on a new line, as that would split its pair; such a line
        // runs one unit over the limit.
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

// What the reading found in a file, made on the reading's thread.
struct ShelfPreviewContent {
    enum class Kind { unreadable, notRegular, image, text, pdf, other };
    // Stands until the file has been opened, so a failed opening needs no further marking.
    Kind kind = Kind::unreadable;
    // A QImage, because a QPixmap belongs to the GUI thread; showContent converts it.
    QImage picture;
    QString text;
    bool beginningOnly = false;
    QByteArray pdf;
    // The type as the content says it.
    QString type;
    // Negative means not known; the description then leaves the size out.
    qint64 size = -1;
};

namespace {

// Runs off the main thread, so it must not touch the window or its widgets. It tries picture, then
// PDF, then text, and whatever fits none of them stays `other`, with its type and size already
// filled in for the description.
ShelfPreviewContent readContent(const QString& path) {
    ShelfPreviewContent out;
    QFile file;
    switch (ShelfThumbnailMaker::openRegular(path, file)) {
    case ShelfThumbnailMaker::Opened::notRegular:
        out.kind = ShelfPreviewContent::Kind::notRegular;
        return out;
    case ShelfThumbnailMaker::Opened::failed:
        return out;
    case ShelfThumbnailMaker::Opened::regular:
        break;
    }
    out.size = file.size();
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, &file);
    out.type = type.comment();
    out.kind = ShelfPreviewContent::Kind::other;
    // Looking at the content can move the read position, so each attempt starts again from 0. A
    // picture that is recognised but does not decode falls through and may still be shown as text.
    if (file.seek(0) && !QImageReader::imageFormat(&file).isEmpty() && file.seek(0)) {
        out.picture = ShelfThumbnailMaker::decodeImage(file, kImageSide);
        if (!out.picture.isNull()) {
            out.kind = ShelfPreviewContent::Kind::image;
            return out;
        }
    }
    if (!file.seek(0))
        return out;
    if (type.inherits(QStringLiteral("application/pdf"))) {
        // Larger than the limit: described, like a PDF the pages cannot open.
        QByteArray bytes = file.read(ShelfPreviewWindow::kPdfLimit + 1);
        // A file of exactly kPdfLimit bytes still passes; one byte more leaves the kind at
        // `other`.
        if (bytes.size() <= ShelfPreviewWindow::kPdfLimit) {
            out.kind = ShelfPreviewContent::Kind::pdf;
            out.pdf = std::move(bytes);
        }
        return out;
    }
    // Asks for inheritance, not equality, so types derived from plain text are shown as text too.
    if (type.inherits(QStringLiteral("text/plain"))) {
        PreviewText shown = previewText(file);
        out.kind = ShelfPreviewContent::Kind::text;
        out.text = std::move(shown.text);
        out.beginningOnly = shown.beginningOnly;
    }
    return out;
}

} // namespace

ShelfPreviewWindow::ShelfPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Preview"));
    // Closing only hides the window, so it can be shown again with its widgets intact.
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
    // Without focus here the keys go to the window, where the arrows step through the entries and
    // Space closes.
    text_->setFocusPolicy(Qt::NoFocus);
    // Other files and links: an icon above the words that describe them.
    aboutFile_ = new QWidget(pages_);
    auto* about = new QVBoxLayout(aboutFile_);
    about->addStretch(1);
    icon_ = plainLabel(aboutFile_);
    about->addWidget(icon_);
    description_ = plainLabel(aboutFile_);
    description_->setObjectName(QStringLiteral("description"));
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

// Defined here, where ShelfPdfPages and OffThreadRead are complete types, as their unique_ptr
// members need for deletion.
ShelfPreviewWindow::~ShelfPreviewWindow() = default;

// Loads the PDF module at the first call and adds its view to the stack once. A failure is
// remembered through pdfTried_, so later calls return null without trying again; callers must
// check for that.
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
    // An empty list is handled apart, since std::clamp must not be given an upper bound of -1
    // below its lower bound of 0.
    index_ = urls_.isEmpty() ? 0 : std::clamp(index, 0, int(urls_.size()) - 1);
    showCurrent();
}

void ShelfPreviewWindow::step(int delta) {
    if (urls_.isEmpty())
        return;
    // Stops at either end instead of wrapping: from index 0, a step of -1 stays at 0 and shows
    // that entry afresh.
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
    // Noted before the window is hidden, because a hidden window is no longer the active one;
    // hideEvent passes it on.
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
    // What is still being read is no longer wanted.
    reading_.reset();
    // Only pages that already exist are closed; asking pdfPages() here would load the module for
    // nothing.
    if (pdf_)
        pdf_->close();
    textNote_->hide();
    if (urls_.isEmpty()) {
        shown_ = Shown::none;
        return;
    }
    const QUrl url = urls_.at(index_);
    if (!url.isLocalFile()) {
        title_->setText(url.toDisplayString());
        description_->setText(url.toDisplayString());
        icon_->setPixmap(
            QIcon::fromTheme(QStringLiteral("text-html"), style()->standardIcon(QStyle::SP_FileLinkIcon))
                .pixmap(96, 96));
        pages_->setCurrentWidget(aboutFile_);
        shown_ = Shown::link;
        return;
    }
    showFile(url.toLocalFile());
}

void ShelfPreviewWindow::showFile(const QString& path) {
    title_->setText(QFileInfo(path).fileName());
    // By its name until the reading says more.
    showDescription(path, {QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment()});
    shown_ = Shown::reading;
    reading_ = std::make_unique<OffThreadRead>(
        QStringLiteral("a Tray file to preview"),
        std::function<ShelfPreviewContent()>([path] { return readContent(path); }),
        std::function<void(ShelfPreviewContent)>(
            [this, path](ShelfPreviewContent content) { showContent(path, std::move(content)); }));
}

// Receives the result of readContent for the file being shown. Kinds with a page of their own
// return from the switch; those that break, including a PDF whose module or document would not
// load, end in the description below.
void ShelfPreviewWindow::showContent(const QString& path, ShelfPreviewContent content) {
    using Kind = ShelfPreviewContent::Kind;
    switch (content.kind) {
    case Kind::image:
        // Fitted into 90% of the window's present size, up or down: in an 800 by 600 window the
        // box is 720 by 540, so a 100 by 100 picture becomes 540 by 540.
        image_->setPixmap(QPixmap::fromImage(content.picture)
                              .scaled(size() * 0.9, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pages_->setCurrentWidget(image_);
        shown_ = Shown::image;
        return;
    case Kind::pdf:
        if (ShelfPdfPages* pages = pdfPages(); pages != nullptr && pages->load(content.pdf)) {
            pages_->setCurrentWidget(pages->widget());
            shown_ = Shown::pdf;
            return;
        }
        break;
    case Kind::text:
        text_->setPlainText(content.text);
        textNote_->setVisible(content.beginningOnly);
        pages_->setCurrentWidget(text_);
        shown_ = Shown::text;
        return;
    case Kind::notRegular:
        // What its name says it is would be wrong: it is not that file.
        showDescription(path, {kNotRegular});
        // Must follow showDescription, which has just set an icon chosen by the path.
        icon_->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(128, 128));
        shown_ = Shown::notRegular;
        return;
    case Kind::unreadable:
    case Kind::other:
        break;
    }
    QStringList more;
    // An unreadable file brings no type, so it is described by its name's type and, with size -1,
    // without a size.
    more.append(content.type.isEmpty()
                    ? QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment()
                    : content.type);
    if (content.size >= 0)
        more.append(ProgramLocale::current().formattedDataSize(content.size));
    showDescription(path, more);
    shown_ = Shown::file;
}

// Fills the description page and also brings it to the front, so callers need not switch pages.
// The file's name comes first, then each string of `more` on its own line.
void ShelfPreviewWindow::showDescription(const QString& path, const QStringList& more) {
    QStringList lines{QFileInfo(path).fileName()};
    lines += more;
    description_->setText(lines.join(QLatin1Char('\n')));
    // Without an icon theme (a bare X session) the style's plain file icon stands in.
    const QIcon icon = ShelfTileView::fileIcon(path);
    icon_->setPixmap((icon.isNull() ? style()->standardIcon(QStyle::SP_FileIcon) : icon).pixmap(128, 128));
    pages_->setCurrentWidget(aboutFile_);
}

} // namespace kyrozand
