# A plugin's custom web view is a module of its own (SDK/ZandPluginSDK/Web), built
# only where Qt WebEngine is installed; without it a custom view shows its error.
find_package(Qt6 6.4 QUIET COMPONENTS WebEngineWidgets WebChannel)
if(Qt6WebEngineWidgets_FOUND AND Qt6WebChannel_FOUND)
  add_subdirectory(${PROJECT_SOURCE_DIR}/SDK/ZandPluginSDK/Web ${CMAKE_BINARY_DIR}/SDK/ZandPluginSDK/Web)
  add_dependencies(kyrozand_app kyrozand_plugin_web)
endif()
