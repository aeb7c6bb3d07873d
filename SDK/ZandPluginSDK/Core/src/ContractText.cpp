/*
 * Measures and screens UTF-8 text through ICU. The cluster offsets decide where boundedToBytes may
 * cut, while the two scans decode scalar by scalar and stop at the first one that settles the
 * answer. Ill-formed bytes raise no error: they make a text non-blank and forbidden.
 */
#include "ContractText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace zand::detail {

std::vector<std::size_t> clusterEnds(std::string_view s) {
    std::vector<std::size_t> ends;
    if (s.empty())
        return ends;
    // One iterator per thread, because it holds the text being walked and is costly to build; the
    // root locale keeps the breaks independent of the user's settings.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(bi);
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    // Without ICU each byte counts as a character, so the last offset still equals the text's
    // size.
    if (U_FAILURE(status) || !iterator) {
        utext_close(text);
        for (std::size_t i = 1; i <= s.size(); ++i)
            ends.push_back(i);
        return ends;
    }
    iterator->setText(text, status);
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next())
        ends.push_back(static_cast<std::size_t>(end));
    utext_close(text);
    return ends;
}

bool isBlankScalar(char32_t c) {
    // These are control characters by category, so the test below would miss them.
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

bool isBlank(std::string_view s) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        if (c < 0 || !isBlankScalar(static_cast<char32_t>(c)))
            return false;
    }
    return true;
}

bool containsForbiddenControl(std::string_view s) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        if (c < 0)
            return true;
        if (c == 0x09 || c == 0x0A || c == 0x0D)
            continue;
        // Format characters include the zero-width joiner U+200D, so joined emoji are refused too.
        const auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            return true;
    }
    return false;
}

std::string boundedToBytes(std::string_view s, std::size_t bytes) {
    if (s.size() <= bytes)
        return std::string(s);
    std::size_t fit = 0;
    // For "e", U+0301 and "x" the ends are 3 and 4: a limit of 3 keeps the accented letter, a
    // limit of 2 keeps nothing.
    for (std::size_t end : clusterEnds(s)) {
        if (end > bytes)
            break;
        fit = end;
    }
    return std::string(s.substr(0, fit));
}

} // namespace zand::detail
