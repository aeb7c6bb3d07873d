#include "Plugins/FileDigest.h"

#include <cerrno>
#include <optional>
#include <vector>

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <unistd.h>

#include "Support/LibraryFunction.h"

namespace kyrozand {

namespace {

// libcrypto is opened at the first digest rather than linked: mapping it at every start
// cost about 1.4 MB of resident memory in a program that may never hash a bundle.
struct Crypto {
    decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;

    // None when the library or one of its functions is missing.
    static const Crypto* shared() {
        static const std::optional<Crypto> crypto = []() -> std::optional<Crypto> {
            void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                return std::nullopt;
            Crypto c;
            if (!bindLibraryFunction(library, "EVP_MD_CTX_new", c.ctxNew) ||
                !bindLibraryFunction(library, "EVP_MD_CTX_free", c.ctxFree) ||
                !bindLibraryFunction(library, "EVP_sha256", c.sha256) ||
                !bindLibraryFunction(library, "EVP_DigestInit_ex", c.init) ||
                !bindLibraryFunction(library, "EVP_DigestUpdate", c.update) ||
                !bindLibraryFunction(library, "EVP_DigestFinal_ex", c.final))
                return std::nullopt;
            return c;
        }();
        return crypto ? &*crypto : nullptr;
    }
};

} // namespace

// libcrypto's context where the library is there; Qt's own SHA-256, slower but the
// same digest, where it is not.
struct FileDigest::Context {
    const Crypto* crypto = Crypto::shared();
    EVP_MD_CTX* md = nullptr;
    std::optional<QCryptographicHash> qt;

    Context() {
        if (crypto != nullptr)
            md = crypto->ctxNew();
        if (md == nullptr || crypto->init(md, crypto->sha256(), nullptr) != 1)
            qt.emplace(QCryptographicHash::Sha256);
    }
    ~Context() {
        if (md != nullptr)
            crypto->ctxFree(md);
    }
};

FileDigest::FileDigest() : context_(std::make_unique<Context>()) {}

FileDigest::~FileDigest() = default;

void FileDigest::update(std::string_view bytes) {
    if (context_->qt)
        context_->qt->addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    else
        context_->crypto->update(context_->md, bytes.data(), bytes.size());
}

FileDigest::Value FileDigest::finish() {
    Value value{};
    if (context_->qt) {
        const QByteArray result = context_->qt->result();
        std::copy(result.begin(), result.end(), value.begin());
        return value;
    }
    unsigned int length = 0;
    context_->crypto->final(context_->md, value.data(), &length);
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
