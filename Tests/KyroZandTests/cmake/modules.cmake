# The module store's tests read the example package from the build tree's share folder.
if(TARGET kyrozand_resources)
  add_dependencies(kyrozand_tests kyrozand_resources)
endif()
