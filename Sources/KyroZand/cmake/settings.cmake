# The settings window shows the version the program is built as.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Settings/GeneralSettingsView.cpp
  PROPERTIES COMPILE_DEFINITIONS "KYROZAND_VERSION=\"${PROJECT_VERSION}\"")
