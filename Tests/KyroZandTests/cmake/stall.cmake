# The stall kit: peers that stop answering (Stall/stall-peer, a real sound server the
# tests stop), and the sounds and the whole program beside them. Each entry is a session
# of its own: the program tests start their own buses and sound servers, and the sound
# tests point the process's sound client at theirs.
target_compile_definitions(kyrozand_tests PRIVATE KYROZAND_STALL_KIT="${CMAKE_CURRENT_LIST_DIR}/../Stall")
add_test(NAME stall.sounds
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=SoundStall.*)
add_test(NAME stall.program
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=StalledPeers.*:StoppedSystemBus.*:BusLogin.*:BusRelayTest.*:BusRelayWire.*:StalledRegistrar.*)
set_tests_properties(stall.sounds PROPERTIES
  ENVIRONMENT "KYROZAND_STALL_SESSION=1" LABELS "app;stall" TIMEOUT 180)
set_tests_properties(stall.program PROPERTIES
  ENVIRONMENT "KYROZAND_STALL_SESSION=1" LABELS "app;stall" TIMEOUT 300)
