# Application-launched plugins connect back over a loopback TCP listener.
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
target_link_libraries(kyrozand_app PUBLIC Qt6::Network)
