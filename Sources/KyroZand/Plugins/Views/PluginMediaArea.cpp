/*
 * Draws one plugin's current frame from the store, or a symbol with a status line while the store
 * has none. No frame is kept here: each paint looks it up again by plugin id, and the store's
 * signal only schedules a repaint. The status text matters to the placeholder alone.
 */
#include "Plugins/Views/PluginMediaArea.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"
#include "Plugins/NativePluginStore.h"

namespace kyrozand {

PluginMediaArea::PluginMediaArea(NativePluginStore& store, std::string pluginID, QString status, int height,
                                 QWidget* parent)
    : QWidget(parent), store_(&store), pluginID_(std::move(pluginID)), status_(std::move(status)) {
    setObjectName(QStringLiteral("pluginMedia"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The connection has no filter by plugin, so a change to another plugin's frame repaints this
    // area as well.
    connect(&store, &NativePluginStore::framesChanged, this, qOverload<>(&QWidget::update));
}

void PluginMediaArea::setStatus(const QString& status) {
    if (status == status_)
        return;
    status_ = status;
    update();
}

bool PluginMediaArea::showsFrame() const {
    // The guarded pointer turns null once the store is destroyed; testing it first also covers the
    // lookup in paintEvent, which runs only when this returns true.
    return store_ && store_->frames().contains(pluginID_);
}

void PluginMediaArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(shape);
    painter.fillRect(rect(), QColor(0, 0, 0, 204));
    if (showsFrame()) {
        const QImage& frame = store_->frames().at(pluginID_);
        // A 1600x900 frame in a 400x300 area becomes 400x225 and starts at y 37.5, leaving equal
        // bars above and below.
        QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                            fitted);
        painter.drawImage(target, frame);
        return;
    }
    const QColor ink(255, 255, 255, 178);
    const QRectF inner = QRectF(rect()).adjusted(18, 18, -18, -18);
    const double symbol = 22;
    QFont font = painter.font();
    font.setPointSizeF(10);
    painter.setFont(font);
    const QString text = painter.fontMetrics().elidedText(status_, Qt::ElideRight, int(inner.width()));
    const double textHeight = painter.fontMetrics().height();
    // Symbol, gap and text are centred as one block: with text 15 high the block is 46, so it
    // starts 23 above the middle.
    const double top = inner.center().y() - (symbol + 9 + textHeight) / 2;
    PanelSymbols::paint(painter, QStringLiteral("video.slash"),
                        QRectF(inner.center().x() - symbol / 2, top, symbol, symbol), ink);
    painter.setPen(ink);
    painter.drawText(QRectF(inner.left(), top + symbol + 9, inner.width(), textHeight), Qt::AlignCenter,
                     text);
}

} // namespace kyrozand
