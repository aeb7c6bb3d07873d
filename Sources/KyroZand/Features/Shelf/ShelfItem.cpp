/*
 * Builds, compares and serialises Tray entries that live in one of two forms: a packed byte block
 * beside a shared folder path, or a full set of parts. The constructor and the setters end in
 * `keep`, which picks the form afresh; the readers hand UTF-8 to `fromUtf8`, which packs directly
 * where it can and otherwise goes through the constructor. Accessors rebuild whatever the packed
 * form leaves out, so callers need not know which form they meet. Writing and reading have two
 * routes each, one through JSON values and one straight on the text in a fixed layout, and the two
 * must agree.
 */
#include "Features/Shelf/ShelfItem.h"

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfPath.h"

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

// U+000A to U+000D takes in line feed, vertical tab, form feed and carriage return. A CR LF pair
// counts as two breaks with an empty line between them, which `displayNameForText` skips.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The separator category goes beyond the ASCII space: a no-break space (U+00A0) and an ideographic
// space (U+3000) are trimmed too. Tab is a control character, not in that category, so it is named
// separately.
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
    // The pointers lead into `object` and are good only while it lives unchanged. The caller must
    // have checked that it is an object. Keys not asked for are passed over, and a member whose
    // value is JSON null is still found, with a non-null pointer.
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
    // The returned reference points into the JSON value, so it must not outlive it.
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

// The 64-bit FNV-1a hash of the text's UTF-8 bytes; overflow wraps modulo 2^64, as unsigned
// arithmetic does. Text identity keys are made from it, so another seed, multiplier or encoding
// would change the key of each text. An empty text gives the starting value.
std::uint64_t ShelfItem::stableHash(const QString& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        // `char` may be signed: without the cast a byte of 0x80 or more would be sign-extended and
        // flip the upper 56 bits as well, making the hash depend on the platform.
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QString ShelfItem::displayNameForText(const QString& forText) {
    QString line;
    qsizetype start = 0;
    // The index runs one past the last character so that the end of the text closes a line as a
    // break does. With "\n\nabc" the breaks at 0 and 1 move `start` to 2, and the end at 5 yields
    // "abc".
    for (qsizetype i = 0; i <= forText.size(); ++i) {
        if (i == forText.size() || isLineBreak(forText.at(i))) {
            if (i > start) {
                line = forText.mid(start, i - start);
                break;
            }
            start = i + 1;
        }
    }
    // Trimming comes after the line is chosen, so a line of blanks is a chosen line: it ends the
    // search, trims to nothing and gives the fallback name, whatever follows it. The `first <
    // last` tests keep the two ends from crossing on such a line.
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && isHorizontalSpace(line.at(first)))
        ++first;
    while (last > first && isHorizontalSpace(line.at(last - 1)))
        --last;
    line = line.mid(first, last - first);
    if (line.isEmpty())
        return QStringLiteral("Text snippet");
    // Characters are counted on the UTF-8 form by the text helpers, not as UTF-16 units, so the
    // cut is not made by `QString` index. A line of exactly 40 characters comes back whole; one of
    // 41 keeps 40 and gains the ellipsis.
    const std::string utf8 = line.toStdString();
    if (zand::text::hasAtMostCharacters(utf8, 40))
        return line;
    return fromStd(zand::text::prefixCharacters(utf8, 40)) + QChar(0x2026);
}

namespace {
// Every reference begins with these three bytes; the compact form keeps what follows.
constexpr QByteArrayView kReferenceMark("KZB");
} // namespace

ShelfItem::ShelfItem(zand::Uuid id, Kind kind, QString displayName, zand::Date addedAt,
                     std::optional<QString> filePath, bool isStoredCopy)
    : id(id), addedAt(addedAt), isStoredCopy(isStoredCopy) {
    keep(Parts{std::move(kind), std::move(displayName), std::move(filePath)});
}

// Gives back a cached block when one of the last four made on this thread has the same path. A
// folder that has dropped out of the cache gets a second block, so different pointers do not mean
// different folders, and comparisons must fall back to the path's bytes.
QExplicitlySharedDataPointer<ShelfItem::Shared> ShelfItem::folderShared(QByteArrayView folder) {
    // Entries are made a folder at a time (a load in file order, a drop of many files):
    // the last few folders are enough to share nearly every path.
    thread_local std::array<QExplicitlySharedDataPointer<Shared>, 4> recent;
    thread_local std::size_t next = 0;
    for (const auto& known : recent) {
        if (known && known->folder == folder)
            return known;
    }
    QExplicitlySharedDataPointer<Shared> made(new Shared);
    made->folder = folder.toByteArray();
    // The slots are overwritten in turn: after folders A, B, C and D, a fifth one takes A's place.
    // Entries that point to A's block keep it alive through their own references.
    recent[next++ % recent.size()] = made;
    return made;
}

// Packs a file whose fit the caller has already checked. For "/home/a/b.txt" the slash is at 7, so
// the shared folder is "/home/a" and the block holds the reference's bytes from 3 up to `header`,
// then "b.txt", then a zero byte. The views must not point into `packed_`, which is cleared before
// they are copied.
void ShelfItem::keepCompact(QByteArrayView bookmark, qsizetype header, QByteArrayView path, qsizetype slash,
                            std::optional<QByteArrayView> shown) {
    const QByteArrayView name = path.sliced(slash + 1);
    const QByteArrayView tail = bookmark.sliced(kReferenceMark.size(), header - kReferenceMark.size());
    packed_ = QByteArray();
    packed_.reserve(tail.size() + name.size() + 1 + (shown ? shown->size() : 0));
    // The zero byte is written even when no shown name follows, because `compactName` finds the
    // end of the file's name by it. That is why a path holding a zero byte is never packed.
    packed_.append(tail).append(name).append('\0');
    if (shown)
        packed_.append(*shown);
    shared_ = folderShared(path.first(slash));
    which_ = Kind::Case::file;
    compact_ = true;
    // The flag, not the length of what follows the zero byte, says that a name of its own is kept.
    // An empty shown name is thus told apart from one that equals the file's name.
    ownDisplayName_ = shown.has_value();
}

// Chooses the form from the parts alone and resets the old state first, so nothing of an earlier
// form lingers. `parts` is taken by value because the old storage is dropped here while the new
// one is still being built.
void ShelfItem::keep(Parts parts) {
    which_ = parts.kind.which;
    compact_ = false;
    ownDisplayName_ = false;
    packed_ = QByteArray();
    shared_.reset();
    const QByteArray& bookmark = parts.kind.bookmark;
    // A header size of 0 stands for a reference that cannot be packed. Entries that are not files,
    // or have no path, take the same way out to the full form below.
    const qsizetype header = parts.kind.isFile() && parts.filePath ? ShelfBookmark::headerSize(bookmark) : 0;
    if (header > 0) {
        const QString& path = *parts.filePath;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // Only a plain path (its bytes its UTF-8) that the reference names byte for byte,
        // and texts that come back the same from UTF-8 (no lone surrogate), are kept
        // compactly.
        if (slash >= 0 && path.isValidUtf16() && parts.displayName.isValidUtf16() && !path.contains(QChar(0)) &&
            ShelfPath::isPlain(path)) {
            const QByteArray utf8 = path.toUtf8();
            // The packed form stores the path once and `bookmark()` rebuilds the reference from
            // it, so a single differing byte here would be lost. Such an entry must keep its parts
            // in full.
            if (QByteArrayView(bookmark).sliced(header) == QByteArrayView(utf8)) {
                const bool own = QStringView(path).sliced(slash + 1) != parts.displayName;
                const QByteArray shown = own ? parts.displayName.toUtf8() : QByteArray();
                // The slash is looked up again because `slash` counts UTF-16 units while the
                // packed form cuts bytes. In "/é/b" the last slash is at 2 in the `QString` but at
                // 3 in UTF-8.
                keepCompact(bookmark, header, utf8, utf8.lastIndexOf('/'),
                            own ? std::optional<QByteArrayView>(shown) : std::nullopt);
                return;
            }
        }
    }
    // Leaves `shared_` null, as in a default-constructed entry, which saves an allocation. The
    // accessors and `operator==` therefore have to read a null pointer as empty parts.
    if (parts.kind.isText() && parts.kind.string.isEmpty() && parts.displayName.isEmpty() && !parts.filePath)
        return; // an empty entry, as a new one is
    // A new block is made on each call rather than writing into the old one: copies of an entry
    // point to the same block, and `QExplicitlySharedDataPointer` does not detach by itself, so a
    // write in place would change the copies too.
    auto* shared = new Shared;
    shared->parts = std::move(parts);
    shared_.reset(shared);
}

// Makes the same checks as `keep`, on bytes, so that an entry read from the file takes the same
// form as one made by the constructor. `operator==` compares the forms, so a condition changed in
// one of the two places must be changed in the other.
ShelfItem ShelfItem::fromUtf8(zand::Uuid id, Kind kind, std::string_view displayName, zand::Date addedAt,
                              std::optional<std::string_view> filePath, bool isStoredCopy) {
    const qsizetype header = kind.isFile() && filePath ? ShelfBookmark::headerSize(kind.bookmark) : 0;
    if (header > 0) {
        const QByteArrayView path(*filePath);
        const QByteArrayView shown(displayName);
        const qsizetype slash = path.lastIndexOf('/');
        // As `keep` asks of the text: a plain path has none of the characters that stand
        // for bytes that are not UTF-8 (U+EF80 to U+EFFF, EE BE .. and EE BF .. in UTF-8).
        if (slash >= 0 && QByteArrayView(kind.bookmark).sliced(header) == path && !path.contains('\0') &&
            path.isValidUtf8() && shown.isValidUtf8() && !path.contains("\xEE\xBE") && !path.contains("\xEE\xBF")) {
            ShelfItem item;
            item.id = id;
            item.addedAt = addedAt;
            item.isStoredCopy = isStoredCopy;
            const bool own = path.sliced(slash + 1) != shown;
            // Copies the bytes it needs, so the texts behind the views may be reused once this
            // returns, as `prettyEntry` does with its buffers.
            item.keepCompact(kind.bookmark, header, path, slash, own ? std::optional(shown) : std::nullopt);
            return item;
        }
    }
    // Whatever did not pass goes through the constructor, which asks `keep` again and normally
    // ends with the full parts. `kind` is moved from only here, after the views into its bookmark
    // are done with.
    return ShelfItem(id, std::move(kind), QString::fromUtf8(QByteArrayView(displayName)), addedAt,
                     filePath ? std::optional<QString>(QString::fromUtf8(QByteArrayView(*filePath))) : std::nullopt,
                     isStoredCopy);
}

// The length of the reference's fixed part as it lies in `packed_`, without the three mark bytes.
// It is worked out from the version byte, which follows the mark and so comes first in the block.
// Valid for compact entries only, since `front()` needs a byte to read.
qsizetype ShelfItem::compactHeader() const {
    return ShelfBookmark::headerSizeOfVersion(packed_.front()) - kReferenceMark.size();
}

QByteArrayView ShelfItem::compactName() const {
    const qsizetype start = compactHeader();
    // The search for the zero byte starts after the fixed part, because nothing rules out zero
    // bytes inside that part. The view points into `packed_` and ends with its next change.
    return QByteArrayView(packed_).sliced(start, packed_.indexOf('\0', start) - start);
}

QByteArray ShelfItem::compactPath() const {
    const QByteArrayView name = compactName();
    QByteArray path;
    // The 1 is for the slash, which is stored in neither piece. For a file directly under the root
    // the folder is empty, and "" + "/" + "x" gives "/x" again.
    path.reserve(shared_->folder.size() + 1 + name.size());
    path.append(shared_->folder).append('/').append(name);
    return path;
}

// Gathers complete, independent parts, rebuilding the reference and the path of a compact entry.
// The setters start from this copy; an entry without a block yields an empty text.
ShelfItem::Parts ShelfItem::parts() const {
    if (compact_)
        return Parts{Kind::file(bookmark()), displayName(), filePath()};
    if (shared_)
        return shared_->parts;
    return {};
}

ShelfItem::Kind ShelfItem::kind() const {
    if (compact_)
        return Kind::file(bookmark());
    return shared_ ? shared_->parts.kind : Kind{};
}

// Puts the reference together again as mark, fixed part and full path, byte for byte what
// `keepCompact` was given. This allocates on each call for a compact entry.
QByteArray ShelfItem::bookmark() const {
    if (compact_) {
        const QByteArray path = compactPath();
        const qsizetype header = compactHeader();
        QByteArray out;
        out.reserve(kReferenceMark.size() + header + path.size());
        out.append(kReferenceMark).append(QByteArrayView(packed_).first(header)).append(path);
        return out;
    }
    return shared_ && isFile() ? shared_->parts.kind.bookmark : QByteArray();
}

QUrl ShelfItem::url() const {
    return !compact_ && shared_ && isLink() ? shared_->parts.kind.url : QUrl();
}

QString ShelfItem::text() const {
    return !compact_ && shared_ && isText() ? shared_->parts.kind.string : QString();
}

QString ShelfItem::displayName() const {
    if (compact_) {
        if (!ownDisplayName_)
            return QString::fromUtf8(compactName());
        // Steps over the zero byte that closes the file's name; the rest of the block is the shown
        // name, which needs no end mark of its own.
        return QString::fromUtf8(QByteArrayView(packed_).sliced(packed_.indexOf('\0', compactHeader()) + 1));
    }
    return shared_ ? shared_->parts.displayName : QString();
}

std::optional<QString> ShelfItem::filePath() const {
    if (compact_)
        return QString::fromUtf8(compactPath());
    return shared_ ? shared_->parts.filePath : std::nullopt;
}

QByteArray ShelfItem::nativePath() const {
    // No conversion is needed: only plain paths are packed, and their UTF-8 bytes are the file
    // system's own name for them.
    if (compact_)
        return compactPath();
    return hasFilePath() ? ShelfPath::toNative(*shared_->parts.filePath) : QByteArray();
}

bool ShelfItem::hasFilePath() const {
    return compact_ || (shared_ && shared_->parts.filePath.has_value());
}

bool ShelfItem::sharesFolderWith(const ShelfItem& other) const {
    // Compares the pointers, not the paths, so it can be false for two entries of one folder whose
    // blocks were made apart.
    return compact_ && other.compact_ && shared_ == other.shared_;
}

// Like the other setters it takes the parts out, changes one and hands them back to `keep`, since
// any change may alter the form. Giving a compact file another kind, for instance, moves it to
// full parts.
void ShelfItem::setKind(Kind kind) {
    Parts p = parts();
    p.kind = std::move(kind);
    keep(std::move(p));
}

void ShelfItem::setDisplayName(QString displayName) {
    Parts p = parts();
    p.displayName = std::move(displayName);
    keep(std::move(p));
}

// Changing the path alone leaves a reference that names the old place, so a compact entry falls
// back to full parts until the two agree again. `setFile` replaces both before `keep` looks at
// them and avoids that step.
void ShelfItem::setFilePath(std::optional<QString> filePath) {
    Parts p = parts();
    p.filePath = std::move(filePath);
    keep(std::move(p));
}

// Turns the entry into a file whatever it was before; the shown name, id and date stay as they
// are.
void ShelfItem::setFile(QByteArray bookmark, std::optional<QString> filePath) {
    Parts p = parts();
    p.kind = Kind::file(std::move(bookmark));
    p.filePath = std::move(filePath);
    keep(std::move(p));
}

QString ShelfItem::identityKey() const {
    switch (which_) {
    case Kind::Case::file:
        // Without a path the id stands in, so two such files are the same entry only when their
        // ids are equal.
        return QStringLiteral("file:") + (hasFilePath() ? *filePath() : fromStd(id.text()));
    case Kind::Case::link:
        return QStringLiteral("link:") + url().toString(QUrl::FullyEncoded);
    case Kind::Case::text:
        return QStringLiteral("text:") + QString::number(stableHash(text()), 16);
    }
    return {};
}

// Must give the answer that comparing two `identityKey()` results would give; a change to one
// needs the same change in the other. The shown name and the date play no part, and the id counts
// only for files without a path.
bool ShelfItem::isSameEntry(const ShelfItem& other) const {
    if (which_ != other.which_)
        return false;
    switch (which_) {
    case Kind::Case::file:
        // A path is absolute, so it never reads like an id.
        if (hasFilePath() != other.hasFilePath())
            return false;
        if (!hasFilePath())
            return id == other.id;
        // The name is compared first and needs no allocation; the folder's bytes are read only
        // when the two entries do not share a block. When one entry is compact and the other is
        // not, the full paths below decide.
        if (compact_ && other.compact_)
            return compactName() == other.compactName() &&
                   (shared_ == other.shared_ || shared_->folder == other.shared_->folder);
        return *filePath() == *other.filePath();
    case Kind::Case::link:
        return url().toString(QUrl::FullyEncoded) == other.url().toString(QUrl::FullyEncoded);
    case Kind::Case::text: {
        // Texts that differ but hash alike count as the same entry, as their keys do.
        const QString mine = text();
        const QString theirs = other.text();
        // Equal texts settle it without hashing; both hashes are computed only when the texts
        // differ.
        return mine == theirs || stableHash(mine) == stableHash(theirs);
    }
    }
    return false;
}

bool operator==(const ShelfItem& a, const ShelfItem& b) {
    if (a.id != b.id || a.addedAt != b.addedAt || a.isStoredCopy != b.isStoredCopy || a.which_ != b.which_)
        return false;
    // The form follows from the parts alone, so equal parts are kept alike.
    if (a.compact_ != b.compact_ || a.ownDisplayName_ != b.ownDisplayName_)
        return false;
    // The block carries the fixed part, the file's name and any shown name, so equal blocks with
    // equal folders mean equal references, paths and names.
    if (a.compact_)
        return a.packed_ == b.packed_ && (a.shared_ == b.shared_ || a.shared_->folder == b.shared_->folder);
    // Stands in for the missing block of an empty text entry, so the comparison needs no separate
    // case for a null pointer on either side.
    static const ShelfItem::Parts empty;
    const ShelfItem::Parts& x = a.shared_ ? a.shared_->parts : empty;
    const ShelfItem::Parts& y = b.shared_ ? b.shared_->parts : empty;
    return x.kind == y.kind && x.displayName == y.displayName && x.filePath == y.filePath;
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

// Writes an object with a single member whose key tells the case and whose value holds the
// payload, such as {"text": {"string": "abc"}}. `appendPretty` writes the same keys by hand and
// has to follow any change here.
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
    // Counts the known keys that are present, even with a null value: {"file": null, "link": {}}
    // has two and is refused. Other keys are not counted, and an object with none of the three is
    // refused as well.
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
            // Strict parsing makes a malformed URL invalid instead of having Qt repair it.
            // `prettyEntry` parses with the same mode, so both readers accept the same links.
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
    out["displayName"] = displayName().toStdString();
    // An absent path is left out rather than written as null; on reading, `optionalText` treats
    // both as no path.
    if (const auto path = filePath())
        out["filePath"] = path->toStdString();
    out["id"] = id.text();
    out["isStoredCopy"] = isStoredCopy;
    out["kind"] = kind().toJson();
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
void appendBase64(std::string& out, std::string_view bytes) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    const std::size_t start = out.size();
    // Room for the worst case: 4 letters for each started group of 3 bytes, each letter doubled if
    // it is an escaped slash, plus two quotes. For 5 bytes that is 2 * 8 + 2 = 18. The final
    // `resize` cuts off what was not used. `bytes` must not view `out`, whose buffer may move
    // here.
    out.resize(start + (size + 2) / 3 * 8 + 2);
    char* o = out.data() + start;
    const auto put = [&o](unsigned index) {
        // The mask keeps the low 6 bits, so callers can pass the shifted group without clearing
        // the bits above.
        const char c = letters[index & 63];
        if (c == '/')
            *o++ = '\\';
        *o++ = c;
    };
    *o++ = '"';
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indices. "KZB" is 0x4B5A42, giving 18, 53,
        // 41 and 2, or "S1pC".
        const std::uint32_t n = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        put(n >> 18);
        put(n >> 12);
        put(n >> 6);
        put(n);
    }
    // One byte left over gives two letters and two equals signs: "K" becomes "Sw==". Two bytes
    // give three letters and one sign: "KZ" becomes "S1o=". With nothing left over neither branch
    // runs, and empty input leaves just the quotes.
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

// Appends one entry without a separator after it. The literals, down to spaces and key order, are
// what `prettyEntry` matches, so a change on one side makes the fast reader turn the file down.
void ShelfItem::appendPretty(std::string& out) const {
    using namespace std::string_view_literals;
    // The date and the id are made of digits, letters, '-' and ':': nothing to escape.
    out += "  {\n    \"addedAt\" : \""sv;
    out += addedAt.iso8601();
    out += "\",\n    \"displayName\" : "sv;
    // A compact entry's texts are UTF-8 already: written as they are, the same bytes.
    thread_local std::string path;
    // `path` is filled in this branch only and used again for the reference further down, which
    // tests `compact_` as well. Being thread-local, it keeps its buffer from entry to entry but
    // also its old contents, so it must be assigned before use.
    if (compact_) {
        const QByteArrayView name = compactName();
        path.assign(shared_->folder.constData(), std::size_t(shared_->folder.size()));
        path += '/';
        path.append(name.data(), std::size_t(name.size()));
        const QByteArrayView shown =
            ownDisplayName_ ? QByteArrayView(packed_).sliced(compactHeader() + name.size() + 1) : name;
        appendString(out, std::string_view(shown.data(), std::size_t(shown.size())));
        out += ",\n    \"filePath\" : "sv;
        appendString(out, std::string_view(path));
    } else {
        appendString(out, displayName());
        if (const auto filePath = this->filePath()) {
            out += ",\n    \"filePath\" : "sv;
            appendString(out, *filePath);
        }
    }
    out += ",\n    \"id\" : \""sv;
    out += id.text();
    out += isStoredCopy ? "\",\n    \"isStoredCopy\" : true,\n    \"kind\" : {\n"sv
                        : "\",\n    \"isStoredCopy\" : false,\n    \"kind\" : {\n"sv;
    switch (which_) {
    case Kind::Case::file:
        out += "      \"file\" : {\n        \"bookmark\" : "sv;
        if (compact_) {
            // The same bytes as `bookmark()` returns, built in a reused buffer to spare an
            // allocation per entry.
            thread_local std::string reference;
            reference.assign(kReferenceMark.data(), std::size_t(kReferenceMark.size()));
            reference.append(packed_.constData(), std::size_t(compactHeader()));
            reference += path;
            appendBase64(out, reference);
        } else {
            const QByteArray reference = bookmark();
            appendBase64(out, std::string_view(reference.constData(), std::size_t(reference.size())));
        }
        break;
    case Kind::Case::link:
        out += "      \"link\" : {\n        \"url\" : "sv;
        appendString(out, url().toString(QUrl::FullyEncoded).toStdString());
        break;
    case Kind::Case::text:
        out += "      \"text\" : {\n        \"string\" : "sv;
        appendString(out, text());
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

    // Moves on only after a full match; on a mismatch the position stays, so callers can try one
    // literal after another to find an optional member or the kind. The length test comes first so
    // that `memcmp` never reads past the end.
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

// Follows the member order of `appendPretty` and gives up at the first difference. The texts land
// in buffers shared by all entries of the list, so they hold this entry's values only until the
// next call.
std::optional<ShelfItem> prettyEntry(PrettyReader& r, PrettyTexts& t) {
    using namespace std::string_view_literals;
    ShelfItem::Kind kind;
    bool isStoredCopy = false;
    if (!r.literal("  {\n    \"addedAt\" : "sv) || !r.string(t.added) ||
        !r.literal(",\n    \"displayName\" : "sv) || !r.string(t.name))
        return std::nullopt;
    // `t.path` may still hold the path of an earlier entry, so this flag, not the buffer, tells
    // whether the present one has a path.
    bool hasPath = false;
    if (r.literal(",\n    \"filePath\" : "sv)) {
        if (!r.string(t.path))
            return std::nullopt;
        hasPath = true;
    }
    if (!r.literal(",\n    \"id\" : "sv) || !r.string(t.id))
        return std::nullopt;
    if (r.literal(",\n    \"isStoredCopy\" : true,\n"sv))
        isStoredCopy = true;
    else if (!r.literal(",\n    \"isStoredCopy\" : false,\n"sv))
        return std::nullopt;
    // The literal ends with the opening quote of the kind's key, which is why the three literals
    // tried next begin with the bare word.
    if (!r.literal("    \"kind\" : {\n      \""sv))
        return std::nullopt;
    if (r.literal("file\" : {\n        \"bookmark\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        const auto bytes = zand::base64Decode(t.payload);
        if (!bytes)
            return std::nullopt;
        kind = ShelfItem::Kind::file(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    } else if (r.literal("link\" : {\n        \"url\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        const QUrl url(QString::fromStdString(t.payload), QUrl::StrictMode);
        if (t.payload.empty() || !url.isValid())
            return std::nullopt;
        kind = ShelfItem::Kind::link(url);
    } else if (r.literal("text\" : {\n        \"string\" : "sv)) {
        if (!r.string(t.payload))
            return std::nullopt;
        kind = ShelfItem::Kind::text(fromStd(t.payload));
    } else {
        return std::nullopt;
    }
    if (!r.literal("\n      }\n    }\n  }"sv))
        return std::nullopt;
    // The id and the date are checked once the whole layout has matched; one that does not parse
    // rejects the entry like any wrong token.
    const auto id = zand::Uuid::parse(t.id);
    const auto date = zand::Date::fromIso8601(t.added);
    if (!id || !date)
        return std::nullopt;
    return ShelfItem::fromUtf8(*id, std::move(kind), t.name, *date,
                               hasPath ? std::optional<std::string_view>(t.path) : std::nullopt, isStoredCopy);
}

} // namespace

std::optional<QList<ShelfItem>> ShelfItem::listFromPretty(std::string_view file) {
    using namespace std::string_view_literals;
    QList<ShelfItem> items;
    // An empty list has its own spelling, as the layout below needs at least one entry between its
    // brackets. An empty result means a file without entries, while no result means that the file
    // could not be read this way.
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
        // A separator commits to another entry: after a trailing comma `prettyEntry` finds none,
        // and the whole list is dropped rather than returned in part.
        items.append(std::move(*item));
    } while (r.literal(",\n"sv));
    // Nothing may follow the closing bracket; even one more newline makes the result none.
    if (!r.literal("\n]"sv) || !r.atEnd())
        return std::nullopt;
    return items;
}

ShelfItem ShelfItem::fromJson(const json::Value& value) {
    if (!value.is_object())
        json::throwTypeMismatch("an object", value);
    // The bindings take their values by position, so their order must stay that of the names in
    // the array.
    const auto [addedAt, displayName, filePath, id, isStoredCopy, kind] =
        members<6>(value, {"addedAt", "displayName", "filePath", "id", "isStoredCopy", "kind"});
    // The order of the checks decides which error is reported when several members are wrong: the
    // id first, then the kind, the name, the date, the path and the stored flag.
    const auto itemId = required<zand::Uuid>(id, "id");
    Kind itemKind = json::withinKey("kind", [&] {
        if (kind == nullptr)
            json::throwMissingKey("kind");
        if (!kind->is_object())
            json::throwTypeMismatch("an object", *kind);
        return Kind::fromJson(*kind);
    });
    const std::string& name = requiredText(displayName, "displayName");
    const std::string& added = requiredText(addedAt, "addedAt");
    const auto date = zand::Date::fromIso8601(added);
    if (!date)
        throw json::DecodeError("The date “" + added + "” is not an ISO-8601 date.");
    std::optional<std::string_view> path;
    // The view points into `value`, which outlives the call to `fromUtf8`, so no copy of the path
    // is needed.
    if (const std::string* text = optionalText(filePath, "filePath"))
        path = *text;
    const bool stored = required<bool>(isStoredCopy, "isStoredCopy");
    return fromUtf8(itemId, std::move(itemKind), name, *date, path, stored);
}

} // namespace kyrozand
