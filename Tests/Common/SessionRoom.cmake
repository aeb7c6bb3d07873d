# Gives an entry that starts a test session of its own the time such an entry needs on a
# machine whose every core is busy (a load of 60 on 8 cores): its session's start with
# the test program's own takes up to 60 s there, and each test that starts the whole
# program, a web engine or a window of its own up to 45 s. A limit set higher stays.
#
#   kyrozand_session_room(ENTRY TESTS)
function(kyrozand_session_room entry tests)
  math(EXPR seconds "60 + 45 * ${tests}")
  get_test_property(${entry} TIMEOUT limit)
  if(NOT limit OR limit LESS seconds)
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${seconds})
  endif()
endfunction()
