# The output volume follows and sets the sound server's default sink through libpulse,
# driven by the GLib main context that Qt's event loop already runs.
pkg_check_modules(KYROZAND_PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-mainloop-glib)
target_link_libraries(kyrozand_app PUBLIC PkgConfig::KYROZAND_PULSE)
