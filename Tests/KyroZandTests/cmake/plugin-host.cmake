# The plugin host's tests run the test plugin and talk to the plugin-side kit.
if(TARGET zand_sdk_kit)
  target_link_libraries(kyrozand_tests PRIVATE zand_sdk_kit)
endif()
add_dependencies(kyrozand_tests kyrozand_test_plugin)
target_compile_definitions(kyrozand_tests PRIVATE
  KYROZAND_TEST_PLUGIN="$<TARGET_FILE:kyrozand_test_plugin>")
