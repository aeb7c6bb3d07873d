# The volume HUD against a real sound server with two null sinks, in a session of its
# own (the tests change the sinks' volumes and the default sink).
add_test(NAME hud.pulse
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=HudPulseSession.*)
set_tests_properties(hud.pulse PROPERTIES
  ENVIRONMENT "KYROZAND_HUD_SESSION=1;KYROZAND_SESSION_SERVICES=pulse;KYROZAND_PULSE_SINKS=Speakers Headphones"
  LABELS "app;hud" TIMEOUT 120)

# The backlight through dbusmock's logind on a private system bus of its own session.
add_test(NAME hud.system-bus
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=HudSystemBus.*)
set_tests_properties(hud.system-bus PROPERTIES
  ENVIRONMENT "KYROZAND_HUD_BUS_SESSION=1;KYROZAND_SESSION_SERVICES=system-bus"
  LABELS "app;hud" TIMEOUT 120)

# The media keys: real key grabs and XTest presses against the sound server, in a
# session of their own (grabs are server-wide).
add_test(NAME hud.keys
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=HudKeys.*)
set_tests_properties(hud.keys PROPERTIES
  ENVIRONMENT "KYROZAND_HUD_KEYS_SESSION=1;KYROZAND_SESSION_SERVICES=pulse"
  LABELS "app;hud" TIMEOUT 120)
