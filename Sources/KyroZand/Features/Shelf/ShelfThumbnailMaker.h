#pragma once

// Makes one thumbnail picture of a file, on whatever thread calls it: images are decoded
// by Qt, scaled while decoding, after their type and size were checked; other files go
// to the desktop's thumbnailer for their MIME type (or a parent type), run without a
// shell, with no input or output and a small environment, and killed after
// `kThumbnailerLimitMs`. Its program is found as the desktop finds it: a bare name
// through PATH, and an entry whose TryExec program is not installed is passed over.
// Only a regular file is read or handed to a thumbnailer: a pipe gives its bytes only
// when someone writes to it, and a device is no picture.

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class QFile;
class QIODevice;

namespace kyrozand {

class ShelfThumbnailMaker {
public:
    static constexpr int kThumbnailerLimitMs = 10000;
    // A picture claiming more pixels than this is refused before decoding.
    static constexpr qint64 kMaximumPixels = 16384LL * 16384LL;

    enum class Opened { regular, notRegular, failed };
    // Opens `path` for reading when it is a regular file. The open itself never waits
    // (a file swapped for a pipe after it was looked at is found out, not waited on);
    // the reads after it may, so this is for threads other than the main one.
    [[nodiscard]] static Opened openRegular(const QString& path, QFile& file);

    // A null image when the file gives no picture.
    [[nodiscard]] static QImage make(const QString& path, int pixels);
    [[nodiscard]] static QImage decodeImage(const QString& path, int pixels);
    [[nodiscard]] static QImage decodeImage(QIODevice& device, int pixels);
    [[nodiscard]] static QImage runThumbnailer(const QString& path, const QString& mimeType, int pixels);

    // The Exec line of the first thumbnailer entry (in the data folders' order) that
    // takes `mimeType` or one of its parents and can run here.
    [[nodiscard]] static std::optional<QString> thumbnailerCommand(const QString& mimeType);
    // The Exec line split into arguments with the placeholders filled in; each value
    // stays one argument, whatever it holds.
    [[nodiscard]] static QStringList arguments(const QString& exec, const QString& input,
                                               const QString& output, int pixels);
};

} // namespace kyrozand
