#pragma once

// Covers made on the spot, and adapter stand-ins written as small shell scripts.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include "EntryDeadline.h"

namespace kyrozand::test {

inline QByteArray imageBytes(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QImage filledImage(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

inline QByteArray coverBase64(QColor color, QSize size = {8, 8}) {
    return imageBytes(filledImage(size, color)).toBase64();
}

// An executable script in `dir` with the given body after "#!/bin/sh".
inline QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs the event loop until `done` holds, or `ms` pass when given, else until the
// entry's deadline; whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = -1) {
    const QDeadlineTimer deadline =
        ms < 0 ? QDeadlineTimer(zand::testing::entryTimeLeft()) : QDeadlineTimer(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets the event loop run for `ms`.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace kyrozand::test
