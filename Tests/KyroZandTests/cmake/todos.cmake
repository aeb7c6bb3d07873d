# The to-dos in the running program move the real pointer and type: an X session of
# their own (elsewhere they skip themselves). Each entry starts the program in a test
# process of its own, since the program's stores are made once per process.
add_test(NAME todos.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=TodosProgramTest.*:-TodosProgramTest.TickingRows*:TodosProgramTest.TickedTopRow*)
set_tests_properties(todos.program PROPERTIES
  ENVIRONMENT "KYROZAND_TODOS_SESSION=1" LABELS "app;todos" TIMEOUT 120)
add_test(NAME todos.ticking
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=TodosProgramTest.TickingRows*)
set_tests_properties(todos.ticking PROPERTIES
  ENVIRONMENT "KYROZAND_TODOS_SESSION=1" LABELS "app;todos" TIMEOUT 120)
add_test(NAME todos.tick-leave
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=TodosProgramTest.TickedTopRow*)
set_tests_properties(todos.tick-leave PROPERTIES
  ENVIRONMENT "KYROZAND_TODOS_SESSION=1" LABELS "app;todos" TIMEOUT 120)
