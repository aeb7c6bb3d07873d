# The Tray's preview window pages PDF documents with Qt PDF, through a module of its own.
add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandPdfPreview ${CMAKE_BINARY_DIR}/Sources/KyroZandPdfPreview)
add_dependencies(kyrozand_app kyrozand_pdf_preview)
