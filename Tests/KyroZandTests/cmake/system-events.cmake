# The battery and Bluetooth adapters run against dbusmock's UPower, power-profiles and
# BlueZ on a private system bus of their own session (elsewhere they skip), and so does
# the program that shows their wings.
add_test(NAME system-events.bus
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=SystemEventsBus.*)
set_tests_properties(system-events.bus PROPERTIES
  ENVIRONMENT "KYROZAND_SYSTEM_EVENTS_SESSION=1;KYROZAND_SESSION_SERVICES=system-bus"
  LABELS "app;system-events" TIMEOUT 120)
if(TARGET KyroZand)
  add_dependencies(kyrozand_tests KyroZand)
endif()
