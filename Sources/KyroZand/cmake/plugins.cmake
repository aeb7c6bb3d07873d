# The plugin host hashes bundles with libcrypto's SHA-256.
target_link_libraries(kyrozand_app PUBLIC OpenSSL::Crypto)
