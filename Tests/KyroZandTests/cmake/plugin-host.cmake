# The plugin host's tests run the test plugin and talk to the plugin-side kit.
if(TARGET zand_sdk_kit)
  target_link_libraries(kyrozand_tests PRIVATE zand_sdk_kit)
endif()
add_dependencies(kyrozand_tests kyrozand_test_plugin)
target_compile_definitions(kyrozand_tests PRIVATE
  KYROZAND_TEST_PLUGIN="$<TARGET_FILE:kyrozand_test_plugin>")
# Sleep and wake come as logind's signal, sent under logind's name on the session bus.
add_test(NAME plugin-launch.bus
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=*PluginLaunchBus.*)
set_tests_properties(plugin-launch.bus PROPERTIES
  ENVIRONMENT "KYROZAND_PLUGIN_BUS_SESSION=1" LABELS "app;plugins" TIMEOUT 120)
# The program is killed while its plugins run, and nothing they started may be left:
# it runs the program, whose single instance wants a session of its own.
add_test(NAME plugins.host-killed
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginHostKilled.*)
set_tests_properties(plugins.host-killed PROPERTIES
  ENVIRONMENT "KYROZAND_PLUGIN_HOST_KILLED_SESSION=1" LABELS "app;plugins" TIMEOUT 120)
