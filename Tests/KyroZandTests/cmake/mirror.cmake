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
