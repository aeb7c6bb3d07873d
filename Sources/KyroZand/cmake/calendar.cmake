# The calendar reads the desktop's calendars from evolution-data-server through a module
# of its own, loaded after the first panel, so the program does not link that service's
# libraries. The application itself only starts the calendar application through GIO.
add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandCalendarEds ${CMAKE_BINARY_DIR}/Sources/KyroZandCalendarEds)
add_dependencies(kyrozand_app kyrozand_calendar_eds)
pkg_check_modules(KYROZAND_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_GIO)
