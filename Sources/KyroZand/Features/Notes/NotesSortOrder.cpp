/*
 * Gives each order of the note list its stored text and its label, and sorts the list by it. Raw
 * values are the stored form, which fromStored turns back into an order; sorted then arranges a
 * copy of the list through sortedBy. For titles it first makes a key of each with the shared ICU
 * collator, so that comparing two titles is a plain byte comparison.
 */
#include "Features/Notes/NotesSortOrder.h"

#include <QLocale>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kyrozand::notesSortOrder {

namespace {

// One collator for the user's language, made at the first alphabetical sort. Secondary
// strength: "apple" and "Apple" are equal, "resume" and "résumé" are not.
icu::Collator* collator() {
    // The initialiser runs once, so a change of the system language shows only after a restart.
    // The result is null if neither collator can be made, and callers must check for that.
    static const std::unique_ptr<icu::Collator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(QLocale::system().name().toUtf8().constData());
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) {
            // ICU functions return at once when handed a failed status, so it is cleared before
            // the root collator is tried.
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (made)
            made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return instance.get();
}

// The title's collation key, so each title is turned into bytes once per sort rather
// than in every comparison.
std::string sortKey(icu::Collator& collator, const QString& title) {
    const icu::UnicodeString text(reinterpret_cast<const UChar*>(title.utf16()),
                                  static_cast<int32_t>(title.size()));
    // 64 bytes are a first try. getSortKey returns the length it needs even when the buffer is too
    // short: for a 100-byte key it returns 100, the buffer grows and the call is repeated.
    std::string key(64, '\0');
    int32_t needed =
        collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // Cut to the real length, as leftover zero filler would count in comparisons. A key that could
    // not be made is empty and sorts first.
    key.resize(static_cast<std::size_t>(std::max(needed, 0)));
    return key;
}

// Sorts positions rather than notes, so that less can look up dates or keys by the same index.
// Dates 5, 9, 5 with the later first give the positions 1, 0, 2.
template <class Less> QList<NotesItem> sortedBy(const QList<NotesItem>& notes, Less less) {
    std::vector<qsizetype> order(static_cast<std::size_t>(notes.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    QList<NotesItem> result;
    result.reserve(notes.size());
    for (qsizetype i : order)
        result.append(notes.at(i));
    return result;
}

} // namespace

const std::array<NotesSortOrder, 3>& all() {
    static const std::array<NotesSortOrder, 3> orders = {
        NotesSortOrder::recentlyEdited, NotesSortOrder::recentlyCreated, NotesSortOrder::alphabetical};
    return orders;
}

// Settings hold these texts, so changing one makes values already stored unknown to fromRawValue.
QString rawValue(NotesSortOrder order) {
    switch (order) {
    case NotesSortOrder::recentlyEdited:
        return QStringLiteral("recentlyEdited");
    case NotesSortOrder::recentlyCreated:
        return QStringLiteral("recentlyCreated");
    case NotesSortOrder::alphabetical:
        return QStringLiteral("alphabetical");
    }
    return {};
}

QString label(NotesSortOrder order) {
    switch (order) {
    case NotesSortOrder::recentlyEdited:
        return QStringLiteral("Recently Edited");
    case NotesSortOrder::recentlyCreated:
        return QStringLiteral("Recently Created");
    case NotesSortOrder::alphabetical:
        return QStringLiteral("Title (A\u2013Z)");
    }
    return {};
}

std::optional<NotesSortOrder> fromRawValue(const QString& raw) {
    for (NotesSortOrder order : all())
        if (rawValue(order) == raw)
            return order;
    return std::nullopt;
}

NotesSortOrder fromStored(const QString& raw) {
    return fromRawValue(raw).value_or(NotesSortOrder::recentlyEdited);
}

QList<NotesItem> sorted(const QList<NotesItem>& notes, NotesSortOrder order) {
    switch (order) {
    case NotesSortOrder::recentlyEdited:
        return sortedBy(
            notes, [&](qsizetype a, qsizetype b) { return notes.at(a).updatedAt > notes.at(b).updatedAt; });
    case NotesSortOrder::recentlyCreated:
        return sortedBy(
            notes, [&](qsizetype a, qsizetype b) { return notes.at(a).createdAt > notes.at(b).createdAt; });
    case NotesSortOrder::alphabetical: {
        icu::Collator* titles = collator();
        std::vector<std::string> keys;
        keys.reserve(static_cast<std::size_t>(notes.size()));
        // Without a collator the case-folded UTF-8 bytes decide, which puts "é" after "z".
        for (const NotesItem& note : notes)
            keys.push_back(titles != nullptr ? sortKey(*titles, note.firstLinePreview())
                                             : note.firstLinePreview().toCaseFolded().toStdString());
        // std::string compares its bytes as unsigned, the order ICU's keys are made for. "apple"
        // and "Apple" have equal keys and keep the order they came in.
        return sortedBy(notes, [&](qsizetype a, qsizetype b) {
            return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
        });
    }
    }
    return notes;
}

} // namespace kyrozand::notesSortOrder
