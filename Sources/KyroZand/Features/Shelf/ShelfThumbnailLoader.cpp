#include "Features/Shelf/ShelfThumbnailLoader.h"

#include <QPointer>

#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfThumbnailMaker.h"
#include "Support/QuitRequest.h"

namespace kyrozand {

ShelfThumbnailLoader& ShelfThumbnailLoader::shared() {
    static auto* loader = new ShelfThumbnailLoader(ShelfStore::shared());
    return *loader;
}

ShelfThumbnailLoader::ShelfThumbnailLoader(ShelfStore& store, QObject* parent)
    : QObject(parent), store_(store), cache_(kCacheCount), maker_(&ShelfThumbnailMaker::make) {
    // Two at a time: thumbnails are a nicety and must not crowd out the rest of the machine.
    pool_.setMaxThreadCount(2);
}

ShelfThumbnailLoader::~ShelfThumbnailLoader() {
    pool_.clear();
    pool_.waitForDone();
}

bool ShelfThumbnailLoader::request(const ShelfItem& item) {
    const QString key = item.identityKey();
    if (cache_.contains(key))
        return true;
    if (failed_.contains(key) || pending_.contains(key) || !item.isFile())
        return false;
    const auto url = store_.readableURL(item);
    if (!url || !url->isLocalFile())
        return false;
    pending_.insert(key);
    const QPointer<ShelfThumbnailLoader> self(this);
    pool_.start([self, key, path = url->toLocalFile(), maker = maker_] {
        // A file on a mount that stopped answering holds its read for as long as it
        // likes: a quit does not wait for it, and the end of the run, which would, is
        // skipped while it reads (its report back is its last use of Qt). Begun after
        // the run's end: left undone.
        const QuitRequest::OutsideWork work;
        if (!work.entered())
            return;
        const QImage image = maker(path, kPixels);
        QMetaObject::invokeMethod(
            self.data(), [self, key, image] {
                if (self)
                    self->finished(key, image);
            },
            Qt::QueuedConnection);
    });
    return false;
}

void ShelfThumbnailLoader::finished(const QString& key, const QImage& image) {
    pending_.remove(key);
    if (image.isNull()) {
        failed_.insert(key);
        Q_EMIT thumbnailFailed(key);
        return;
    }
    cache_.insert(key, new QImage(image));
    Q_EMIT thumbnailLoaded(key, image);
}

QImage ShelfThumbnailLoader::cachedThumbnail(const ShelfItem& item) const {
    const QImage* image = cache_.object(item.identityKey());
    return image != nullptr ? *image : QImage();
}

} // namespace kyrozand
