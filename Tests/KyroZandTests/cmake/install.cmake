# Installing into a prefix and starting the installed program runs in an X session of
# its own, after the whole build (it installs everything).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../Install/InstallTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "KYROZAND_CMAKE_COMMAND=\"${CMAKE_COMMAND}\";KYROZAND_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";KYROZAND_INSTALL_TEST_DIR=\"${CMAKE_CURRENT_LIST_DIR}/../Install\"")
add_test(NAME install.prefix
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=InstallTest.*)
set_tests_properties(install.prefix PROPERTIES
  ENVIRONMENT "KYROZAND_INSTALL_SESSION=1;KYROZAND_SESSION_SERVICES=a11y" LABELS "app;install" TIMEOUT 300)
