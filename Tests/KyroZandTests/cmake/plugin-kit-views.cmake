# The collection renderer's tests look at its parts, which the widget library keeps to
# itself; the plugin window tests close windows as a user does, through the window
# manager, in a session of their own.
target_include_directories(kyrozand_tests PRIVATE ${PROJECT_SOURCE_DIR}/SDK/ZandPluginSDK/Widgets/src)
add_test(NAME plugin-kit.windows
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginWindows*)
set_tests_properties(plugin-kit.windows PROPERTIES
  ENVIRONMENT "KYROZAND_PLUGIN_WINDOWS_SESSION=1" LABELS "app;plugins" TIMEOUT 60)
