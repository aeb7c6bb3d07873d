/*
 * Converts by mirroring y at the primary screen's bottom edge and shifting x by its left edge; the
 * same mirror serves both directions.
 */
#include "Support/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

namespace kyrozand::ScreenCoordinates {

namespace {
// The other system's origin: the primary screen's bottom-left corner, in Qt coordinates.
double pivotY(const QRect& primary) {
    // Not QRect::bottom(), which is one less than y plus height: a 1080 high screen at 0 gives
    // 1080, not 1079.
    return static_cast<double>(primary.y()) + primary.height();
}
} // namespace

QRectF toQt(const zand::Rect& rect, const QRect& primary) {
    const zand::Rect r = rect.standardized();
    // The height goes off too, as the named corner moves from bottom to top: y 100, height 50 on
    // that screen gives 930.
    return QRectF(r.x + primary.x(), pivotY(primary) - r.y - r.height, r.width, r.height);
}

zand::Rect fromQt(const QRectF& rect, const QRect& primary) {
    const QRectF r = rect.normalized();
    return zand::Rect{r.x() - primary.x(), pivotY(primary) - r.y() - r.height(), r.width(), r.height()};
}

QPointF toQt(zand::Point point, const QRect& primary) {
    return QPointF(point.x + primary.x(), pivotY(primary) - point.y);
}

zand::Point fromQt(const QPointF& point, const QRect& primary) {
    return zand::Point{point.x() - primary.x(), pivotY(primary) - point.y()};
}

zand::ScreenFacts screenFacts(const QScreen& screen) {
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    const QRect primary = primaryScreen != nullptr ? primaryScreen->geometry() : screen.geometry();
    zand::ScreenFacts facts;
    facts.frame = fromQt(QRectF(screen.geometry()), primary);
    facts.visibleFrame = fromQt(QRectF(screen.availableGeometry()), primary);
    facts.safeAreaTop = 0;
    return facts;
}

} // namespace kyrozand::ScreenCoordinates
