# The built program walked as a screen reader walks it, through a real accessibility bus
# (its web pages without the engine's sandbox, which does not run for root),
# in an X session of its own: it presses keys.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../Shell/AccessibleTreeTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "KYROZAND_ACCESSIBLE_WALK=\"${CMAKE_CURRENT_LIST_DIR}/../Shell/walk-accessible.py\"")
add_test(NAME accessibility.tree
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AccessibleTree.*)
set_tests_properties(accessibility.tree PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SESSION_SERVICES=a11y;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu" LABELS "app;shell" TIMEOUT 600)
# The same walk with the program in Turkish, whose letters fold case otherwise.
add_test(NAME accessibility.tree-tr
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=AccessibleTree.*)
set_tests_properties(accessibility.tree-tr PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SESSION_SERVICES=a11y;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;LANG=tr_TR.UTF-8;LC_ALL=" LABELS "app;shell" TIMEOUT 600)
