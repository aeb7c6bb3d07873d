# Module runs start the runner program from libexec; build it with the application.
if(TARGET ZandModuleRunner)
  add_dependencies(kyrozand_app ZandModuleRunner)
endif()
