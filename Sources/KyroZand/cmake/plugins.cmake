# On processors without SHA instructions the plugin host hashes bundles with libcrypto's
# SHA-256, opened at the first digest (Plugins/FileDigest.cpp): only its headers are
# needed here.
target_include_directories(kyrozand_app PRIVATE ${OPENSSL_INCLUDE_DIR})
target_link_libraries(kyrozand_app PUBLIC ${CMAKE_DL_LIBS})
