#include "Plugins/FileDigest.h"

#include <cerrno>
#include <vector>

#include <openssl/evp.h>
#include <unistd.h>

namespace kyrozand {

struct FileDigest::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

FileDigest::FileDigest() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
}

FileDigest::~FileDigest() = default;

void FileDigest::update(std::string_view bytes) {
    EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

FileDigest::Value FileDigest::finish() {
    Value value{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, value.data(), &length);
    return value;
}

bool FileDigest::ofDescriptor(int fd, Value& out, const std::atomic<bool>* cancelled) {
    static constexpr std::size_t kBlock = 1 << 20;
    thread_local std::vector<char> buffer(kBlock);
    FileDigest digest;
    for (;;) {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
            errno = 0;
            return false;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    out = digest.finish();
    return true;
}

} // namespace kyrozand
