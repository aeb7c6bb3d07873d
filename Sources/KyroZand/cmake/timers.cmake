# The timers play their sounds through a module of their own, loaded at the first
# sound, so the program does not link Qt Multimedia.
add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandTimerSound ${CMAKE_BINARY_DIR}/Sources/KyroZandTimerSound)
add_dependencies(kyrozand_app kyrozand_timer_sound)
