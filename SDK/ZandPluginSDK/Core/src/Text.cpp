#include "zand/Text.h"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace zand::text {

namespace {

// One break iterator per thread: creating one costs far more than using it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            bi.reset();
        return bi;
    }();
    return it.get();
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Walks grapheme boundaries; calls `f(boundaryByteOffset)` for each cluster end
// until it returns false. Returns the count of clusters visited.
template <class F>
std::size_t walkClusters(std::string_view s, F&& f) {
    if (s.empty())
        return 0;
    // ASCII without CR: every byte is one cluster (CRLF is the only ASCII pair that joins).
    if (isAscii(s) && s.find('\r') == std::string_view::npos) {
        std::size_t n = 0;
        for (std::size_t i = 1; i <= s.size(); ++i) {
            ++n;
            if (!f(i))
                break;
        }
        return n;
    }
    icu::BreakIterator* bi = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status) || bi == nullptr) {
        utext_close(ut);
        std::size_t n = 0;
        for (std::size_t i = 1; i <= s.size(); ++i) {
            ++n;
            if (!f(i))
                break;
        }
        return n;
    }
    bi->setText(ut, status);
    std::size_t n = 0;
    bi->first();
    for (int32_t b = bi->next(); b != icu::BreakIterator::DONE; b = bi->next()) {
        ++n;
        if (!f(static_cast<std::size_t>(b)))
            break;
    }
    utext_close(ut);
    return n;
}

} // namespace

std::size_t characterCount(std::string_view utf8) {
    return walkClusters(utf8, [](std::size_t) { return true; });
}

bool hasAtMostCharacters(std::string_view utf8, std::size_t limit) {
    if (utf8.size() <= limit)
        return true; // a cluster is at least one byte
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX))
        return characterCount(utf8) <= limit;
    // A cluster is also at least one code point, and counting those is far cheaper
    // than segmenting: most texts under their limit never reach the break iterator.
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto len = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    std::size_t codePoints = 0;
    bool wellFormed = true;
    while (i < len && wellFormed) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        wellFormed = c >= 0;
        ++codePoints;
    }
    if (wellFormed && codePoints <= limit)
        return true;
    // The iterator walks UTF-16 about twice as fast as UTF-8 text; ill-formed text
    // goes the byte-offset way, where it is counted as `characterCount` counts it.
    icu::BreakIterator* bi = characterIterator();
    if (!wellFormed || bi == nullptr)
        return characterCount(utf8) <= limit;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), len));
    bi->setText(u);
    std::size_t n = 0;
    bi->first();
    while (bi->next() != icu::BreakIterator::DONE)
        if (++n > limit)
            break;
    // The iterator keeps a reference to its text; leave it one that outlives `u`.
    static const icu::UnicodeString none;
    bi->setText(none);
    return n <= limit;
}

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    if (count == 0)
        return {};
    if (utf8.size() <= count)
        return std::string(utf8);
    std::size_t end = utf8.size();
    std::size_t n = 0;
    walkClusters(utf8, [&](std::size_t b) {
        if (++n == count) {
            end = b;
            return false;
        }
        return true;
    });
    return std::string(utf8.substr(0, end));
}

std::string canonicalForm(std::string_view utf8) {
    if (isAscii(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(utf8);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::UnicodeString n = nfc->normalize(u, status);
    if (U_FAILURE(status))
        return std::string(utf8);
    std::string out;
    n.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    return canonicalForm(a) == canonicalForm(b);
}

bool isValidUtf8(std::string_view s) {
    int32_t i = 0;
    const auto len = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0)
            return false;
    }
    return true;
}

bool endsWithOneLineTerminator(std::string_view s, std::size_t& bodyLength) {
    bodyLength = s.size();
    if (s.empty())
        return false;
    const auto n = s.size();
    if (n >= 2 && s[n - 2] == '\r' && s[n - 1] == '\n') {
        bodyLength = n - 2;
        return true;
    }
    const char last = s[n - 1];
    if (last == '\n' || last == '\r' || last == '\v' || last == '\f') {
        bodyLength = n - 1;
        return true;
    }
    if (n >= 2 && static_cast<unsigned char>(s[n - 2]) == 0xC2 && static_cast<unsigned char>(last) == 0x85) {
        bodyLength = n - 2;
        return true;
    }
    if (n >= 3 && static_cast<unsigned char>(s[n - 3]) == 0xE2 && static_cast<unsigned char>(s[n - 2]) == 0x80 &&
        (static_cast<unsigned char>(last) == 0xA8 || static_cast<unsigned char>(last) == 0xA9)) {
        bodyLength = n - 3;
        return true;
    }
    return false;
}

bool containsLineTerminator(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85)
            return true;
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

std::string trimmed(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    int32_t start = 0, end = u.length();
    while (start < end) {
        UChar32 c = u.char32At(start);
        if (!u_isUWhiteSpace(c))
            break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = u.char32At(end - 1);
        if (!u_isUWhiteSpace(c))
            break;
        end -= U16_LENGTH(c);
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string groupedThousands(std::size_t n) {
    // Written front to back rather than by inserting into the digits: the same result
    // without the string's overlapping move.
    const std::string digits = std::to_string(n);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

} // namespace zand::text
