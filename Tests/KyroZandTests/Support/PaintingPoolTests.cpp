// Qt splits a large fill over its shared thread pool and waits for every piece, so a
// pool thread that cannot start freezes the painting. Once the pool is prepared, the
// panel's background (a gradient masked to fade, over hundreds of rows) paints with the
// pool's own threads, started once and kept: no new thread is needed, so none can fail.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "Panel/AppearancePainter.h"
#include "Support/PaintingPool.h"

namespace kyrozand {
namespace {

// The process's threads that belong to a Qt thread pool, by their kernel ids.
QSet<QString> pooledThreads() {
    QSet<QString> ids;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ids.insert(task);
    }
    return ids;
}

TEST(PaintingPool, LargeFillsNeedNoNewThreadOncePrepared) {
    ASSERT_TRUE(PaintingPool::prepare());
    QThreadPool* pool = QThreadPool::globalInstance();
    EXPECT_EQ(pool->expiryTimeout(), -1);
    const QSet<QString> prepared = pooledThreads();
    EXPECT_GE(prepared.size(), pool->maxThreadCount());

    ZandAppearance appearance;
    appearance.backgroundStyle = QStringLiteral("gradient");
    appearance.fades = true;
    appearance.startOpacity = 1;
    appearance.endOpacity = 0.3;
    const QRectF area(0, 0, 1200, 900);
    for (int frame = 0; frame < 3; ++frame) {
        QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ZandBackground{appearance, std::nullopt, false}.paint(painter, panelShape(area, 24), area);
        painter.end();
        // Painted for real: the top is the gradient's start colour, nearly opaque.
        EXPECT_GT(qAlpha(image.pixel(600, 2)), 200);
        EXPECT_TRUE((pooledThreads() - prepared).isEmpty()) << "frame " << frame;
    }
}

} // namespace
} // namespace kyrozand
