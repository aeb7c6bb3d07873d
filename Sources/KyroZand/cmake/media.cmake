# Covers are checked with the plugin library's image header reader before decoding.
target_include_directories(kyrozand_app PRIVATE ${PROJECT_SOURCE_DIR}/SDK/ZandPluginSDK/Core/src)
