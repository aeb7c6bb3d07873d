# The timers play their completion sounds through Qt Multimedia.
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
target_link_libraries(kyrozand_app PUBLIC Qt6::Multimedia)
