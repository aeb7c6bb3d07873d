#pragma once

// SHA-256 of plugin bundles, which are hashed (up to 128 MiB) on every review, install
// and launch. On the processor's SHA extensions where it has them; otherwise through
// libcrypto, opened at the first digest, which runs about eight times as fast as
// QCryptographicHash here but stays resident (3.4 MB) once opened; where libcrypto
// cannot be opened, Qt's own SHA-256 gives the same digest.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kyrozand {

class FileDigest {
public:
    using Value = std::array<std::uint8_t, 32>;

    // Tests pin the slower implementations to compare them with the fastest.
    enum class Implementation { Fastest, Library, Portable };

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
