# The mirror's tests drive the capture layer and the frame pipe directly.
target_link_libraries(kyrozand_tests PRIVATE kyrozand_mirror_capture_objects)
