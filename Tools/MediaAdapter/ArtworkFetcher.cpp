/*
 * Delivers the bytes behind a URL through the fetched signal. fetch() first calls cancel(), then
 * takes one of three paths: a file is read on a pool thread, an http(s) request runs on the event
 * loop, and another scheme is answered with empty bytes. Network data gathers in collected_ until
 * finishReply() hands it over. reply_ marks the request in progress, and generation_ tells an
 * overtaken file result from the current one.
 */
#include "ArtworkFetcher.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand {

ArtworkFetcher::ArtworkFetcher(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    // abort() makes the reply emit finished, so running out of time still ends in finishReply()
    // and an empty result.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (reply_)
            reply_->abort();
    });
}

ArtworkFetcher::~ArtworkFetcher() {
    cancel();
}

void ArtworkFetcher::cancel() {
    // A file read already running is not stopped; the new number makes its late result fail the
    // comparison in fetch().
    ++generation_;
    deadline_.stop();
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        // Cut off before abort(), which emits finished itself; with reply_ already null too, a
        // cancelled request reports nothing.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    collected_.clear();
}

std::optional<QByteArray> ArtworkFetcher::readLocalFile(const QString& path) {
    // Opened without blocking, so a FIFO or a device cannot hold the reader; only a
    // regular file of a sane size is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    // One byte over the limit: a file of 4194304 bytes fits, while 4194305 bytes read shows that
    // it grew.
    data.resize(static_cast<qsizetype>(kMaximumBytes + 1));
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t n = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    // A file that grew past the limit while it was read is refused as well.
    if (filled == 0 || filled > kMaximumBytes)
        return std::nullopt;
    data.truncate(filled);
    return data;
}

void ArtworkFetcher::fetch(const QUrl& url) {
    cancel();
    const quint64 generation = generation_;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file") && url.isLocalFile()) {
        QThreadPool::globalInstance()->start(
            [this, generation, url, path = url.toLocalFile(), guard = QPointer<ArtworkFetcher>(this)] {
                const std::optional<QByteArray> bytes = readLocalFile(path);
                QMetaObject::invokeMethod(
                    guard.data(),
                    [this, guard, generation, url, bytes] {
                        if (guard && generation == generation_)
                            Q_EMIT fetched(url, bytes.value_or(QByteArray()));
                    },
                    Qt::QueuedConnection);
            });
        return;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        QMetaObject::invokeMethod(
            this, [this, url] { Q_EMIT fetched(url, QByteArray()); }, Qt::QueuedConnection);
        return;
    }
    if (network_ == nullptr)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // A redirect is not followed; its 3xx status then fails the check for 200 in finishReply().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This timeout restarts whenever bytes move, while deadline_ limits the whole request, so a
    // slow trickle ends too.
    request.setTransferTimeout(kTimeLimitMs);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    collected_.clear();
    deadline_.start(kTimeLimitMs);
    // A declared length over the limit ends the request early; an answer that declares none is
    // caught by the count in readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaximumBytes)
            reply->abort();
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply] {
        // Counted before reading: 4000000 bytes held and 200000 waiting make 4200000, over
        // 4194304, so the request is aborted and gives no artwork.
        if (collected_.size() + reply->bytesAvailable() > kMaximumBytes) {
            collected_.clear();
            reply->abort();
            return;
        }
        collected_.append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, &ArtworkFetcher::finishReply);
}

void ArtworkFetcher::finishReply() {
    QNetworkReply* reply = reply_;
    if (reply == nullptr)
        return;
    reply_ = nullptr;
    deadline_.stop();
    const QUrl url = reply->request().url();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        // Bytes still unread at the end count against the same limit.
        if (collected_.size() + reply->bytesAvailable() <= kMaximumBytes) {
            collected_.append(reply->readAll());
            bytes = std::move(collected_);
        }
    }
    collected_.clear();
    // The reply is still emitting the signal that led here, so it is not deleted on the spot.
    reply->deleteLater();
    Q_EMIT fetched(url, bytes);
}

} // namespace kyrozand
