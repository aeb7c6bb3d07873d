# Plugins' custom views in a real web engine, whose renderer processes get a session
# of their own; the sandbox needs namespaces that test machines may not grant.
if(TARGET kyrozand_plugin_web)
  add_test(NAME plugins.web
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=PluginWebViewTest.*)
  set_tests_properties(plugins.web PROPERTIES
    ENVIRONMENT "KYROZAND_PLUGIN_WEB_SESSION=1;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"
    LABELS "app;plugins" TIMEOUT 120)
  # The engine's switches as it started them, one engine per spelling of the user's.
  add_test(NAME plugins.web-switches
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=PluginWebSwitchesTest.*)
  set_tests_properties(plugins.web-switches PROPERTIES
    ENVIRONMENT "KYROZAND_PLUGIN_WEB_SWITCHES=1;QTWEBENGINE_DISABLE_SANDBOX=1"
    LABELS "app;plugins" TIMEOUT 900)
  # Pastes into a plugin's page and the workflow editor's view against real clipboard
  # owners (xclip, and our own that answers nothing or offers only a picture, built in
  # shelf.cmake): they take the clipboard and the selection.
  add_test(NAME paste.web
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests>
      --gtest_filter=PluginWebPasteTest.*)
  set_tests_properties(paste.web PROPERTIES
    ENVIRONMENT "KYROZAND_PLUGIN_WEB_SESSION=1;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;KYROZAND_CLIPBOARD_OWNER=$<TARGET_FILE:kyrozand_clipboard_owner>"
    LABELS "app;plugins;paste" TIMEOUT 300)
  add_dependencies(kyrozand_tests kyrozand_plugin_web)
endif()
# The web module's proxy, tried alone over real loopback sockets by the same entry.
if(TARGET kyrozand_frame_relay)
  target_link_libraries(kyrozand_tests PRIVATE kyrozand_frame_relay)
endif()
# The engine's switch list, judged without an engine.
if(TARGET kyrozand_engine_switches)
  target_link_libraries(kyrozand_tests PRIVATE kyrozand_engine_switches)
endif()
