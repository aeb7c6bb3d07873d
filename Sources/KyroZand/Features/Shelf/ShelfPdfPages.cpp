#include "Features/Shelf/ShelfPdfPages.h"

#include <QLibrary>

#include <cstdio>

#include "Support/AppPaths.h"

namespace kyrozand {

QString ShelfPdfPages::installedModule() {
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_pdf_preview.so"));
}

std::unique_ptr<ShelfPdfPages> ShelfPdfPages::create(QWidget* parent) {
    // The library stays loaded for the rest of the run: its widgets outlive this call.
    QLibrary library(installedModule());
    const auto make = reinterpret_cast<CreateShelfPdfPages>(library.resolve(shelfPdfPagesEntry));
    if (make == nullptr) {
        std::fprintf(stderr, "KyroZand: the PDF preview module could not be loaded: %s\n",
                     qPrintable(library.errorString()));
        return nullptr;
    }
    return std::unique_ptr<ShelfPdfPages>(make(parent));
}

} // namespace kyrozand
