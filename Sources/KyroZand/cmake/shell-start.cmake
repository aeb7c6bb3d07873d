# The shell talks to the X server directly for what Qt does not offer: the global
# key grab, EWMH window states, the pointer's X screen and the displays' EDID.
pkg_check_modules(KYROZAND_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-keysyms)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_XCB)
