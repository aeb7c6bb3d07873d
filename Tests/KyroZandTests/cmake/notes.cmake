# The notes' tests that start the real program, own a bus name or need two screens run
# in sessions of their own (elsewhere they skip themselves), with an accessibility bus
# through which they find the real program's controls by name.
add_test(NAME notes.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=NotesProgramTest.*)
add_test(NAME notes.two-screens
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=NotesProgramTest.TwoPanels*)
set_tests_properties(notes.program PROPERTIES
  ENVIRONMENT "KYROZAND_NOTES_SESSION=1;KYROZAND_SESSION_SERVICES=a11y" LABELS "app;notes" TIMEOUT 120)
set_tests_properties(notes.two-screens PROPERTIES
  ENVIRONMENT "KYROZAND_NOTES_SESSION=1;KYROZAND_SCREENS=1512x982x24 1920x1080x24" LABELS "app;notes" TIMEOUT 120)
# The program tests start the real program from the build tree.
if(TARGET KyroZand)
  add_dependencies(kyrozand_tests KyroZand)
endif()
