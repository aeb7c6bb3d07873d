# The output volume follows and sets the sound server's default sink through libpulse,
# driven by the GLib main context that Qt's event loop already runs. The library is
# opened when the sound client starts (Support/PulseLibrary.cpp): only its headers are
# needed here.
pkg_check_modules(KYROZAND_PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-mainloop-glib)
target_include_directories(kyrozand_app PRIVATE
  $<TARGET_PROPERTY:PkgConfig::KYROZAND_PULSE,INTERFACE_INCLUDE_DIRECTORIES>)
