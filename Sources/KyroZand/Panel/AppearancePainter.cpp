#include "Panel/AppearancePainter.h"

#include <QCache>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Support/ColorText.h"

namespace kyrozand {

namespace {

// The continuous corner leaves the edge 1.28 radii from the corner, with its handles
// placed so that its middle lies where a circle's would.
constexpr double cornerReach = 1.28;
constexpr double cornerHandle = 0.373;

enum Corner { topLeft = 1, topRight = 2, bottomRight = 4, bottomLeft = 8 };

QPainterPath roundedPath(const QRectF& rect, double radius, int corners) {
    const QRectF r = rect.normalized();
    QPainterPath path;
    const double reach = std::clamp(radius * cornerReach, 0.0, std::min(r.width(), r.height()) / 2);
    if (reach <= 0) {
        path.addRect(r);
        return path;
    }
    const double handle = reach / cornerReach * cornerHandle;
    const auto rounded = [&](Corner c) { return (corners & c) != 0; };

    path.moveTo(r.left() + (rounded(topLeft) ? reach : 0), r.top());
    if (rounded(topRight)) {
        path.lineTo(r.right() - reach, r.top());
        path.cubicTo(r.right() - handle, r.top(), r.right(), r.top() + handle, r.right(), r.top() + reach);
    } else {
        path.lineTo(r.topRight());
    }
    if (rounded(bottomRight)) {
        path.lineTo(r.right(), r.bottom() - reach);
        path.cubicTo(r.right(), r.bottom() - handle, r.right() - handle, r.bottom(), r.right() - reach,
                     r.bottom());
    } else {
        path.lineTo(r.bottomRight());
    }
    if (rounded(bottomLeft)) {
        path.lineTo(r.left() + reach, r.bottom());
        path.cubicTo(r.left() + handle, r.bottom(), r.left(), r.bottom() - handle, r.left(),
                     r.bottom() - reach);
    } else {
        path.lineTo(r.bottomLeft());
    }
    if (rounded(topLeft)) {
        path.lineTo(r.left(), r.top() + reach);
        path.cubicTo(r.left(), r.top() + handle, r.left() + handle, r.top(), r.left() + reach, r.top());
    }
    path.closeSubpath();
    return path;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

double devicePixelRatio(const QPainter& painter) {
    return painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
}

QImage transparentImage(const QSizeF& size, double dpr) {
    // A size given back in logical units from whole device pixels can land a hair above
    // them; that must not add a column.
    QImage image(std::max(1, static_cast<int>(std::ceil(size.width() * dpr - 1e-6))),
                 std::max(1, static_cast<int>(std::ceil(size.height() * dpr - 1e-6))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// A Gaussian blur of standard deviation `sigma` (device pixels), in two passes over
// the premultiplied channels; pixels beyond the edges count as transparent.
void gaussianBlur(QImage& image, double sigma) {
    const int reach = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> kernel(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[static_cast<size_t>(i + reach)] = w;
        sum += w;
    }
    for (double& w : kernel)
        w /= sum;

    const int width = image.width();
    const int height = image.height();
    std::vector<double> line;
    // Blurred strokes cover a thin band of a panel-sized image. Counting the painted
    // pixels lets every window of transparent pixels stay transparent without its taps,
    // so the cost follows the stroke rather than the area: the glow is drawn again on
    // each frame of the open and close animation.
    std::vector<int> painted;
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? height : width;
        const int length = horizontal ? width : height;
        line.assign(static_cast<size_t>(length) * 4, 0.0);
        painted.assign(static_cast<size_t>(length) + 1, 0);
        for (int k = 0; k < count; ++k) {
            const auto pixel = [&](int i) -> QRgb& {
                const int x = horizontal ? i : k;
                const int y = horizontal ? k : i;
                return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
            };
            for (int i = 0; i < length; ++i)
                painted[static_cast<size_t>(i) + 1] =
                    painted[static_cast<size_t>(i)] + (pixel(i) != 0 ? 1 : 0);
            if (painted[static_cast<size_t>(length)] == 0)
                continue;
            for (int i = 0; i < length; ++i) {
                double a = 0, r = 0, g = 0, b = 0;
                const int from = std::max(0, i - reach);
                const int to = std::min(length, i + reach + 1);
                if (painted[static_cast<size_t>(to)] == painted[static_cast<size_t>(from)]) {
                    std::fill_n(&line[static_cast<size_t>(i) * 4], 4, 0.0);
                    continue;
                }
                for (int j = -reach; j <= reach; ++j) {
                    const int at = i + j;
                    if (at < 0 || at >= length)
                        continue;
                    const QRgb p = pixel(at);
                    const double w = kernel[static_cast<size_t>(j + reach)];
                    a += w * qAlpha(p);
                    r += w * qRed(p);
                    g += w * qGreen(p);
                    b += w * qBlue(p);
                }
                double* out = &line[static_cast<size_t>(i) * 4];
                out[0] = a;
                out[1] = r;
                out[2] = g;
                out[3] = b;
            }
            for (int i = 0; i < length; ++i) {
                const double* in = &line[static_cast<size_t>(i) * 4];
                const auto byte = [](double v) {
                    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
                };
                pixel(i) = qRgba(byte(in[1]), byte(in[2]), byte(in[3]), byte(in[0]));
            }
        }
    };
    pass(true);
    pass(false);
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    return roundedPath(rect, radius, topLeft | topRight | bottomRight | bottomLeft);
}

QPainterPath panelShape(const QRectF& rect, double radius) {
    return roundedPath(rect, radius, bottomRight | bottomLeft);
}

std::pair<QPointF, QPointF> ZandBackground::directionLine(const QString& direction, const QRectF& rect) {
    if (direction == QLatin1String("horizontal"))
        return {QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y())};
    if (direction == QLatin1String("diagonal"))
        return {rect.topLeft(), rect.bottomRight()};
    return {QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom())};
}

std::pair<double, double> ZandBackground::maskOpacities(const ZandAppearance& appearance,
                                                        bool reduceTransparency) {
    if (reduceTransparency)
        return {1.0, 1.0};
    if (appearance.fades)
        return {appearance.opacity * appearance.startOpacity, appearance.opacity * appearance.endOpacity};
    return {appearance.opacity, appearance.opacity};
}

namespace {

double relativeLuminance(const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// `color` at `opacity` over black.
QColor overBlack(const QColor& color, double opacity) {
    const QColor rgb = color.toRgb();
    const double a = std::clamp(opacity * rgb.alphaF(), 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(rgb.redF() * a), static_cast<float>(rgb.greenF() * a),
                            static_cast<float>(rgb.blueF() * a));
}

} // namespace

double ZandBackground::contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::pair<QColor, QColor> ZandBackground::shownEnds() const {
    const ZandAppearance normalized = appearance.normalized();
    const QString& style = appearance.backgroundStyle;
    QColor start = Qt::black;
    QColor end = Qt::black;
    if (style == QLatin1String("solid")) {
        start = end = colorFromHex(appearance.startHex);
    } else if (style == QLatin1String("gradient")) {
        start = colorFromHex(appearance.startHex);
        end = colorFromHex(appearance.endHex);
    } else if (style == QLatin1String("artwork") && artworkTint && artworkTint->isValid()) {
        start = end = overBlack(*artworkTint, 0.13);
    }
    const auto [startOpacity, endOpacity] = maskOpacities(normalized, reduceTransparency);
    return {overBlack(start, startOpacity), overBlack(end, endOpacity)};
}

QColor ZandBackground::foreground() const {
    const auto [shownStart, shownEnd] = shownEnds();
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const double onWhite = std::min(contrast(white, shownStart), contrast(white, shownEnd));
    if (onWhite >= 4.5)
        return white;
    const double onBlack = std::min(contrast(black, shownStart), contrast(black, shownEnd));
    return onBlack > onWhite ? black : white;
}

QColor ZandBackground::faintestForeground() const {
    const auto [shownStart, shownEnd] = shownEnds();
    const QColor full = foreground();
    // The foreground at `opacity` over a background colour, as the painter blends it.
    const auto over = [&](const QColor& behind, double opacity) {
        const auto mix = [opacity](double front, double back) {
            return std::lround((opacity * front + (1 - opacity) * back) * 255) / 255.0;
        };
        return QColor::fromRgbF(static_cast<float>(mix(full.redF(), behind.redF())),
                                static_cast<float>(mix(full.greenF(), behind.greenF())),
                                static_cast<float>(mix(full.blueF(), behind.blueF())));
    };
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        const double opacity = hundredths / 100.0;
        // Judged where a glyph's strongest pixel is, not at the pen: the stems of small
        // text, a pixel or so wide and not on whole pixels, are never fully covered and
        // reach about nine tenths of the pen's colour.
        const double drawn = opacity * 0.9;
        if (contrast(over(shownStart, drawn), shownStart) >= 4.5 &&
            contrast(over(shownEnd, drawn), shownEnd) >= 4.5) {
            QColor faint = full;
            faint.setAlphaF(static_cast<float>(opacity));
            return faint;
        }
    }
    return full;
}

void ZandBackground::paint(QPainter& painter, const QPainterPath& shape, const QRectF& rect) const {
    const ZandAppearance normalized = appearance.normalized();

    // The fill is one layer, masked as a whole, so the artwork tint fades with it.
    QImage layer = transparentImage(rect.size(), devicePixelRatio(painter));
    {
        QPainter p(&layer);
        const QRectF area(QPointF(0, 0), rect.size());
        const QString& style = appearance.backgroundStyle;
        if (style == QLatin1String("solid")) {
            p.fillRect(area, colorFromHex(appearance.startHex));
        } else if (style == QLatin1String("gradient")) {
            const auto [from, to] = directionLine(appearance.direction, area);
            QLinearGradient gradient(from, to);
            gradient.setColorAt(0, colorFromHex(appearance.startHex));
            gradient.setColorAt(1, colorFromHex(appearance.endHex));
            p.fillRect(area, gradient);
        } else {
            p.fillRect(area, Qt::black);
            if (style == QLatin1String("artwork") && artworkTint && artworkTint->isValid())
                p.fillRect(area, withOpacity(*artworkTint, 0.13 * artworkTint->alphaF()));
        }

        const auto [startOpacity, endOpacity] = maskOpacities(normalized, reduceTransparency);
        if (startOpacity < 1 || endOpacity < 1) {
            const auto [from, to] = directionLine(normalized.direction, area);
            QLinearGradient mask(from, to);
            mask.setColorAt(0, withOpacity(Qt::white, startOpacity));
            mask.setColorAt(1, withOpacity(Qt::white, endOpacity));
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(area, mask);
        }
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QBrush brush(layer);
    brush.setTransform(QTransform::fromTranslate(rect.left(), rect.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(shape);
    painter.restore();
}

namespace {

bool isWhole(double v) {
    return std::abs(v - std::round(v)) < 1e-9;
}

} // namespace

QImage ZandBorderGlow::image(const QSizeF& size, double dpr) const {
    const QRectF area(QPointF(0, 0), size);
    QImage glow = transparentImage(size, dpr);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(color, 0.45), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(panelShape(area.adjusted(1.5, 1.5, -1.5, -1.5), std::max(0.0, radius - 1.5)));
    }
    gaussianBlur(glow, ZandBorderGlow::blurSigma * dpr);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(color, 0.8), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(panelShape(area.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
    }
    {
        // Whatever the blur spread outside the shape goes. The mask is a whole image:
        // composing a path alone would leave the pixels outside it untouched.
        QImage mask = transparentImage(size, dpr);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::white);
            m.drawPath(panelShape(area, radius));
        }
        QPainter p(&glow);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), mask);
    }
    return glow;
}

double ZandBorderGlow::cornerCell(double radius) {
    // The rounded corner, the blur's reach and the two strokes, with a pixel to spare:
    // beyond it every row and column of the glow repeats the one next to it.
    return std::ceil(std::max(0.0, radius) * cornerReach + 3 * blurSigma + 4);
}

void ZandBorderGlow::paint(QPainter& painter, const QRectF& rect) const {
    const double dpr = devicePixelRatio(painter);
    // Pieces are cut on whole device pixels: the corner cell rounded up to them, and the
    // frame snapped to them, at whole and fractional scales alike.
    const double cell = std::ceil(cornerCell(radius) * dpr);
    const QTransform toDevice = painter.deviceTransform();
    const QPointF origin = toDevice.map(rect.topLeft());
    const double frameWidth = std::round(rect.width() * dpr);
    const double frameHeight = std::round(rect.height() * dpr);
    const bool sliced = frameWidth >= 2 * cell + 1 && frameHeight >= 2 * cell + 1 &&
                        toDevice.type() <= QTransform::TxScale && isWhole(origin.x()) && isWhole(origin.y());
    // Along its straight edges the glow is the same at every size, so a large frame is
    // drawn from one small rendering: its corners as they are, its edges stretched
    // from a single row or column. Frames of the open and close animation then cost a
    // copy each instead of a blur of the whole panel. The small rendering is whole
    // device pixels on each side, so its strokes sit on the device grid as a whole
    // frame's do.
    const QSizeF source = sliced ? QSizeF((2 * cell + 1) / dpr, (2 * cell + 1) / dpr) : rect.size();
    const QString key = QStringLiteral("%1x%2@%3 r%4 %5")
                            .arg(source.width())
                            .arg(source.height())
                            .arg(dpr)
                            .arg(radius)
                            .arg(color.rgba(), 8, 16);
    static QCache<QString, QImage> cache(8);
    QImage* glow = cache.object(key);
    if (glow == nullptr) {
        glow = new QImage(image(source, dpr));
        cache.insert(key, glow);
    }
    if (!sliced) {
        painter.drawImage(rect.topLeft(), *glow);
        return;
    }
    // In device pixels from the frame's corner: corner, middle, corner.
    const double columns[] = {0, cell, frameWidth - cell};
    const double rows[] = {0, cell, frameHeight - cell};
    const double widths[] = {cell, frameWidth - 2 * cell, cell};
    const double heights[] = {cell, frameHeight - 2 * cell, cell};
    // In device pixels of the rendering: corner, the one repeated pixel, corner.
    const double sourceColumns[] = {0, cell, glow->width() - cell};
    const double sourceRows[] = {0, cell, glow->height() - cell};
    const double sourceSizes[] = {cell, 1, cell};
    painter.save();
    // Drawn in device pixels: corners then copy one to one, at fractional scales too.
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) *
                              QTransform::fromScale(1 / dpr, 1 / dpr));
    // Stretching a single pixel must repeat it, not blend it with its neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The middle of the frame is the rendering's one middle pixel, clear inside the
    // panel; laid over the frame it would change nothing at the cost of its whole area.
    const bool clearMiddle = painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                             qAlpha(glow->pixel(static_cast<int>(cell), static_cast<int>(cell))) == 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != 1 || column != 1 || !clearMiddle)
                painter.drawImage(
                    QRectF(columns[column], rows[row], widths[column], heights[row]), *glow,
                    QRectF(sourceColumns[column], sourceRows[row], sourceSizes[column], sourceSizes[row]));
    painter.restore();
}

QColor ZandCardSurface::fill() const {
    return QColor::fromRgbF(0.085f, 0.085f, 0.1f, reduceTransparency ? 1.0f : 0.97f);
}

void ZandCardSurface::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawPath(continuousRoundedRect(rect, radius));
    painter.restore();
}

bool reduceTransparencyEnabled() {
    return false;
}

} // namespace kyrozand
