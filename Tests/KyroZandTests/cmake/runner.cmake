# The runner job's tests start the real runner from the build tree's libexec folder.
if(TARGET ZandModuleRunner)
  add_dependencies(kyrozand_tests ZandModuleRunner)
endif()
