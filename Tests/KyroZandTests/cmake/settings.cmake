# The settings window's tests that need two screens and the system-wide key run in
# an X session of their own (elsewhere they skip).
add_test(NAME settings.two-screens
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=SettingsSession.*)
set_tests_properties(settings.two-screens PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SCREENS=1512x982x24 1920x1080x24" LABELS "app;settings"
  TIMEOUT 120)
# Every pane of the settings window, every tab and tool of the open panel, read for contrast
# at scale 1 and 1.5 on a 1920 × 1080 screen, each in a session of its own.
foreach(look_scale 1 1.5)
  if(look_scale STREQUAL "1")
    set(look_name settings.look)
  else()
    set(look_name settings.look-scaled)
  endif()
  add_test(NAME ${look_name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=*SettingsPaneLook.*:*PanelTabLook.*:*PanelToolLook.*:SettingsLook.*)
  set_tests_properties(${look_name} PROPERTIES
    ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SCREENS=1920x1080x24;QT_SCALE_FACTOR=${look_scale}"
    LABELS "app;settings" TIMEOUT 300)
endforeach()
# The open and closed panel on a white, yellow, grey and black background, read for
# contrast: texts, symbols, handles and the focus ring on the panel's own background.
add_test(NAME settings.look-backgrounds
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=*PanelBackgroundLook.*)
set_tests_properties(settings.look-backgrounds PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SCREENS=1920x1080x24" LABELS "app;settings" TIMEOUT 300)
