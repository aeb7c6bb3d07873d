# The calendar reads the desktop's calendars from evolution-data-server through a module
# of its own, loaded after the first panel, so the program does not link that service's
# libraries; the module also starts the calendar application through GIO.
add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandCalendarEds ${CMAKE_BINARY_DIR}/Sources/KyroZandCalendarEds)
add_dependencies(kyrozand_app kyrozand_calendar_eds)
