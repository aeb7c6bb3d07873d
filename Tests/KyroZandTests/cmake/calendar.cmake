# The calendar against a private evolution-data-server of its own session (elsewhere
# those tests skip), and with a calendar service that cannot be reached.
add_test(NAME calendar.eds
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=CalendarEds.*)
set_tests_properties(calendar.eds PROPERTIES
  ENVIRONMENT "KYROZAND_SESSION_SERVICES=eds;TZ=Europe/Berlin;LANG=en_US.UTF-8"
  RESOURCE_LOCK eds LABELS "app;calendar" TIMEOUT 180)
add_test(NAME calendar.unreachable
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=CalendarUnreachable.*)
set_tests_properties(calendar.unreachable PROPERTIES
  ENVIRONMENT "KYROZAND_CALENDAR_UNREACHABLE=1;TZ=Europe/Berlin"
  LABELS "app;calendar" TIMEOUT 60)
# The tests make their calendars through the service's own client library.
target_link_libraries(kyrozand_tests PRIVATE PkgConfig::KYROZAND_EDS)
# A calendar service kept busy for good by an event that repeats every second: a session
# of its own, which ends the service with it.
add_test(NAME calendar.eds-busy
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=CalendarEdsBusy.*)
set_tests_properties(calendar.eds-busy PROPERTIES
  ENVIRONMENT "KYROZAND_SESSION_SERVICES=eds;KYROZAND_CALENDAR_BUSY=1;TZ=Europe/Berlin;LANG=en_US.UTF-8"
  RESOURCE_LOCK eds LABELS "app;calendar" TIMEOUT 120)
