# The volume HUD against a real sound server with two null sinks, in a session of its
# own (the tests change the sinks' volumes and the default sink).
add_test(NAME hud.pulse
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=HudPulseSession.*)
set_tests_properties(hud.pulse PROPERTIES
  ENVIRONMENT "KYROZAND_HUD_SESSION=1;KYROZAND_SESSION_SERVICES=pulse;KYROZAND_PULSE_SINKS=Speakers Headphones"
  LABELS "app;hud" TIMEOUT 120)
