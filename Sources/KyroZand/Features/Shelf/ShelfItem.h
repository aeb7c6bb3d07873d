#pragma once

// One entry of the Tray: a file, a link or a piece of text, with the identity key that
// makes two entries the same one and its JSON form inside "shelf.json".

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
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

// A Tray may hold tens of thousands of entries, all kept from start, so a file entry
// is kept compactly: its folder's path shared with the other entries of that folder,
// and in one block the reference's fixed part, the file's name and, only where it is
// not the file's name, the name shown (the reference's path is the file's path, so it
// is not kept twice). An entry that does not fit that form (a link, a text, a file
// whose reference names another path or whose path is not plain UTF-8) keeps its
// parts as they are. The parts are read
// and set through the accessors either way; two entries are equal when their parts are.
class ShelfItem {
public:
    struct Kind {
        enum class Case : std::uint8_t { file, link, text };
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
    zand::Date addedAt;
    bool isStoredCopy = false;

    ShelfItem() = default;
    ShelfItem(zand::Uuid id, Kind kind, QString displayName, zand::Date addedAt,
              std::optional<QString> filePath, bool isStoredCopy);

    [[nodiscard]] Kind::Case which() const { return which_; }
    [[nodiscard]] bool isFile() const { return which_ == Kind::Case::file; }
    [[nodiscard]] bool isLink() const { return which_ == Kind::Case::link; }
    [[nodiscard]] bool isText() const { return which_ == Kind::Case::text; }
    [[nodiscard]] Kind kind() const;
    // The parts of the kind: a file's reference, a link's URL, a text's string; empty
    // for the other kinds.
    [[nodiscard]] QByteArray bookmark() const;
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] std::optional<QString> filePath() const;
    [[nodiscard]] bool hasFilePath() const;
    // The path as the file system names it (ShelfPath::toNative); empty without one.
    [[nodiscard]] QByteArray nativePath() const;

    void setKind(Kind kind);
    void setDisplayName(QString displayName);
    void setFilePath(std::optional<QString> filePath);
    // A file's new reference and path, at once (a move followed, a repair).
    void setFile(QByteArray bookmark, std::optional<QString> filePath);

    // "file:" + path (or the upper-case id without one), "link:" + URL, "text:" + hash.
    [[nodiscard]] QString identityKey() const;
    // Whether the identity keys are equal, without making them.
    [[nodiscard]] bool isSameEntry(const ShelfItem& other) const;
    [[nodiscard]] static std::uint64_t stableHash(const QString& text);
    // The first non-empty line, trimmed; 40 characters and an ellipsis at most.
    [[nodiscard]] static QString displayNameForText(const QString& text);

    [[nodiscard]] zand::json::Value toJson() const;
    [[nodiscard]] static ShelfItem fromJson(const zand::json::Value& value);
    // The same entry as the constructor makes of these texts in UTF-8 (as read from the
    // file), made without going through UTF-16 where it is kept compactly.
    [[nodiscard]] static ShelfItem fromUtf8(zand::Uuid id, Kind kind, std::string_view displayName,
                                            zand::Date addedAt, std::optional<std::string_view> filePath,
                                            bool isStoredCopy);
    // The item as an element of the pretty shelf file's array, byte for byte what the
    // pretty writer makes of `toJson()` there, without building the JSON value first.
    void appendPretty(std::string& out) const;
    // The entries of a shelf file laid out exactly as the pretty writer lays it out,
    // read without building the JSON document: the same entries as `fromJson` of each
    // element of the parsed file. None for any other layout, an escape or byte the JSON
    // reader would refuse, or an entry that would not decode: the JSON reader then reads
    // the file and words the error.
    [[nodiscard]] static std::optional<QList<ShelfItem>> listFromPretty(std::string_view file);
    friend bool operator==(const ShelfItem& a, const ShelfItem& b);

    // Whether the entry is kept in the compact form (tests).
    [[nodiscard]] bool isCompact() const { return compact_; }
    // Whether two compact entries share their folder's path (tests).
    [[nodiscard]] bool sharesFolderWith(const ShelfItem& other) const;

private:
    struct Parts {
        Kind kind;
        QString displayName;
        std::optional<QString> filePath;
    };
    struct Shared : QSharedData {
        QByteArray folder;
        Parts parts;
    };
    [[nodiscard]] Parts parts() const;
    // Keeps the parts in the compact form where they fit it.
    void keep(Parts parts);
    // Keeps a file compactly: `path` (UTF-8) is what `bookmark` names after its `header`
    // bytes, its last slash at `slash`; `shown`, the name shown where it is not the file's.
    void keepCompact(QByteArrayView bookmark, qsizetype header, QByteArrayView path, qsizetype slash,
                     std::optional<QByteArrayView> shown);
    // The compact form's pieces: the file's name, its path and the length of the
    // reference's fixed part kept.
    [[nodiscard]] QByteArrayView compactName() const;
    [[nodiscard]] QByteArray compactPath() const;
    [[nodiscard]] qsizetype compactHeader() const;
    // The shared path of `folder`: the same one for entries kept one after the other.
    [[nodiscard]] static QExplicitlySharedDataPointer<Shared> folderShared(QByteArrayView folder);

    Kind::Case which_ = Kind::Case::text;
    bool compact_ = false;
    bool ownDisplayName_ = false;
    // Compact: the reference's fixed part without its first three bytes, the file's
    // name, a zero byte and, with `ownDisplayName_`, the name shown (UTF-8).
    QByteArray packed_;
    // Compact: the folder's path, shared; otherwise the parts (none for an empty text).
    QExplicitlySharedDataPointer<Shared> shared_;
};

} // namespace kyrozand
