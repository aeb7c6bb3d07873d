# The to-dos tell completion times in relative words through ICU.
target_link_libraries(kyrozand_app PRIVATE ICU::uc ICU::i18n)
