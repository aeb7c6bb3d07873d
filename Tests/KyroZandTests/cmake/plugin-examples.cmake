# The example plugins of SDK/Examples as a user installs and runs them: a keyring for
# the application's credential, and the web engine for the Python plugin's page.
add_test(NAME plugins.examples
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginExamplesTest.*)
set_tests_properties(plugins.examples PROPERTIES
  ENVIRONMENT "KYROZAND_SESSION_SERVICES=keyring;KYROZAND_PLUGIN_EXAMPLES_SESSION=1;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"
  LABELS "app;plugins" TIMEOUT 180)
add_dependencies(kyrozand_tests hello_kit_bundle)
