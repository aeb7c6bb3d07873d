# The Tray's preview window pages PDF documents with Qt PDF.
find_package(Qt6 REQUIRED COMPONENTS PdfWidgets)
target_link_libraries(kyrozand_app PUBLIC Qt6::PdfWidgets)
