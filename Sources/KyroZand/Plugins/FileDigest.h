#pragma once

// SHA-256 of plugin bundles, which are hashed (up to 128 MiB) on every review, install
// and launch. On the processor's SHA extensions where it has them (about eight times
// as fast as QCryptographicHash here); otherwise a plain implementation of our own. No
// crypto library is opened: libcrypto stayed mapped for the program's life once it
// was (3.4 MB resident), more than the plugins it checked.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kyrozand {

class FileDigest {
public:
    using Value = std::array<std::uint8_t, 32>;

    // Tests pin the plain implementation to compare it with the fastest.
    enum class Implementation { Fastest, Portable };

    explicit FileDigest(Implementation implementation = Implementation::Fastest);
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;

    void update(std::string_view bytes);
    [[nodiscard]] Value finish();
    [[nodiscard]] bool usesShaExtensions() const;

    // The digest of everything left in `fd`, read in large blocks. Returns false with
    // errno set on a read error, and false with errno 0 once `cancelled` is set.
    static bool ofDescriptor(int fd, Value& out, const std::atomic<bool>* cancelled);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace kyrozand
