# The Tray's drag detector watches the X server on a connection of its own.
pkg_check_modules(KYROZAND_XCB_DRAG REQUIRED IMPORTED_TARGET xcb-xinput xcb-xfixes)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_XCB_DRAG)
