# The workflow editor's web view is a module of its own, built only where Qt WebEngine
# is installed; without it the editor window says the editor is missing.
find_package(Qt6 6.4 QUIET COMPONENTS WebEngineWidgets WebChannel)
if(Qt6WebEngineWidgets_FOUND AND Qt6WebChannel_FOUND)
  add_subdirectory(${PROJECT_SOURCE_DIR}/Sources/KyroZandAutomationWeb ${CMAKE_BINARY_DIR}/Sources/KyroZandAutomationWeb)
  add_dependencies(kyrozand_app kyrozand_automation_web)
endif()
