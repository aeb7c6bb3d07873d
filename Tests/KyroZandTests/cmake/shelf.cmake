# The Tray's drag-and-drop tests talk XDND with a helper program of their own and move
# the pointer, so they run in an X session of their own (elsewhere they skip themselves).
add_executable(kyrozand_shelf_drag_helper ${PROJECT_SOURCE_DIR}/Tests/ShelfDragHelper/main.cpp)
target_link_libraries(kyrozand_shelf_drag_helper PRIVATE Qt6::Widgets)
add_dependencies(kyrozand_tests kyrozand_shelf_drag_helper)
target_compile_definitions(kyrozand_tests PRIVATE
  KYROZAND_SHELF_DRAG_HELPER="$<TARGET_FILE:kyrozand_shelf_drag_helper>")
add_test(NAME shelf.desktop
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=ShelfDragTest.*:ShelfDesktopTest.*:ShelfProgramTest.*:ShelfSendTest.*)
set_tests_properties(shelf.desktop PROPERTIES
  ENVIRONMENT "KYROZAND_SHELF_SESSION=1;KYROZAND_SESSION_SERVICES=a11y" LABELS "app;shelf" TIMEOUT 120)
# The drag detector watches the whole X server and needs the pointer to itself, over two
# screens (the first 1920 × 1080, where the zone is known).
add_test(NAME shelf.detector
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=ShelfDetectorTest.*)
set_tests_properties(shelf.detector PROPERTIES
  ENVIRONMENT "KYROZAND_SHELF_DETECTOR_SESSION=1;KYROZAND_SCREENS=1920x1080x24 1512x982x24"
  LABELS "app;shelf" TIMEOUT 120)
# A clipboard owner that never sends its data, for the paste tests of shelf.desktop.
add_executable(kyrozand_clipboard_owner ${PROJECT_SOURCE_DIR}/Tests/ClipboardOwner/main.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KYROZAND_OWNER_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(kyrozand_clipboard_owner PRIVATE PkgConfig::KYROZAND_OWNER_XCB)
add_dependencies(kyrozand_tests kyrozand_clipboard_owner)
set_property(TEST shelf.desktop APPEND PROPERTY
  ENVIRONMENT "KYROZAND_CLIPBOARD_OWNER=$<TARGET_FILE:kyrozand_clipboard_owner>")
