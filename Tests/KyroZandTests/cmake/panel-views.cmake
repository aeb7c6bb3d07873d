# The panel's screenshots are grabbed from the screen, so they get an X session of
# their own where no other test's window can lie over them (elsewhere they skip).
add_test(NAME panel.screenshots
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=*PanelScreenshotTest.*)
set_tests_properties(panel.screenshots PROPERTIES
  ENVIRONMENT "KYROZAND_PANEL_SESSION=1" LABELS "app;panel" TIMEOUT 120)
