# The calendar's participant on the action bus, against the session's own calendar service.
add_test(NAME calendar.bus-reads
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=CalendarBusReads.*)
set_tests_properties(calendar.bus-reads PROPERTIES
  ENVIRONMENT "KYROZAND_SESSION_SERVICES=eds;TZ=Europe/Berlin;LANG=en_US.UTF-8"
  RESOURCE_LOCK eds LABELS "app;calendar" TIMEOUT 120)
