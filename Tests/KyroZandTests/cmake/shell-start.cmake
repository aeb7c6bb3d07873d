# The shell's tests share small helpers under Shell/.
target_include_directories(kyrozand_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
