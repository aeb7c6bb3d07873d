#pragma once

// SHA-256 through libcrypto, opened at the first digest: on large files it runs about
// eight times as fast as QCryptographicHash here, and a bundle of up to 128 MiB is
// hashed on every review, install and launch. Where libcrypto cannot be opened, Qt's
// own SHA-256 gives the same digest.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kyrozand {

class FileDigest {
public:
    using Value = std::array<std::uint8_t, 32>;

    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;

    void update(std::string_view bytes);
    [[nodiscard]] Value finish();

    // The digest of everything left in `fd`, read in large blocks. Returns false with
    // errno set on a read error, and false with errno 0 once `cancelled` is set.
    static bool ofDescriptor(int fd, Value& out, const std::atomic<bool>* cancelled);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace kyrozand
