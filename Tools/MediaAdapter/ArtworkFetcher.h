#pragma once

// Fetches the bytes a player's mpris:artUrl names, bounded: a regular local file or an
// http(s) answer with status 200, at most 4 MiB, within 5 s. Anything else gives no
// artwork; nothing here ever holds up the stream.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace kyrozand {

class ArtworkFetcher final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaximumBytes = 4 * 1024 * 1024;
    static constexpr int kTimeLimitMs = 5000;

    explicit ArtworkFetcher(QObject* parent = nullptr);
    ~ArtworkFetcher() override;

    // Starts fetching `url`, dropping a fetch still running.
    void fetch(const QUrl& url);
    void cancel();

    // Reads a local file the bounded way (blocking; called off the main thread).
    [[nodiscard]] static std::optional<QByteArray> readLocalFile(const QString& path);

Q_SIGNALS:
    // The bytes of `url`, or empty when there are none to show.
    void fetched(const QUrl& url, const QByteArray& bytes);

private:
    void finishReply();

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray collected_;
    QTimer deadline_;
    quint64 generation_ = 0;
};

} // namespace kyrozand
