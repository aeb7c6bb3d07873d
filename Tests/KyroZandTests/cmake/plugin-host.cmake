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
# Where the kernel refuses user namespaces (Debian's kernel.unprivileged_userns_clone=0,
# a security module, a limit), a plugin is held by a cgroup of its own where the user
# may make one, else by its session: the same fights, the program killed outright, and
# the log line that says so, in a run that refuses them.
add_dependencies(kyrozand_tests kyrozand_refuse_user_namespaces)
add_test(NAME plugins.without-user-namespaces
  COMMAND $<TARGET_FILE:kyrozand_refuse_user_namespaces> $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=*PluginLaunch.APluginFightingItsGuardLeavesNothingOfItsSession/*:*PluginLaunch.ThePluginsChildrenEndWithItWhateverEndsIt/*)
# The line is said once a run: a run of its own.
add_test(NAME plugins.hold-without-user-namespaces
  COMMAND $<TARGET_FILE:kyrozand_refuse_user_namespaces> $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginGuardHold.*)
# A user namespace that is made but whose id maps are refused, as a security module
# that takes a new namespace's capabilities away refuses them.
add_test(NAME plugins.hold-without-id-maps
  COMMAND $<TARGET_FILE:kyrozand_refuse_user_namespaces> --id-maps $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PluginGuardHold.*)
set_tests_properties(plugins.hold-without-id-maps PROPERTIES SKIP_RETURN_CODE 77
  ENVIRONMENT "KYROZAND_USER_NAMESPACES_REFUSED=1;KYROZAND_REFUSED_WITH=Permission denied"
  LABELS "app;plugins" TIMEOUT 300)
add_test(NAME plugins.host-killed-without-user-namespaces
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_refuse_user_namespaces>
    $<TARGET_FILE:kyrozand_tests> --gtest_filter=PluginHostKilled.*)
set_tests_properties(plugins.without-user-namespaces plugins.hold-without-user-namespaces PROPERTIES
  ENVIRONMENT "KYROZAND_USER_NAMESPACES_REFUSED=1;KYROZAND_REFUSED_WITH=Operation not permitted"
  LABELS "app;plugins" TIMEOUT 300)
set_tests_properties(plugins.host-killed-without-user-namespaces PROPERTIES
  ENVIRONMENT "KYROZAND_PLUGIN_HOST_KILLED_SESSION=1;KYROZAND_USER_NAMESPACES_REFUSED=1"
  LABELS "app;plugins" TIMEOUT 120)
