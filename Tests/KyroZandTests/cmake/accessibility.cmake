# The built program walked as a screen reader walks it, through a real accessibility bus,
# in an X session of its own: it presses keys.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../Shell/AccessibleTreeTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "KYROZAND_ACCESSIBLE_WALK=\"${CMAKE_CURRENT_LIST_DIR}/../Shell/walk-accessible.py\"")
add_test(NAME accessibility.tree
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AccessibleTree.*)
set_tests_properties(accessibility.tree PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1" LABELS "app;shell" TIMEOUT 240)
