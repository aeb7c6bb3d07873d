/*
 * Turns file system paths from bytes into text and back without losing a byte, and builds names to
 * show and file URLs on that pair. fromNative decodes strictly and keeps what it cannot take as
 * one escape character per byte; toNative undoes this, so both must agree on the escape range.
 * displayName and toUrl ask isPlain first and treat a path specially only when it holds an escape.
 * No state is kept between calls.
 */
#include "Features/Shelf/ShelfPath.h"

#include <algorithm>

namespace kyrozand::ShelfPath {

namespace {

// An escape is this base plus the byte: FF becomes U+EFFF, and subtracting the base gives FF
// again.
constexpr char32_t kEscapeBase = 0xEF00;
constexpr char32_t kFirstEscape = 0xEF80;
constexpr char32_t kLastEscape = 0xEFFF;

bool isEscape(char32_t c) {
    return c >= kFirstEscape && c <= kLastEscape;
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at `at` and its length; length 0
// when the bytes there are not one.
std::pair<char32_t, int> decodeOne(const unsigned char* at, qsizetype left) {
    const unsigned char b = at[0];
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80)
        return {b, 1};
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (left < length)
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(at[i]))
            return {0, 0};
        c = (c << 6) | (at[i] & 0x3F);
    }
    // Overlong forms and surrogates must fail here, or toNative would write other bytes than were
    // read: E0 80 80 gives 0, below 0x800, and ED A0 80 gives 0xD800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString fromNative(const QByteArray& native) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(native.constData());
    const qsizetype size = native.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size;) {
        const auto [c, length] = decodeOne(bytes + i, size - i);
        // The bytes EE BE 80 decode to U+EF80, itself an escape, so they are kept as U+EFEE,
        // U+EFBE, U+EF80. ASCII always decodes, so a byte escaped here is at least 0x80 and lands
        // in the escape range.
        if (length == 0 || isEscape(c)) {
            out.append(QChar(char16_t(kEscapeBase + bytes[i])));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar::highSurrogate(c));
            out.append(QChar::lowSurrogate(c));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += length;
    }
    return out;
}

QByteArray toNative(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        char32_t c = path.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(path.at(i), path.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // a lone half cannot come from a name; written as Qt writes it
        }
        if (isEscape(c))
            out.append(char(c - kEscapeBase));
        else
            appendUtf8(out, c);
    }
    return out;
}

bool isPlain(const QString& path) {
    // Single UTF-16 units are enough: the escapes lie below U+10000 and outside the surrogates.
    return std::none_of(path.begin(), path.end(), [](QChar c) { return isEscape(c.unicode()); });
}

QString displayName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    return isPlain(name) ? name : QString::fromUtf8(toNative(name));
}

QUrl toUrl(const QString& path) {
    if (isPlain(path))
        return QUrl::fromLocalFile(path);
    // Percent-encoded byte for byte: a URL carries any bytes, and every reader of
    // "text/uri-list" takes them back as they are.
    return QUrl::fromEncoded("file://" + toNative(path).toPercentEncoding("/"), QUrl::StrictMode);
}

std::optional<QString> fromUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // A host other than this machine's has no path here.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The path is taken still encoded, so that percent sequences are decoded once, to raw bytes,
    // and %FF reaches fromNative as the byte FF.
    const QByteArray native = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A NUL would end the path early in system calls, which take C strings.
    if (native.isEmpty() || native.contains('\0'))
        return std::nullopt;
    return fromNative(native);
}

} // namespace kyrozand::ShelfPath
