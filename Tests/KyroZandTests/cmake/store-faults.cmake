# The running program tells each store's file trouble at start, to dbusmock's
# notification daemon, which owns a session-bus name: a session of its own.
add_test(NAME stores.faults-at-start
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=StoreFaultsAtStart.*)
set_tests_properties(stores.faults-at-start PROPERTIES
  ENVIRONMENT "KYROZAND_STORE_FAULTS_SESSION=1" LABELS "app;stores" TIMEOUT 120)
