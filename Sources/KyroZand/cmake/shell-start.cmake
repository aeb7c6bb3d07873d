# The shell talks to the X server directly for what Qt does not offer: the global
# key grab, EWMH window states, the pointer's X screen, the displays' EDID and a
# window's input area.
pkg_check_modules(KYROZAND_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-keysyms xcb-shape)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_XCB)
