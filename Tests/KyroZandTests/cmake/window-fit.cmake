# The windows on a small screen, at scale 1 and 1.5, and the system-wide key while our
# own windows have the focus: each in an X session of its own (elsewhere they skip).
foreach(scale 1 1.5)
  add_test(NAME window-fit.scale-${scale}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=WindowFitTest.*)
  set_tests_properties(window-fit.scale-${scale} PROPERTIES
    ENVIRONMENT "KYROZAND_WINDOW_FIT_SESSION=1;KYROZAND_SCREENS=1280x720x24;QT_SCALE_FACTOR=${scale};QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"
    LABELS "app;shell" TIMEOUT 240)
endforeach()
