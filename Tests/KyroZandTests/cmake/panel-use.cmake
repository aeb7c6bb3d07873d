# The panel used as a user uses it: the real program beside another program's windows
# (GTK 3), the clipboard, the hot key and the screen read back, with the pointer and the
# keyboard driven through the X server. An X session of its own, with an accessibility
# bus through which the tests find the controls they click by name (elsewhere the tests
# skip themselves).
add_dependencies(kyrozand_tests KyroZand kyrozand_shelf_drag_helper)
target_compile_definitions(kyrozand_tests PRIVATE
  KYROZAND_GTK_PEER="${PROJECT_SOURCE_DIR}/Tests/GtkDropTarget/gtk-drop-target"
  KYROZAND_ACCESSIBLE_PLACE="${CMAKE_CURRENT_LIST_DIR}/../Shell/accessible-place.py")
# The screen reader that reads while the hot key opens and collapses the panel.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../Shell/PanelUseTests.cpp PROPERTIES
  COMPILE_DEFINITIONS "KYROZAND_ACCESSIBLE_READER=\"${CMAKE_CURRENT_LIST_DIR}/../Shell/accessible-reader.py\"")
# Two entries, each with a session and a time limit of its own: together the cases take
# over five minutes on a busy machine, and the later ones of a single entry ran out of
# their share of its limit although the program was only slow. The second holds the
# cases that read the screen frame by frame as the panel changes size.
add_test(NAME shell.panel-use
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PanelUseTest.*:-PanelUseTest.NoFrame*:PanelUseTest.NoPicture*)
add_test(NAME shell.panel-frames
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=PanelUseTest.NoFrame*:PanelUseTest.NoPicture*)
set_tests_properties(shell.panel-use shell.panel-frames PROPERTIES
  ENVIRONMENT "KYROZAND_PANEL_USE_SESSION=1;KYROZAND_SESSION_SERVICES=a11y" LABELS "app;shell" TIMEOUT 400)
