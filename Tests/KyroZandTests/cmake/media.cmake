# The media adapter against dbusmock players, which own bus names: a session of its own.
add_test(NAME media.adapter
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-session $<TARGET_FILE:kyrozand_tests> --gtest_filter=MediaAdapterBus.*)
set_tests_properties(media.adapter PROPERTIES
  ENVIRONMENT "KYROZAND_MEDIA_SESSION=1" LABELS "app;media" TIMEOUT 120)
if(TARGET kyrozand-media-adapter)
  add_dependencies(kyrozand_tests kyrozand-media-adapter)
endif()
