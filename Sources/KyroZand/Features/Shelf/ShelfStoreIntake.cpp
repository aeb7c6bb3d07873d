// Intake of the Tray: drops and pastes become entries.

#include "Features/Shelf/ShelfStore.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <algorithm>
#include <memory>

#include "Features/Shelf/ShelfPath.h"
#include "Support/ClipboardRead.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

const QString kUtf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString kPlainText = QStringLiteral("text/plain");
const QString kUriList = QStringLiteral("text/uri-list");
const QString kSuggestedName = QStringLiteral("application/x-kde-suggestedfilename");
const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

// A pasted picture larger than this is not decoded.
constexpr int kImageAllocationLimitMiB = 256;

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

std::optional<QString> utf8(const QByteArray& bytes) {
    if (!zand::text::isValidUtf8(std::string_view(bytes.constData(), bytes.size())))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<QString> loadString(const ShelfDropProvider& provider) {
    for (const QString& type : {kUtf8Text, kPlainText}) {
        if (!provider.types.contains(type))
            continue;
        const auto text = utf8(provider.data.value(type));
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

// Whether a line of a list of URLs names a file on this computer.
bool namesAFile(QByteArrayView line) {
    return ShelfStore::FileList::hasFileScheme(line) && QUrl::fromEncoded(line.toByteArray()).isLocalFile();
}

// Whether a list names a file on this computer, found at the first line that does.
bool namesAFile(ShelfStore::FileList list) {
    while (const auto line = list.take())
        if (namesAFile(*line))
            return true;
    return false;
}

// The files a pasted list names: "text/uri-list", else the file managers' list ("copy"
// or "cut", then one URL per line); none when no line of either names a file here.
// Only whether one does is found now: the lines are decoded as the intake reaches
// them, so a list of thousands holds the program no longer than a slice.
std::optional<ShelfStore::FileList> fileList(const QByteArray& uriList, const QByteArray& copiedFiles) {
    for (ShelfStore::FileList list :
         {ShelfStore::FileList{uriList, 0, 0}, ShelfStore::FileList{copiedFiles, 0, 1}})
        if (namesAFile(list))
            return list;
    return std::nullopt;
}

// The first URL of "text/uri-list", decoded alone.
std::optional<QUrl> firstUrl(const QByteArray& uriList) {
    ShelfStore::FileList list{uriList, 0, 0};
    const auto line = list.take();
    if (!line)
        return std::nullopt;
    return QUrl::fromEncoded(line->toByteArray());
}

std::optional<QByteArray> pngOfImage(const QMimeData& data) {
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QByteArray bytes = data.data(format);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(kImageAllocationLimitMiB);
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (image.save(&out, "PNG") && !png.isEmpty())
            return png;
    }
    // A picture this program put on the clipboard itself is already decoded.
    if (data.hasImage() && !data.hasFormat(QStringLiteral("image/png"))) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&out, "PNG") && !png.isEmpty())
            return png;
    }
    return std::nullopt;
}

// The text formats of the X clipboard, the most exact first.
const QStringList kClipboardTexts = {kUtf8Text, QStringLiteral("UTF8_STRING"), kPlainText,
                                     QStringLiteral("STRING"), QStringLiteral("TEXT")};

// The clipboard's formats but the lists of URLs and the texts, as `paste` reads them:
// those stay bytes (Qt's data would decode every URL of a list at once, and a long
// text is decoded aside). Refused formats are left out.
std::unique_ptr<QMimeData> clipboardData(const QHash<QString, QByteArray>& read) {
    auto data = std::make_unique<QMimeData>();
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        if (it.value().isNull() || it.key() == kUriList || it.key() == kGnomeCopiedFiles ||
            kClipboardTexts.contains(it.key()))
            continue;
        data->setData(it.key(), it.value());
    }
    return data;
}

// The formats `paste` would look at, one at a time and only as long as what was read
// does not settle the paste: files, then a picture, then a link, then a text.
std::optional<QString> nextClipboardFormat(const QStringList& offered,
                                           const QHash<QString, QByteArray>& read) {
    const auto unread = [&](const QString& format) {
        return offered.contains(format) && !read.contains(format);
    };
    for (const QString& format : {kUriList, kGnomeCopiedFiles})
        if (unread(format))
            return format;
    if (fileList(read.value(kUriList), read.value(kGnomeCopiedFiles)))
        return std::nullopt;
    QString image;
    for (const QString& format : offered)
        if (format.startsWith(QLatin1String("image/")) &&
            (image.isEmpty() || format == QLatin1String("image/png")))
            image = format;
    if (!image.isEmpty()) {
        if (unread(image))
            return image;
        QByteArray bytes = read.value(image);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (!bytes.isEmpty() && QImageReader(&buffer).canRead())
            return std::nullopt;
    }
    if (firstUrl(read.value(kUriList)))
        return std::nullopt;
    return ClipboardRead::firstUnreadText(kClipboardTexts, offered, read);
}

} // namespace

QList<ShelfDropProvider> ShelfStore::providers(const QMimeData& data) {
    QList<ShelfDropProvider> out;
    if (data.hasFormat(kUriList)) {
        for (const QUrl& url : data.urls()) {
            ShelfDropProvider provider;
            provider.url = url;
            provider.types = {kUriList};
            out.append(std::move(provider));
        }
        if (!out.isEmpty())
            return out;
    }
    ShelfDropProvider provider;
    provider.types = data.formats();
    for (const QString& type : {kUtf8Text, kPlainText}) {
        if (provider.types.contains(type))
            provider.data.insert(type, data.data(type));
    }
    if (!provider.types.isEmpty() && !provider.data.contains(provider.types.first()))
        provider.data.insert(provider.types.first(), data.data(provider.types.first()));
    if (data.hasFormat(kSuggestedName))
        provider.suggestedName = QString::fromUtf8(data.data(kSuggestedName)).trimmed();
    out.append(std::move(provider));
    return out;
}

void ShelfStore::ingest(const QList<ShelfDropProvider>& providers) {
    // The files and links of one drop are one change, added together in its order.
    QList<Incoming> incoming;
    for (const ShelfDropProvider& provider : providers) {
        if (provider.url) {
            if (provider.url->isLocalFile()) {
                // A file that is gone ends here.
                if (const auto path = ShelfPath::fromUrl(*provider.url))
                    incoming.append(*path);
            } else if (provider.url->isValid() && !provider.url->isEmpty()) {
                incoming.append(linkItem(*provider.url));
            }
            continue;
        }
        if (const auto text = loadString(provider)) {
            addTextOrLink(*text);
            continue;
        }
        if (provider.types.isEmpty())
            continue;
        const QString& type = provider.types.first();
        const QByteArray bytes = provider.data.value(type);
        if (bytes.isEmpty())
            continue;
        addData(bytes, type,
                provider.suggestedName.isEmpty() ? std::nullopt
                                                 : std::optional<QString>(provider.suggestedName));
    }
    if (!incoming.isEmpty())
        takeIn(std::move(incoming));
}

std::variant<std::monostate, QUrl, QString> ShelfStore::textOrLink(const QString& text) {
    // Qt's white space is Unicode's (White_Space), the set the Tray trims by.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::monostate();
    if (std::any_of(trimmed.begin(), trimmed.end(), isLineBreak) || trimmed.contains(QLatin1Char(' ')))
        return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url;
    return trimmed;
}

void ShelfStore::addTextOrLink(const QString& text) {
    const auto made = textOrLink(text);
    if (const auto* url = std::get_if<QUrl>(&made))
        addLink(*url);
    else if (const auto* trimmed = std::get_if<QString>(&made))
        addTrimmedText(*trimmed);
}

void ShelfStore::pasteFromClipboard() {
    if (clipboardRead_ != nullptr)
        return;
    setProblem({});
    // What this program copied itself, Qt hands over without asking anyone; off X its
    // clipboard is the only one there is.
    if (QGuiApplication::clipboard()->ownsClipboard() || !ClipboardRead::available()) {
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
            paste(*data);
        return;
    }
    const auto finished = [this](const ClipboardRead::Result& result) {
        clipboardRead_->deleteLater();
        clipboardRead_ = nullptr;
        if (result.tooSlow) {
            qWarning().noquote() << QStringLiteral(
                                        "KyroZand shelf: the clipboard's owner was still sending after %1 ms")
                                        .arg(ClipboardRead::kWholeDeadline.count());
            setProblem(
                QStringLiteral("The clipboard was still sending after 30 seconds. Nothing was pasted."));
            return;
        }
        if (!result.answered) {
            qWarning().noquote() << QStringLiteral(
                                        "KyroZand shelf: the clipboard's owner did not answer within %1 ms")
                                        .arg(ClipboardRead::kDeadline.count());
            setProblem(QStringLiteral("The clipboard did not answer. Nothing was pasted."));
            return;
        }
        if (!result.tooLarge.isEmpty()) {
            const QString format = *result.tooLarge.cbegin();
            qWarning().noquote()
                << QStringLiteral("KyroZand shelf: not pasted: the clipboard's %1 is too large").arg(format);
            setProblem(kClipboardTexts.contains(format)
                           ? QStringLiteral("The text on the clipboard does not fit in the Tray (it keeps at "
                                            "most 16 MiB). Nothing was pasted.")
                           : QStringLiteral("What is on the clipboard is too large to paste. Nothing was "
                                            "pasted."));
            return;
        }
        pasteRead(result.data);
    };
    // A text goes into the Tray's file whole: one larger than the room left there is
    // given up on as soon as that shows, not read to its end.
    const auto limit = [this](const QString& format) {
        return kClipboardTexts.contains(format) ? room() : ClipboardRead::kSizeLimit;
    };
    clipboardRead_ = new ClipboardRead(nextClipboardFormat, finished, limit, ClipboardRead::kDeadline, this);
}

void ShelfStore::setProblem(const QString& problem) {
    if (problem_ == problem)
        return;
    problem_ = problem;
    Q_EMIT problemChanged();
}

void ShelfStore::paste(const QMimeData& data) {
    // Qt's data holds the URLs of "text/uri-list" decoded already.
    const QList<QUrl> urls = data.urls();
    QList<Incoming> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url);
    if (files.isEmpty())
        if (auto list = fileList({}, data.data(kGnomeCopiedFiles)))
            files.append(std::move(*list));
    if (!pasteBeforeText(std::move(files), urls.isEmpty() ? std::nullopt : std::optional(urls.first()),
                         data) &&
        data.hasText())
        addTextOrLink(data.text());
}

void ShelfStore::pasteRead(const QHash<QString, QByteArray>& read) {
    QList<Incoming> files;
    if (auto list = fileList(read.value(kUriList), read.value(kGnomeCopiedFiles)))
        files.append(std::move(*list));
    if (pasteBeforeText(std::move(files), firstUrl(read.value(kUriList)), *clipboardData(read)))
        return;
    // The most exact text format read, in its encoding ("STRING" is Latin-1; any other
    // that is not UTF-8 is read as Latin-1 too).
    for (const QString& format : kClipboardTexts) {
        if (const QByteArray bytes = read.value(format); !bytes.isNull()) {
            pasteText({bytes, format == QLatin1String("STRING")});
            return;
        }
    }
}

bool ShelfStore::pasteBeforeText(QList<Incoming> files, const std::optional<QUrl>& firstUrl,
                                 const QMimeData& data) {
    if (!files.isEmpty()) {
        // Missing files are skipped, and the names the clipboard also holds as text
        // are not used in their place. All of them are one change, looked at a slice
        // at a time.
        takeIn(std::move(files));
        return true;
    }
    if (const auto png = pngOfImage(data)) {
        if (const auto written = writeStorageFile(*png, QStringLiteral("Pasted Image ") + timestampString(),
                                                  QStringLiteral("png")))
            insertStoredCopy(*written);
        return true;
    }
    if (firstUrl && !firstUrl->isLocalFile()) {
        addLink(*firstUrl);
        return true;
    }
    return false;
}

} // namespace kyrozand
