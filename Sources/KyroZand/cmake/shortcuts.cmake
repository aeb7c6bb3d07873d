# Shortcut names are ordered and searched with ICU's collation and case folding.
target_link_libraries(kyrozand_app PUBLIC ICU::uc ICU::i18n)
