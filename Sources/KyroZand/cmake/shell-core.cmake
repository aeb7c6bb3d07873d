# Settings, appearance and panel geometry.
target_link_libraries(kyrozand_app PUBLIC ZandCore)
