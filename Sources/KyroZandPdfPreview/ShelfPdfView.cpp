// The Tray preview's PDF pages: Qt PDF's document in its paged view, fitted to the
// window's width.

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>

#include "Features/Shelf/ShelfPdfPages.h"

namespace kyrozand {
namespace {

class ShelfPdfView final : public ShelfPdfPages {
public:
    explicit ShelfPdfView(QWidget* parent) : view_(new QPdfView(parent)), document_(new QPdfDocument(view_)) {
        view_->setDocument(document_);
        view_->setPageMode(QPdfView::PageMode::MultiPage);
        view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        view_->setFocusPolicy(Qt::NoFocus);
    }

    ~ShelfPdfView() override { document_->close(); }

    [[nodiscard]] QWidget* widget() const override { return view_; }
    bool load(const QByteArray& document) override {
        close();
        buffer_.setData(document);
        if (!buffer_.open(QIODevice::ReadOnly))
            return false;
        document_->load(&buffer_);
        return document_->status() == QPdfDocument::Status::Ready;
    }
    void close() override {
        document_->close();
        buffer_.close();
        buffer_.setData(QByteArray());
    }

private:
    // What the document reads from. It goes before the view (a child of the window,
    // which owns the document), so the document lets go of it first.
    QBuffer buffer_;
    QPdfView* view_;
    QPdfDocument* document_;
};

} // namespace
} // namespace kyrozand

extern "C" Q_DECL_EXPORT kyrozand::ShelfPdfPages* kyrozand_create_shelf_pdf_pages(QWidget* parent) {
    return new kyrozand::ShelfPdfView(parent);
}
