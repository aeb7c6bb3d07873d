# Tells each entry of the including folder that has a time limit of its own what that
# limit is (KYROZAND_TEST_SECONDS), so that its waits last until shortly before it
# (Tests/Common/EntryDeadline.h). Include it at the end of the folder's list file, after
# every entry and limit is set. Entries without a limit of their own get the stage's.
get_property(kyrozand_entries DIRECTORY PROPERTY TESTS)
foreach(entry IN LISTS kyrozand_entries)
  get_test_property(${entry} TIMEOUT kyrozand_limit)
  if(kyrozand_limit)
    set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT "KYROZAND_TEST_SECONDS=${kyrozand_limit}")
  endif()
endforeach()
