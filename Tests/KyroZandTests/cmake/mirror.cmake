# The mirror's tests drive the capture layer and the frame pipe directly.
target_link_libraries(kyrozand_tests PRIVATE kyrozand_mirror_capture_objects)
# GStreamer starts once in a process: the test that holds its first registry build
# runs alone, with the real plugin scanner it hands over to.
add_test(NAME mirror.slow-registry
  COMMAND $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=MirrorManagerTest.WhileTheMediaRegistryIsBuiltTheMirrorWaitsAndTheProgramAnswers)
set_tests_properties(mirror.slow-registry PROPERTIES
  ENVIRONMENT "KYROZAND_REAL_SCANNER=/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"
  LABELS "app;mirror" TIMEOUT 240)
# Quitting while that build is held: the program (this suite run again as it) in a test
# session of its own, ended by Ctrl+Q in its panel and by SIGTERM.
add_test(NAME mirror.quit-during-start
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=MirrorQuitTest.*)
set_tests_properties(mirror.quit-during-start PROPERTIES
  ENVIRONMENT "KYROZAND_REAL_SCANNER=/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"
  LABELS "app;mirror" TIMEOUT 240)
