# The media adapter against dbusmock players, which own bus names: a session of its own.
add_test(NAME media.adapter
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=MediaAdapterBus.*)
set_tests_properties(media.adapter PROPERTIES
  ENVIRONMENT "KYROZAND_MEDIA_SESSION=1" LABELS "app;media" TIMEOUT 120)
if(TARGET kyrozand-media-adapter)
  add_dependencies(kyrozand_tests kyrozand-media-adapter)
endif()
# The player card's system volume against a real sound server, in a session of its own
# (the tests change the sinks' volumes).
add_test(NAME media.pulse
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=MediaPulseVolumeTest.*)
set_tests_properties(media.pulse PROPERTIES
  ENVIRONMENT "KYROZAND_MEDIA_PULSE_SESSION=1;KYROZAND_SESSION_SERVICES=pulse;KYROZAND_PULSE_SINKS=Speakers Headphones"
  LABELS "app;media" TIMEOUT 120)
# The Spotify fallback against a dbusmock player owning its fixed bus name: a session of
# its own.
add_test(NAME media.mpris
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=MediaMprisBus.*)
set_tests_properties(media.mpris PROPERTIES
  ENVIRONMENT "KYROZAND_MEDIA_MPRIS_SESSION=1" LABELS "app;media" TIMEOUT 120)
