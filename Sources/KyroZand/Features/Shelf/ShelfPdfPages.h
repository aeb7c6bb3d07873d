#pragma once

// The preview window's PDF pages. Qt PDF and the renderer beneath it live in a module
// of their own, loaded at the first PDF the window shows, so that starting the program
// maps none of them.

#include <memory>

#include <QByteArray>
#include <QString>

class QWidget;

namespace kyrozand {

class ShelfPdfPages {
public:
    virtual ~ShelfPdfPages() = default;
    // The paged view, a child of the parent it was made with.
    [[nodiscard]] virtual QWidget* widget() const = 0;
    // The whole document, read beforehand: the pages are drawn as they come into view,
    // and a file read then would be read on the main thread. False when it is not a PDF
    // document the renderer can open.
    virtual bool load(const QByteArray& document) = 0;
    virtual void close() = 0;

    // The module's pages, or none when the module cannot be loaded (the window then
    // describes the file as it does any other).
    [[nodiscard]] static std::unique_ptr<ShelfPdfPages> create(QWidget* parent);
    [[nodiscard]] static QString installedModule();
};

using CreateShelfPdfPages = ShelfPdfPages* (*)(QWidget* parent);
inline constexpr const char* shelfPdfPagesEntry = "kyrozand_create_shelf_pdf_pages";

} // namespace kyrozand
