# The settings window's tests that need two screens and the system-wide key run in
# an X session of their own (elsewhere they skip).
add_test(NAME settings.two-screens
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=SettingsSession.*)
set_tests_properties(settings.two-screens PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SCREENS=1512x982x24 1920x1080x24" LABELS "app;settings"
  TIMEOUT 120)
