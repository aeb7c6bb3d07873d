# The timers' tests with real time, the sound server and restarted processes run in
# a session of their own with PulseAudio and a null sink "Speakers".
add_test(NAME timers.session
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=TimersSession.*)
set_tests_properties(timers.session PROPERTIES
  ENVIRONMENT "KYROZAND_TIMERS_SESSION=1;KYROZAND_SESSION_SERVICES=pulse;KYROZAND_PULSE_SINKS=Speakers"
  LABELS "app;timers" TIMEOUT 120)
