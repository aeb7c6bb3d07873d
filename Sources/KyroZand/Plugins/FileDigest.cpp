/*
 * Computes SHA-256 over bytes that arrive in pieces or from a descriptor. A FileDigest picks its
 * compression function once, when it is built, and holds a Sha256 that gathers input into 64-byte
 * blocks; the function folds these into eight state words. ofDescriptor takes the same path: read,
 * update, and finish at the end of the file. finish pads into that same state and resets nothing,
 * so call it once, after the last update.
 */
#include "Plugins/FileDigest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kyrozand {

namespace {

// The alignment is required: the SHA path loads four constants at a time with _mm_load_si128,
// which faults on an address that is not a multiple of 16.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using Compress = void (*)(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);

// n must lie between 1 and 31, as a shift by 32 would be undefined.
constexpr std::uint32_t rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// The compression in plain C++, for processors without SHA extensions: as fast as
// coreutils' sha256sum (about 340 against 310 MB/s of processor time here; Qt's own
// 175), with no library to open. libcrypto's vector code is faster on such processors,
// but once opened it stays mapped for the program's life (3.4 MB resident), more than
// the plugins it checks.
void compressPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        // The schedule's last sixteen words, each made in the round that uses it.
        std::uint32_t w[16];
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        for (int t = 0; t < 64; ++t) {
            std::uint32_t word;
            if (t < 16) {
                // Words are big-endian in the message. Building them from single bytes works on
                // any host byte order and any alignment of data.
                word = (std::uint32_t(data[4 * t]) << 24) | (std::uint32_t(data[4 * t + 1]) << 16) |
                       (std::uint32_t(data[4 * t + 2]) << 8) | std::uint32_t(data[4 * t + 3]);
            } else {
                // w is a ring of sixteen. At t = 16 the slots read are 1, 14, 0 and 9, and slot 0,
                // no longer needed, then takes the new word.
                const std::uint32_t w15 = w[(t - 15) & 15];
                const std::uint32_t w2 = w[(t - 2) & 15];
                word = w[t & 15] + (rotate(w15, 7) ^ rotate(w15, 18) ^ (w15 >> 3)) + w[(t - 7) & 15] +
                       (rotate(w2, 17) ^ rotate(w2, 19) ^ (w2 >> 10));
            }
            w[t & 15] = word;
            const std::uint32_t t1 =
                h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + (g ^ (e & (f ^ g))) + kRound[t] + word;
            const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) | (c & (a | b)));
            // The order matters: each variable is copied on before it is overwritten, and e takes
            // d before d takes c.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the state it began with, which then feeds the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)

// SHA-256 on the processor's SHA extensions (most x86-64 processors since 2017), as
// fast as libcrypto on the same processor.
bool hasShaExtensions() {
    // The processor is asked once; later calls reuse the answer, and the first call may come from
    // several threads at once.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // Leaf 7 may be read only if the processor reports that it has it.
        if (__get_cpuid_max(0, nullptr) < 7)
            return false;
        __cpuid_count(7, 0, a, b, c, d);
        const bool sha = (b & (1u << 29)) != 0;
        __cpuid(1, a, b, c, d);
        const bool ssse3 = (c & (1u << 9)) != 0;
        const bool sse41 = (c & (1u << 19)) != 0;
        // All three are needed, since the function below is compiled for all three.
        return sha && ssse3 && sse41;
    }();
    return has;
}

// Only this function is compiled for these instructions, so the program still runs on processors
// without them. Call it only after hasShaExtensions has returned true.
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaExtensions(std::uint32_t state[8],
                                                                           const std::uint8_t* data,
                                                                           std::size_t blocks) {
    // Reverses the bytes within each 32-bit lane, turning big-endian message words into native
    // ones.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions keep the eight words as ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    // Names give lanes from highest to lowest: the low half of cdab and the high half of efgh make
    // abef.
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // w[g % 4] holds the schedule's words 4g to 4g + 3 for the group of four rounds g.
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                                        byteSwap);
            __m128i message =
                _mm_add_epi32(w[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
            // Two rounds using the low two words of message. The result is the new ABEF, and the
            // old ABEF serves as the new CDGH, so the variables swap roles here and swap back with
            // the second call.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
            // The next group's words: its slot already holds W[t-16] + sigma0(W[t-15]);
            // W[t-7] and sigma1(W[t-2]) are added while this group's and the one
            // before are still whole.
            if (g >= 3 && g <= 14) {
                __m128i& next = w[(g + 1) % 4];
                // At g = 3 this makes words 16 to 19: the shift across w[3] and w[2] yields words
                // 9 to 12, the W[t-7] terms. It must run before the step below overwrites w[2].
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, w[g % 4]);
            }
            // The group before this one starts the group three later.
            if (g >= 1 && g <= 12)
                w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], w[g % 4]);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the reordering, so that state again holds a to h in memory order.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

// The message's padding and length around either compression.
class Sha256 {
public:
    explicit Sha256(Compress compress) : compress_(compress) {}

    // Between calls pending_ stays below 64. For example, 100 bytes compress one block and leave
    // 36; 30 more fill it with 28 and leave 2.
    void update(const std::uint8_t* bytes, std::size_t size) {
        length_ += size;
        if (pending_ > 0) {
            const std::size_t take = std::min(size, sizeof block_ - pending_);
            std::memcpy(block_ + pending_, bytes, take);
            pending_ += take;
            bytes += take;
            size -= take;
            // Still short of a block: going on would replace pending_ with the leftover size of 0.
            if (pending_ < sizeof block_)
                return;
            compress_(state_, block_, 1);
            pending_ = 0;
        }
        // Whole blocks are compressed straight from the caller's memory, without a copy.
        if (const std::size_t whole = size / 64; whole > 0) {
            compress_(state_, bytes, whole);
            bytes += whole * 64;
            size -= whole * 64;
        }
        if (size > 0)
            std::memcpy(block_, bytes, size);
        pending_ = size;
    }

    FileDigest::Value finish() {
        const std::uint64_t bits = length_ * 8;
        std::uint8_t tail[128] = {};
        if (pending_ > 0)
            std::memcpy(tail, block_, pending_);
        tail[pending_] = 0x80;
        // The 0x80 byte and the eight length bytes need 9 places: 55 pending bytes still fit in
        // one block, 56 need a second.
        const std::size_t total = pending_ + 9 <= 64 ? 64 : 128;
        // The length in bits goes last, big-endian: a 3-byte message ends in 24.
        for (int i = 0; i < 8; ++i)
            tail[total - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
        compress_(state_, tail, total / 64);
        FileDigest::Value value{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                value[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
        return value;
    }

    [[nodiscard]] Compress compress() const { return compress_; }

private:
    Compress compress_;
    std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Only the first pending_ bytes are meaningful; older bytes may remain behind them.
    std::uint8_t block_[64] = {};
    std::size_t pending_ = 0;
    // Counts bytes of the whole message, not only those pending.
    std::uint64_t length_ = 0;
};

// Fastest falls back to the portable function where the extensions are absent.
Compress compressFor(FileDigest::Implementation implementation) {
#if defined(__x86_64__)
    if (implementation == FileDigest::Implementation::Fastest && hasShaExtensions())
        return compressWithShaExtensions;
#else
    (void)implementation;
#endif
    return compressPortable;
}

} // namespace

struct FileDigest::Context {
    Sha256 sha;
};

FileDigest::FileDigest(Implementation implementation)
    : context_(std::make_unique<Context>(Context{Sha256(compressFor(implementation))})) {}

// Defined here because unique_ptr can destroy a Context only where the type is complete.
FileDigest::~FileDigest() = default;

bool FileDigest::usesShaExtensions() const {
#if defined(__x86_64__)
    return context_->sha.compress() == compressWithShaExtensions;
#else
    return false;
#endif
}

void FileDigest::update(std::string_view bytes) {
    context_->sha.update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

FileDigest::Value FileDigest::finish() {
    return context_->sha.finish();
}

// Reads from the descriptor's current offset and leaves it open. out is written only on success.
bool FileDigest::ofDescriptor(int fd, Value& out, const std::atomic<bool>* cancelled) {
    // A multiple of 64, so full reads leave nothing pending.
    static constexpr std::size_t kBlock = 1 << 20;
    // One buffer per thread, reused from file to file, so concurrent calls do not share it.
    thread_local std::vector<char> buffer(kBlock);
    FileDigest digest;
    for (;;) {
        // Checked before each read, so a read already under way is finished first. Relaxed order
        // is enough, as only the flag itself is examined.
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
            errno = 0;
            return false;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; the retry passes the cancel
            // check again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero means the end of the file; a short read merely goes round again.
        if (n == 0)
            break;
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    out = digest.finish();
    return true;
}

} // namespace kyrozand
