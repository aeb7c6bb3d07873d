#pragma once

// The Tray's thumbnails: made off the main thread, kept in memory per identity key (so
// one path has one picture), and never tried again for a key that failed once in this
// run. A file that cannot be resolved now is tried again on the next request. A quit
// does not wait for a thumbnail being made.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <functional>

#include "Features/Shelf/ShelfItem.h"

namespace kyrozand {

class ShelfStore;

class ShelfThumbnailLoader final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPixels = 128;
    static constexpr int kCacheCount = 256;

    using Maker = std::function<QImage(const QString& path, int pixels)>;

    [[nodiscard]] static ShelfThumbnailLoader& shared();

    explicit ShelfThumbnailLoader(ShelfStore& store, QObject* parent = nullptr);
    ~ShelfThumbnailLoader() override;

    // Starts making the item's thumbnail unless it is cached, failed or being made;
    // `thumbnailLoaded` tells when it is there. True when a picture is already cached.
    bool request(const ShelfItem& item);
    [[nodiscard]] QImage cachedThumbnail(const ShelfItem& item) const;
    [[nodiscard]] bool hasFailed(const ShelfItem& item) const { return failed_.contains(item.identityKey()); }
    // Waits for the work in flight (tests and quitting).
    void waitForDone() { pool_.waitForDone(); }
    void setMaker(Maker maker) { maker_ = std::move(maker); }

Q_SIGNALS:
    void thumbnailLoaded(const QString& key, const QImage& image);
    void thumbnailFailed(const QString& key);

private:
    void finished(const QString& key, const QImage& image);

    ShelfStore& store_;
    QThreadPool pool_;
    mutable QCache<QString, QImage> cache_;
    QSet<QString> failed_;
    QSet<QString> pending_;
    Maker maker_;
};

} // namespace kyrozand
