# The timers' banners run against dbusmock's notification daemon and real helpers,
# which own session-bus names, so they run in a session of their own (with a sound
# server for the preview).
add_test(NAME timers.banners
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=TimerBannersBus.*)
set_tests_properties(timers.banners PROPERTIES
  ENVIRONMENT "KYROZAND_TIMERS_BANNERS_SESSION=1;KYROZAND_SESSION_SERVICES=pulse;KYROZAND_PULSE_SINKS=Speakers"
  LABELS "app;timers" TIMEOUT 120)
add_dependencies(kyrozand_tests kyrozand-banner)
