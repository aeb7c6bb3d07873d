#include "Features/Shelf/ShelfItem.h"

#include "zand/Text.h"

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
    const json::ObjectReader reader(value);
    const int cases = int(reader.find("file") != nullptr) + int(reader.find("link") != nullptr) +
                      int(reader.find("text") != nullptr);
    if (cases != 1)
        throw json::DecodeError("Invalid number of keys found, expected one.");
    if (const json::Value* file = reader.find("file")) {
        return json::withinKey("file", [&] {
            const auto text = json::ObjectReader(*file).required<std::string>("bookmark");
            const auto bytes = zand::base64Decode(text);
            if (!bytes)
                throw json::DecodeError("The bookmark is not valid Base64.");
            return Kind::file(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
        });
    }
    if (const json::Value* link = reader.find("link")) {
        return json::withinKey("link", [&] {
            const auto text = json::ObjectReader(*link).required<std::string>("url");
            const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
            if (text.empty() || !url.isValid())
                throw json::DecodeError("The URL “" + text + "” is not valid.");
            return Kind::link(url);
        });
    }
    return json::withinKey("text", [&] {
        return Kind::text(fromStd(json::ObjectReader(*reader.find("text")).required<std::string>("string")));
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

// The pretty writer's string form (controls, the quote, the backslash and the slash
// escaped; everything else raw), written straight into the file's buffer.
void appendString(std::string& out, const std::string& text) {
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
        }
    }
    out.append(text, run, text.size() - run);
    out.push_back('"');
}

void appendMember(std::string& out, int level, const char* key, const std::string& text) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
    out.push_back('"');
    out += key;
    out += "\" : ";
    appendString(out, text);
}

} // namespace

void ShelfItem::appendPretty(std::string& out) const {
    out += "  {\n";
    appendMember(out, 2, "addedAt", addedAt.iso8601());
    out += ",\n";
    appendMember(out, 2, "displayName", displayName.toStdString());
    out += ",\n";
    if (filePath) {
        appendMember(out, 2, "filePath", filePath->toStdString());
        out += ",\n";
    }
    appendMember(out, 2, "id", id.text());
    out += isStoredCopy ? ",\n    \"isStoredCopy\" : true,\n" : ",\n    \"isStoredCopy\" : false,\n";
    out += "    \"kind\" : {\n";
    switch (kind.which) {
    case Kind::Case::file:
        out += "      \"file\" : {\n";
        appendMember(out, 4, "bookmark",
                     zand::base64Encode(std::string_view(kind.bookmark.constData(), kind.bookmark.size())));
        break;
    case Kind::Case::link:
        out += "      \"link\" : {\n";
        appendMember(out, 4, "url", kind.url.toString(QUrl::FullyEncoded).toStdString());
        break;
    case Kind::Case::text:
        out += "      \"text\" : {\n";
        appendMember(out, 4, "string", kind.string.toStdString());
        break;
    }
    out += "\n      }\n    }\n  }";
}

ShelfItem ShelfItem::fromJson(const json::Value& value) {
    if (!value.is_object())
        json::throwTypeMismatch("an object", value);
    const json::ObjectReader reader(value);
    ShelfItem item;
    item.id = reader.required<zand::Uuid>("id");
    item.kind = json::withinKey("kind", [&] {
        const json::Value* kind = reader.find("kind");
        if (kind == nullptr)
            json::throwMissingKey("kind");
        if (!kind->is_object())
            json::throwTypeMismatch("an object", *kind);
        return Kind::fromJson(*kind);
    });
    item.displayName = fromStd(reader.required<std::string>("displayName"));
    const auto added = reader.required<std::string>("addedAt");
    const auto date = zand::Date::fromIso8601(added);
    if (!date)
        throw json::DecodeError("The date “" + added + "” is not an ISO-8601 date.");
    item.addedAt = *date;
    if (auto path = reader.optional<std::string>("filePath"))
        item.filePath = fromStd(*path);
    item.isStoredCopy = reader.required<bool>("isStoredCopy");
    return item;
}

} // namespace kyrozand
