# The automations in the running program open the panel and move the real pointer: an
# X session of their own (elsewhere they skip themselves).
add_test(NAME automations.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AutomationsProgramTest.*)
set_tests_properties(automations.program PROPERTIES
  ENVIRONMENT "KYROZAND_AUTOMATIONS_SESSION=1" LABELS "app;automations" TIMEOUT 120)
