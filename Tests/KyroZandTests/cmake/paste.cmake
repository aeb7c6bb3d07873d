# Pastes into the program's fields against real clipboard owners (xclip, and one of our
# own that answers nothing, refuses or offers only a picture, built in shelf.cmake): they
# take the clipboard and the selection, so they run in a session of their own
# (elsewhere they skip themselves).
add_test(NAME paste.fields
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
    --gtest_filter=FieldPasteTest.*)
set_tests_properties(paste.fields PROPERTIES
  ENVIRONMENT "KYROZAND_PASTE_SESSION=1;KYROZAND_CLIPBOARD_OWNER=$<TARGET_FILE:kyrozand_clipboard_owner>"
  LABELS "app;paste" TIMEOUT 300)
