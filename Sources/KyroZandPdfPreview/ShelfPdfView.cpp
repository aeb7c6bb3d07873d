// The Tray preview's PDF pages: Qt PDF's document in its paged view, fitted to the
// window's width.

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

    [[nodiscard]] QWidget* widget() const override { return view_; }
    bool load(const QString& path) override { return document_->load(path) == QPdfDocument::Error::None; }
    void close() override { document_->close(); }

private:
    QPdfView* view_;
    QPdfDocument* document_;
};

} // namespace
} // namespace kyrozand

extern "C" Q_DECL_EXPORT kyrozand::ShelfPdfPages* kyrozand_create_shelf_pdf_pages(QWidget* parent) {
    return new kyrozand::ShelfPdfView(parent);
}
