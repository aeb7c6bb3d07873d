# Runs at install time: writes the desktop entry for the prefix being installed to.
# Exec names the installed program by its absolute path, quoted as the Desktop Entry
# specification says (inside double quotes ", `, $ and \ take a backslash, then the
# value's own escaping doubles every backslash; % is written %%), so any prefix works,
# one with spaces too, and nothing depends on PATH.
get_filename_component(template_name "${KYROZAND_DESKTOP_TEMPLATE}" NAME)
string(REGEX REPLACE "\\.in$" "" entry_name "${template_name}")

set(exec "${CMAKE_INSTALL_PREFIX}/bin/KyroZand")
string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\\\${special}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix holds a line break; a desktop entry cannot name it.")
endif()

file(READ "${KYROZAND_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@KYROZAND_EXEC@" "\"${exec}\"" entry "${entry}")
get_filename_component(template_dir "${KYROZAND_DESKTOP_TEMPLATE}" DIRECTORY)
file(WRITE "${template_dir}/installed/${entry_name}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${template_dir}/installed/${entry_name}")
