# The shell's tests share small helpers under Shell/.
target_include_directories(kyrozand_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# Tests that grab keys, move the pointer or need particular screens each get an X
# session of their own, so nothing else on a shared display disturbs them (elsewhere
# they skip themselves).
set(shell_session ${PROJECT_SOURCE_DIR}/scripts/test-session)
add_test(NAME shell.one-screen
  COMMAND ${shell_session} $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=GlobalHotKeyTest.*:DisplayIdentityOnScreen.*:SceneTest.*:ProgramTest.*)
# The panel's rules in a process of their own: the program's shared stores outlive a
# test, and a launched program (SceneTest) gives its display a workspace selection,
# which the hover rules must be seen without. Which tests a process runs first follows
# the build's batching of sources, so no order between suites is relied on.
add_test(NAME shell.panel
  COMMAND ${shell_session} $<TARGET_FILE:kyrozand_tests> --gtest_filter=PanelTest.*)
add_test(NAME shell.two-screens
  COMMAND ${shell_session} $<TARGET_FILE:kyrozand_tests> --gtest_filter=TwoScreens.*)
set_tests_properties(shell.one-screen shell.panel PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1" LABELS "app;shell" TIMEOUT 240)
set_tests_properties(shell.two-screens PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_SCREENS=1512x982x24 1920x1080x24" LABELS "app;shell" TIMEOUT 240)
# Two monitors that report themselves through their EDIDs, as real ones do.
add_test(NAME shell.two-monitors
  COMMAND ${shell_session} sh -c "\"$1\" 'DELL U2720Q' A1 B2 && exec \"$2\" --gtest_filter=TwoMonitors.*"
    _ $<TARGET_FILE:kyrozand_edid_helper> $<TARGET_FILE:kyrozand_tests>)
set_tests_properties(shell.two-monitors PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1;KYROZAND_TWO_MONITORS=1;KYROZAND_SCREENS=1512x982x24 1920x1080x24"
  LABELS "app;shell" TIMEOUT 120)
# The program by keyboard alone (Tab, the focus ring, Ctrl+Q, the wheel over lists), in an
# X session of its own: it presses keys and moves the pointer.
add_test(NAME shell.keyboard
  COMMAND ${shell_session} $<TARGET_FILE:kyrozand_tests> --gtest_filter=KeyboardTest.*)
set_tests_properties(shell.keyboard PROPERTIES
  ENVIRONMENT "KYROZAND_SHELL_SESSION=1" LABELS "app;shell" TIMEOUT 400)
