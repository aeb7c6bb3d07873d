# The workspace tests that move the real pointer or the keyboard between fields get an X
# session of their own, so no other test's windows or pointer disturb them (elsewhere
# they skip themselves).
add_test(NAME workspace.pointer
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=WorkspacePointerTest.*:ModulesSettingsFocusTest.*)
set_tests_properties(workspace.pointer PROPERTIES
  ENVIRONMENT "KYROZAND_WORKSPACE_POINTER_SESSION=1" LABELS "app;workspace" TIMEOUT 120)
