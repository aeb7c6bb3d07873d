# The workspace reads workflow records and joins the action bus.
target_link_libraries(kyrozand_app PUBLIC zand_action_router zand_workflows)
