# The floating caption's window test moves the pointer and clicks through the caption,
# so it runs in a session of its own.
add_test(NAME plugin-views.caption-window
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=CaptionPanelWindow.*)
set_tests_properties(plugin-views.caption-window PROPERTIES
  ENVIRONMENT "KYROZAND_CAPTION_WINDOW_SESSION=1" LABELS "app;plugins" TIMEOUT 60)
