#include "Features/Shelf/ShelfItem.h"

#include "zand/JsonString.h"
#include "zand/Text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kyrozand {

namespace json = zand::json;

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// The members of an object found in one walk over it, where a search for each would
// compare keys anew (a Tray of many entries reads nine members from each); null for
// the absent ones.
template <std::size_t N>
std::array<const json::Value*, N> members(const json::Value& object,
                                          const std::array<std::string_view, N>& names) {
    std::array<const json::Value*, N> found{};
    for (const auto& [key, value] : object.get_ref<const json::Value::object_t&>()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == names[i]) {
                found[i] = &value;
                break;
            }
        }
    }
    return found;
}

// The text of the member `key` (`v`, null when absent), read in place rather than
// copied; a missing key and another type are told as `ObjectReader::required` tells them.
const std::string& requiredText(const json::Value* v, std::string_view key) {
    if (v == nullptr)
        json::throwMissingKey(key);
    if (!v->is_string())
        json::withinKey(key, [&] { json::throwTypeMismatch("a text", *v); });
    return v->get_ref<const std::string&>();
}

// The same for an optional text: none when absent or null.
const std::string* optionalText(const json::Value* v, std::string_view key) {
    if (v == nullptr || v->is_null())
        return nullptr;
    if (!v->is_string())
        json::withinKey(key, [&] { json::throwTypeMismatch("a text", *v); });
    return &v->get_ref<const std::string&>();
}

// Any other member as `ObjectReader::required` reads it.
template <class T>
T required(const json::Value* v, std::string_view key) {
    if (v == nullptr)
        json::throwMissingKey(key);
    return json::withinKey(key, [&] { return json::decode<T>(*v); });
}

} // namespace

std::uint64_t ShelfItem::stableHash(const QString& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QString ShelfItem::displayNameForText(const QString& forText) {
    QString line;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= forText.size(); ++i) {
        if (i == forText.size() || isLineBreak(forText.at(i))) {
            if (i > start) {
                line = forText.mid(start, i - start);
                break;
            }
            start = i + 1;
        }
    }
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && isHorizontalSpace(line.at(first)))
        ++first;
    while (last > first && isHorizontalSpace(line.at(last - 1)))
        --last;
    line = line.mid(first, last - first);
    if (line.isEmpty())
        return QStringLiteral("Text snippet");
    const std::string utf8 = line.toStdString();
    if (zand::text::hasAtMostCharacters(utf8, 40))
        return line;
    return fromStd(zand::text::prefixCharacters(utf8, 40)) + QChar(0x2026);
}

QString ShelfItem::identityKey() const {
    switch (kind.which) {
    case Kind::Case::file:
        return QStringLiteral("file:") + (filePath ? *filePath : fromStd(id.text()));
    case Kind::Case::link:
        return QStringLiteral("link:") + kind.url.toString(QUrl::FullyEncoded);
    case Kind::Case::text:
        return QStringLiteral("text:") + QString::number(stableHash(kind.string), 16);
    }
    return {};
}

bool ShelfItem::isSameEntry(const ShelfItem& other) const {
    if (kind.which != other.kind.which)
        return false;
    switch (kind.which) {
    case Kind::Case::file:
        // A path is absolute, so it never reads like an id.
        if (filePath.has_value() != other.filePath.has_value())
            return false;
        return filePath ? *filePath == *other.filePath : id == other.id;
    case Kind::Case::link:
        return kind.url.toString(QUrl::FullyEncoded) == other.kind.url.toString(QUrl::FullyEncoded);
    case Kind::Case::text:
        // Texts that differ but hash alike count as the same entry, as their keys do.
        return kind.string == other.kind.string || stableHash(kind.string) == stableHash(other.kind.string);
    }
    return false;
}

bool operator==(const ShelfItem::Kind& a, const ShelfItem::Kind& b) {
    if (a.which != b.which)
        return false;
    switch (a.which) {
    case ShelfItem::Kind::Case::file:
        return a.bookmark == b.bookmark;
    case ShelfItem::Kind::Case::link:
        return a.url == b.url;
    case ShelfItem::Kind::Case::text:
        return a.string == b.string;
    }
    return false;
}

json::Value ShelfItem::Kind::toJson() const {
    json::Value payload = json::object();
    json::Value out = json::object();
    switch (which) {
    case Case::file:
        payload["bookmark"] = zand::base64Encode(std::string_view(bookmark.constData(), bookmark.size()));
        out["file"] = std::move(payload);
        break;
    case Case::link:
        payload["url"] = url.toString(QUrl::FullyEncoded).toStdString();
        out["link"] = std::move(payload);
        break;
    case Case::text:
        payload["string"] = string.toStdString();
        out["text"] = std::move(payload);
        break;
    }
    return out;
}

ShelfItem::Kind ShelfItem::Kind::fromJson(const json::Value& value) {
    if (!value.is_object())
        json::throwTypeMismatch("an object", value);
    const auto [file, link, text] = members<3>(value, {"file", "link", "text"});
    if (int(file != nullptr) + int(link != nullptr) + int(text != nullptr) != 1)
        throw json::DecodeError("Invalid number of keys found, expected one.");
    if (file != nullptr) {
        return json::withinKey("file", [&] {
            const std::string& encoded = requiredText(json::ObjectReader(*file).find("bookmark"), "bookmark");
            const auto bytes = zand::base64Decode(encoded);
            if (!bytes)
                throw json::DecodeError("The bookmark is not valid Base64.");
            return Kind::file(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
        });
    }
    if (link != nullptr) {
        return json::withinKey("link", [&] {
            const std::string& url = requiredText(json::ObjectReader(*link).find("url"), "url");
            const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
            if (url.empty() || !parsed.isValid())
                throw json::DecodeError("The URL “" + url + "” is not valid.");
            return Kind::link(parsed);
        });
    }
    return json::withinKey("text", [&] {
        return Kind::text(fromStd(requiredText(json::ObjectReader(*text).find("string"), "string")));
    });
}

json::Value ShelfItem::toJson() const {
    json::Value out = json::object();
    out["addedAt"] = addedAt.iso8601();
    out["displayName"] = displayName.toStdString();
    if (filePath)
        out["filePath"] = filePath->toStdString();
    out["id"] = id.text();
    out["isStoredCopy"] = isStoredCopy;
    out["kind"] = kind.toJson();
    return out;
}

namespace {

// The pretty writer's string form, written straight into the file's buffer; a QString
// goes from UTF-16 as its `toStdString()` would.
void appendString(std::string& out, std::string_view text) {
    zand::json::appendString(out, text);
}

void appendString(std::string& out, const QString& text) {
    zand::json::appendString(
        out, std::u16string_view(QStringView(text).utf16(), static_cast<std::size_t>(text.size())));
}

// The text of `bytes` in Base64, as `zand::base64Encode` makes it and the pretty writer
// writes it (its slashes escaped), without the text in between.
void appendBase64(std::string& out, const QByteArray& bytes) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    const std::size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 8 + 2);
    char* o = out.data() + start;
    const auto put = [&o](unsigned index) {
        const char c = letters[index & 63];
        if (c == '/')
            *o++ = '\\';
        *o++ = c;
    };
    *o++ = '"';
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        put(n >> 18);
        put(n >> 12);
        put(n >> 6);
        put(n);
    }
    if (i + 1 == size) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16;
        put(n >> 18);
        put(n >> 12);
        *o++ = '=';
        *o++ = '=';
    } else if (i + 2 == size) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8;
        put(n >> 18);
        put(n >> 12);
        put(n >> 6);
        *o++ = '=';
    }
    *o++ = '"';
    out.resize(static_cast<std::size_t>(o - out.data()));
}

} // namespace

void ShelfItem::appendPretty(std::string& out) const {
    using namespace std::string_view_literals;
    // The date and the id are made of digits, letters, '-' and ':': nothing to escape.
    out += "  {\n    \"addedAt\" : \""sv;
    out += addedAt.iso8601();
    out += "\",\n    \"displayName\" : "sv;
    appendString(out, displayName);
    if (filePath) {
        out += ",\n    \"filePath\" : "sv;
        appendString(out, *filePath);
    }
    out += ",\n    \"id\" : \""sv;
    out += id.text();
    out += isStoredCopy ? "\",\n    \"isStoredCopy\" : true,\n    \"kind\" : {\n"sv
                        : "\",\n    \"isStoredCopy\" : false,\n    \"kind\" : {\n"sv;
    switch (kind.which) {
    case Kind::Case::file:
        out += "      \"file\" : {\n        \"bookmark\" : "sv;
        appendBase64(out, kind.bookmark);
        break;
    case Kind::Case::link:
        out += "      \"link\" : {\n        \"url\" : "sv;
        appendString(out, kind.url.toString(QUrl::FullyEncoded).toStdString());
        break;
    case Kind::Case::text:
        out += "      \"text\" : {\n        \"string\" : "sv;
        appendString(out, kind.string);
        break;
    }
    out += "\n      }\n    }\n  }"sv;
}

namespace {

// Reads the pretty layout token by token; every method is false at anything it does
// not expect, leaving the file to the JSON reader.
class PrettyReader {
public:
    explicit PrettyReader(std::string_view file) : p_(file.data()), end_(file.data() + file.size()) {}

    [[nodiscard]] bool atEnd() const { return p_ == end_; }

    bool literal(std::string_view text) {
        if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0)
            return false;
        p_ += text.size();
        return true;
    }

    // A JSON string into `out`, decoded as the JSON reader decodes it.
    bool string(std::string& out) {
        out.clear();
        const std::optional<std::size_t> used =
            zand::json::readString(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), out);
        if (!used)
            return false;
        p_ += *used;
        return true;
    }

private:
    const char* p_;
    const char* const end_;
};

// The texts of one entry, kept between entries so their buffers are reused.
struct PrettyTexts {
    std::string added, name, path, id, payload;
};

std::optional<ShelfItem> prettyEntry(PrettyReader& r, PrettyTexts& t) {
    using namespace std::string_view_literals;
    ShelfItem item;
    if (!r.literal("  {\n    \"addedAt\" : "sv) || !r.string(t.added) ||
        !r.literal(",\n    \"displayName\" : "sv) || !r.string(t.name))
        return std::nullopt;
    bool hasPath = false;
    if (r.literal(",\n    \"filePath\" : "sv)) {
        if (!r.string(t.path))
            return std::nullopt;
        hasPath = true;
    }
    if (!r.literal(",\n    \"id\" : "sv) || !r.string(t.id))
        return std::nullopt;
    if (r.literal(",\n    \"isStoredCopy\" : true,\n"sv))
        item.isStoredCopy = true;
    else if (!r.literal(",\n    \"isStoredCopy\" : false,\n"sv))
        return std::nullopt;
    if (!r.literal("    \"kind\" : {\n      \""sv))
        return std::nullopt;
    if (r.literal("file\" : {\n        \"bookmark\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        const auto bytes = zand::base64Decode(t.payload);
        if (!bytes)
            return std::nullopt;
        item.kind = ShelfItem::Kind::file(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    } else if (r.literal("link\" : {\n        \"url\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        const QUrl url(QString::fromStdString(t.payload), QUrl::StrictMode);
        if (t.payload.empty() || !url.isValid())
            return std::nullopt;
        item.kind = ShelfItem::Kind::link(url);
    } else if (r.literal("text\" : {\n        \"string\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        item.kind = ShelfItem::Kind::text(fromStd(t.payload));
    } else {
        return std::nullopt;
    }
    if (!r.literal("\n      }\n    }\n  }"sv))
        return std::nullopt;
    const auto id = zand::Uuid::parse(t.id);
    const auto date = zand::Date::fromIso8601(t.added);
    if (!id || !date)
        return std::nullopt;
    item.id = *id;
    item.addedAt = *date;
    item.displayName = fromStd(t.name);
    if (hasPath)
        item.filePath = fromStd(t.path);
    return item;
}

} // namespace

std::optional<QList<ShelfItem>> ShelfItem::listFromPretty(std::string_view file) {
    using namespace std::string_view_literals;
    QList<ShelfItem> items;
    if (file == "[]"sv)
        return items;
    PrettyReader r(file);
    PrettyTexts texts;
    if (!r.literal("[\n"sv))
        return std::nullopt;
    do {
        auto item = prettyEntry(r, texts);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    } while (r.literal(",\n"sv));
    if (!r.literal("\n]"sv) || !r.atEnd())
        return std::nullopt;
    return items;
}

ShelfItem ShelfItem::fromJson(const json::Value& value) {
    if (!value.is_object())
        json::throwTypeMismatch("an object", value);
    const auto [addedAt, displayName, filePath, id, isStoredCopy, kind] =
        members<6>(value, {"addedAt", "displayName", "filePath", "id", "isStoredCopy", "kind"});
    ShelfItem item;
    item.id = required<zand::Uuid>(id, "id");
    item.kind = json::withinKey("kind", [&] {
        if (kind == nullptr)
            json::throwMissingKey("kind");
        if (!kind->is_object())
            json::throwTypeMismatch("an object", *kind);
        return Kind::fromJson(*kind);
    });
    item.displayName = fromStd(requiredText(displayName, "displayName"));
    const std::string& added = requiredText(addedAt, "addedAt");
    const auto date = zand::Date::fromIso8601(added);
    if (!date)
        throw json::DecodeError("The date “" + added + "” is not an ISO-8601 date.");
    item.addedAt = *date;
    if (const std::string* path = optionalText(filePath, "filePath"))
        item.filePath = fromStd(*path);
    item.isStoredCopy = required<bool>(isStoredCopy, "isStoredCopy");
    return item;
}

} // namespace kyrozand
