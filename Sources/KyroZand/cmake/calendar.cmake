# The calendar reads the desktop's calendars from evolution-data-server.
pkg_check_modules(KYROZAND_EDS REQUIRED IMPORTED_TARGET libecal-2.0 libedataserver-1.2 gio-2.0)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_EDS)
