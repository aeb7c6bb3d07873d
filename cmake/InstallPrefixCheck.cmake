# Runs first of all install rules, before anything is copied: a prefix that the install
# or the desktop cannot serve is refused with the reason, instead of an install that
# stops half-way or a desktop entry that no desktop starts.
# - "%": desktops built on GLib look the program up by its Exec path with the field-code
#   escape "%%" still in it, find nothing and refuse the entry (and the login entry).
# - ";": CMake splits lists on it, so the install's own rules break the path apart.
# - "\": CMake reads it as an escape in the install's own rules.
# - control characters (a tab, a line break): a desktop entry's value cannot hold them.
# - a relative path: the list of installed files and the desktop entries name the
#   program by its full path, and a relative one would be read from another folder.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "The install prefix \"${CMAKE_INSTALL_PREFIX}\" is not a full path; nothing was installed. "
                      "Give a full path, for example ~/.local or \"$PWD/${CMAKE_INSTALL_PREFIX}\": "
                      "the list of installed files and the desktop entries name the program by its full path.")
endif()
set(kyrozand_checked "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(kyrozand_controls "")
foreach(code RANGE 1 31)
  string(ASCII ${code} character)
  string(APPEND kyrozand_controls "${character}")
endforeach()
string(ASCII 127 character)
string(APPEND kyrozand_controls "${character}")
set(kyrozand_refused "")
if(kyrozand_checked MATCHES "%")
  string(APPEND kyrozand_refused ", a percent sign (%)")
endif()
string(FIND "${kyrozand_checked}" ";" semicolon)
if(semicolon GREATER -1)
  string(APPEND kyrozand_refused ", a semicolon (;)")
endif()
string(FIND "${kyrozand_checked}" "\\" backslash)
if(backslash GREATER -1)
  string(APPEND kyrozand_refused ", a backslash (\\)")
endif()
if(kyrozand_checked MATCHES "[${kyrozand_controls}]")
  string(APPEND kyrozand_refused ", a control character")
endif()
if(kyrozand_refused)
  string(SUBSTRING "${kyrozand_refused}" 2 -1 kyrozand_refused)
  message(FATAL_ERROR "The install prefix holds ${kyrozand_refused}; nothing was installed. "
                      "A prefix may not hold %, ;, \\ or control characters (a tab, a line break): "
                      "the install cannot copy into it, or desktops cannot start the program from it.")
endif()
