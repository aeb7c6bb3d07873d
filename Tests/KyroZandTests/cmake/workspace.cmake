# The workspace test that moves the real pointer gets an X session of its own, so no
# other test's windows or pointer disturb it (elsewhere it skips itself).
add_test(NAME workspace.pointer
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=WorkspacePointerTest.*)
set_tests_properties(workspace.pointer PROPERTIES
  ENVIRONMENT "KYROZAND_WORKSPACE_POINTER_SESSION=1" LABELS "app;workspace" TIMEOUT 120)
