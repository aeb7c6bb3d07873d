# The windows on a small screen, at scale 1 and 1.5, and the system-wide key while our
# own windows have the focus: each in an X session of its own (elsewhere they skip).
# The stalled entries open the first window of their program while the session's window
# manager is stopped. A module that could not be loaded (the workflow editor) fails them.
foreach(scale 1 1.5)
  add_test(NAME window-fit.scale-${scale}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=WindowFitTest.*)
  add_test(NAME window-fit.stalled-scale-${scale}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=WindowFitTest.AWindowOpenedWhileTheWindowManagerIsStalledEndsWhollyOnTheScreen)
  set(environment "KYROZAND_WINDOW_FIT_SESSION=1;KYROZAND_SCREENS=1280x720x24;QT_SCALE_FACTOR=${scale};QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
  set_tests_properties(window-fit.scale-${scale} PROPERTIES
    ENVIRONMENT "${environment}" FAIL_REGULAR_EXPRESSION "could not be loaded"
    LABELS "app;shell" TIMEOUT 240)
  set_tests_properties(window-fit.stalled-scale-${scale} PROPERTIES
    ENVIRONMENT "${environment};KYROZAND_WINDOW_FIT_STALLED=1" FAIL_REGULAR_EXPRESSION "could not be loaded"
    LABELS "app;shell" TIMEOUT 120)
endforeach()
