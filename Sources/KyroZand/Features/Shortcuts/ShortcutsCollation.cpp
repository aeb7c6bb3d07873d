/*
 * Orders and folds shortcut names with ICU. Sort keys and comparisons share one collator, opened
 * on first use, and fall back to plain Qt text when none can be opened. Folding needs no collator,
 * only the language flag worked out in the constructor.
 */
#include "Features/Shortcuts/ShortcutsCollation.h"

#include <cstdlib>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace kyrozand {

namespace {

// Borrows the string's own buffer, so the result is valid only while the string lives unchanged.
const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

ShortcutsCollation::ShortcutsCollation(const std::string& locale) : locale_(locale) {
    // Case folding depends on the language alone, and differs only for these two.
    char language[ULOC_LANG_CAPACITY] = {};
    // If the language cannot be read, the code stays empty and the root's folding applies.
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale_.c_str(), language, ULOC_LANG_CAPACITY, &status);
    const std::string code = U_SUCCESS(status) ? std::string(language) : std::string();
    turkic_ = code == "tr" || code == "az";
}

// call_once lets concurrent first callers share one open. The result is null when both the locale
// and the root collation fail, which callers must check.
UCollator* ShortcutsCollation::collator() const {
    std::call_once(opened_, [this] {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale_.c_str(), &status);
        if (U_FAILURE(status)) {
            // ICU calls return at once when handed a failed status, so it is reset before the
            // second try.
            status = U_ZERO_ERROR;
            collator_ = ucol_open("", &status);
        }
        if (collator_ != nullptr) {
            ucol_setStrength(collator_, UCOL_SECONDARY);
            // Canonically equivalent names sort as one.
            ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        }
    });
    return collator_;
}

ShortcutsCollation::~ShortcutsCollation() {
    // Reads the field rather than calling collator(), which would open a collator just to close
    // it.
    if (collator_ != nullptr)
        ucol_close(collator_);
}

std::string ShortcutsCollation::environmentLocale() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') {
            value = v;
            break;
        }
    }
    // "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8" becomes "C", which the next test turns
    // into the root. Without either sign the whole value stays.
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX")
        return {};
    return value;
}

QByteArray ShortcutsCollation::sortKey(const QString& text) const {
    UCollator* const opened = collator();
    if (opened == nullptr)
        return text.toUtf8();
    QByteArray key(64, Qt::Uninitialized);
    // ICU returns the full length the key needs even when the buffer is too small, so a key longer
    // than 64 bytes is made again at its exact size. A length of 0 means failure and ends as an
    // empty key.
    int32_t length = ucol_getSortKey(opened, utf16(text), int32_t(text.size()),
                                     reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(opened, utf16(text), int32_t(text.size()),
                                 reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(std::max(0, length - 1)); // without the terminating zero
    return key;
}

int ShortcutsCollation::compare(const QString& a, const QString& b) const {
    UCollator* const opened = collator();
    if (opened == nullptr)
        return QString::compare(a, b);
    return ucol_strcoll(opened, utf16(a), int32_t(a.size()), utf16(b), int32_t(b.size()));
}

QString ShortcutsCollation::folded(const QString& text) const {
    return fold(text, turkic_);
}

QString ShortcutsCollation::fold(const QString& text, bool turkic) {
    const QString canonical = text.normalized(QString::NormalizationForm_C);
    // Full folding can lengthen text, as "ß" becomes "ss", and one UTF-16 unit grows to three at
    // most.
    std::vector<UChar> buffer(static_cast<std::size_t>(canonical.size()) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(buffer.data(), int32_t(buffer.size()), utf16(canonical), int32_t(canonical.size()),
                      turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return canonical.toCaseFolded();
    // Folding can leave text uncomposed, so it is composed again; otherwise equal names could fail
    // to match.
    return QString(reinterpret_cast<const QChar*>(buffer.data()), length)
        .normalized(QString::NormalizationForm_C);
}

} // namespace kyrozand
