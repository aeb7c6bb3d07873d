# The symbol catalogue and the plugin library's standard views.
target_link_libraries(kyrozand_app PUBLIC zand_sdk_widgets)
