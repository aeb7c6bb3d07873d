#pragma once

// One entry of the Tray: a file, a link or a piece of text, with the identity key that
// makes two entries the same one and its JSON form inside "shelf.json".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string_view>

#include "zand/Json.h"

#include <QHashFunctions>

namespace zand {
// Lets ids key Qt's sets and hashes.
[[nodiscard]] inline size_t qHash(const Uuid& id, size_t seed = 0) noexcept {
    return qHashBits(id.bytes.data(), id.bytes.size(), seed);
}
} // namespace zand

namespace kyrozand {

struct ShelfItem {
    struct Kind {
        enum class Case { file, link, text };
        Case which = Case::text;
        QByteArray bookmark; // file: opaque reference, possibly empty
        QUrl url;            // link
        QString string;      // text

        [[nodiscard]] static Kind file(QByteArray bookmark) {
            return {Case::file, std::move(bookmark), {}, {}};
        }
        [[nodiscard]] static Kind link(QUrl url) { return {Case::link, {}, std::move(url), {}}; }
        [[nodiscard]] static Kind text(QString string) { return {Case::text, {}, {}, std::move(string)}; }

        [[nodiscard]] bool isFile() const { return which == Case::file; }
        [[nodiscard]] bool isLink() const { return which == Case::link; }
        [[nodiscard]] bool isText() const { return which == Case::text; }

        [[nodiscard]] zand::json::Value toJson() const;
        [[nodiscard]] static Kind fromJson(const zand::json::Value& value);
        friend bool operator==(const Kind& a, const Kind& b);
    };

    zand::Uuid id;
    Kind kind;
    QString displayName;
    zand::Date addedAt;
    std::optional<QString> filePath;
    bool isStoredCopy = false;

    // "file:" + path (or the upper-case id without one), "link:" + URL, "text:" + hash.
    [[nodiscard]] QString identityKey() const;
    // Whether the identity keys are equal, without making them.
    [[nodiscard]] bool isSameEntry(const ShelfItem& other) const;
    [[nodiscard]] static std::uint64_t stableHash(const QString& text);
    // The first non-empty line, trimmed; 40 characters and an ellipsis at most.
    [[nodiscard]] static QString displayNameForText(const QString& text);

    [[nodiscard]] zand::json::Value toJson() const;
    [[nodiscard]] static ShelfItem fromJson(const zand::json::Value& value);
    // The item as an element of the pretty shelf file's array, byte for byte what the
    // pretty writer makes of `toJson()` there, without building the JSON value first.
    void appendPretty(std::string& out) const;
    // The entries of a shelf file laid out exactly as the pretty writer lays it out,
    // read without building the JSON document: the same entries as `fromJson` of each
    // element of the parsed file. None for any other layout, an escape or byte the JSON
    // reader would refuse, or an entry that would not decode: the JSON reader then reads
    // the file and words the error.
    [[nodiscard]] static std::optional<QList<ShelfItem>> listFromPretty(std::string_view file);
    friend bool operator==(const ShelfItem&, const ShelfItem&) = default;
};

} // namespace kyrozand
