# The test plugin playing the plugin-side kit against the plugin store: its credential
# lands in a keyring of this session's own, and its window is closed through the
# window manager (elsewhere those tests skip).
add_test(NAME plugin-kit.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginKitProgram*)
set_tests_properties(plugin-kit.program PROPERTIES
  ENVIRONMENT "KYROZAND_SESSION_SERVICES=keyring;KYROZAND_PLUGIN_KIT_SESSION=1"
  LABELS "app;plugins" TIMEOUT 90)
