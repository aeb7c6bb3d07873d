# The automations in the running program open the panel and move the real pointer: an
# X session of their own (elsewhere they skip themselves).
add_test(NAME automations.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AutomationsProgramTest.*)
set_tests_properties(automations.program PROPERTIES
  ENVIRONMENT "KYROZAND_AUTOMATIONS_SESSION=1" LABELS "app;automations" TIMEOUT 120)

# The workflow editor in a real web engine, whose renderer processes get a session of
# their own; the sandbox needs namespaces that test machines may not grant.
if(TARGET kyrozand_automation_web)
  # The editor's own tests and the editor in the running program: two entries, so each
  # has its own session and its own time.
  add_test(NAME automations.web
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=AutomationWebTest.*)
  add_test(NAME automations.web-program
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=AutomationEditorProgramTest.*)
  set_tests_properties(automations.web automations.web-program PROPERTIES
    ENVIRONMENT "KYROZAND_AUTOMATION_WEB_SESSION=1;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"
    LABELS "app;automations" TIMEOUT 120)
  add_dependencies(kyrozand_tests kyrozand_automation_web kyrozand_resources)
endif()
# A plugin process running a shared workflow in the running program: the panel opens
# under the pointer, and the program's shared stores start fresh (a session of its own).
add_test(NAME automations.plugin-program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AutomationsPluginProgramTest.*)
set_tests_properties(automations.plugin-program PROPERTIES
  ENVIRONMENT "KYROZAND_AUTOMATIONS_PLUGIN_SESSION=1" LABELS "app;automations" TIMEOUT 120)
