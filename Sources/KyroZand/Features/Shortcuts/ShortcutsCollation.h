#pragma once

// How shortcut names are ordered and searched for the user: ICU collation of the
// user's locale at secondary strength (case ignored, accents not), and "contains" on
// canonical text case-folded as the user's language folds it.

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <string>

struct UCollator;

namespace kyrozand {

class ShortcutsCollation final {
public:
    // `locale` is an ICU locale id; "" is the root collation.
    explicit ShortcutsCollation(const std::string& locale);
    ~ShortcutsCollation();
    ShortcutsCollation(const ShortcutsCollation&) = delete;
    ShortcutsCollation& operator=(const ShortcutsCollation&) = delete;

    // The collation locale of the session: LC_ALL, else LC_COLLATE, else LANG, without
    // its encoding and modifier. "C", "POSIX" and nothing give the root collation
    // (ICU's own reading of them would sort every capital first).
    [[nodiscard]] static std::string environmentLocale();

    // Keys whose byte order is the collation order.
    [[nodiscard]] QByteArray sortKey(const QString& text) const;
    // Negative, zero or positive, as `a` sorts before, with or after `b`.
    [[nodiscard]] int compare(const QString& a, const QString& b) const;
    // Case-folded canonical form, for "contains" regardless of case in this locale's
    // language: Turkish and Azerbaijani fold I to dotless ı and İ to i, every other
    // language folds as the root does (I to i, İ to i with a combining dot).
    [[nodiscard]] QString folded(const QString& text) const;
    // The same, with the Turkic rule for I and İ or the root's.
    [[nodiscard]] static QString fold(const QString& text, bool turkic);

private:
    // Opened at the first key or comparison: with no shortcut to order, the language's
    // collation tables are never read (almost 2 MB resident for the rest of the run).
    [[nodiscard]] UCollator* collator() const;

    std::string locale_;
    bool turkic_ = false;
    mutable std::once_flag opened_;
    mutable UCollator* collator_ = nullptr;
};

} // namespace kyrozand
