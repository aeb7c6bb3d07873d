# The mirror captures through a module of its own, loaded on the mirror's first use, so
# the program does not link Qt Multimedia.
add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandMirrorCapture ${CMAKE_BINARY_DIR}/Sources/KyroZandMirrorCapture)
add_dependencies(kyrozand_app kyrozand_mirror_capture)
