#include "Features/Shelf/AirDropZoneView.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ColorText.h"
#include "Support/SettingsStore.h"

namespace kyrozand {

namespace {

const QString kTooltip = QStringLiteral("Drop files, links or text to send them to a device");

QColor white(double opacity) {
    return QColor(255, 255, 255, int(opacity * 255 + 0.5));
}

} // namespace

AirDropZoneView::AirDropZoneView(ShelfAirDropper& dropper, QWidget* parent)
    : QAbstractButton(parent), dropper_(dropper) {
    setObjectName(QStringLiteral("airDropZone"));
    setAcceptDrops(true);
    setFixedWidth(92);
    // The row's full height, as a plain widget has it (a button's own policy is fixed).
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("Send selected Tray items to a device"));
    // A click sends, so the zone is a button to the keyboard too: a Tab stop that Space
    // or Return presses.
    setFocusPolicy(Qt::TabFocus);
    setText(QStringLiteral("Send to Device"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onActivate)
            onActivate();
    });
    connect(&dropper_, &ShelfAirDropper::availabilityChanged, this, &AirDropZoneView::availabilityChanged);
    availabilityChanged();
    dropper_.refresh();
}

void AirDropZoneView::availabilityChanged() {
    setToolTip(dropper_.isAvailable() ? kTooltip : ShelfAirDropper::unavailableMessage());
    // Nothing can be sent: the zone is disabled, so it refuses drops, and says so to
    // assistive tools as well as by its look; the Tray's line under it says why.
    setEnabled(dropper_.isAvailable());
    update();
}

ShelfAirDropper::Payload AirDropZoneView::payload(const QMimeData& data) {
    ShelfAirDropper::Payload out;
    QStringList spelled;
    for (const QUrl& url : data.urls()) {
        if (!url.isValid() || url.isEmpty())
            continue;
        out.append(QVariant(url));
        spelled << url.toString() << url.toString(QUrl::FullyEncoded);
        if (url.isLocalFile())
            spelled << url.toLocalFile();
    }
    if (data.hasText()) {
        const QString text = data.text();
        bool repeats = !out.isEmpty();
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            repeats = repeats && spelled.contains(line.trimmed());
        if (!text.isEmpty() && !repeats)
            out.append(QVariant(text));
    }
    return out;
}

bool AirDropZoneView::drop(const QMimeData* data) {
    if (data == nullptr || data->formats().isEmpty())
        return false;
    dropper_.airDrop(payload(*data));
    return true;
}

void AirDropZoneView::setTargeted(bool targeted) {
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    update();
}

void AirDropZoneView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = colorFromHex(SettingsStore::shared().accentHex());
    // Dimmed as disabled, its words still at 3:1.
    if (isDimmed())
        p.setOpacity(0.6);
    QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (targeted_) {
        const QPointF centre = box.center();
        box = QRectF(centre - QPointF(box.width() * 1.03 / 2, box.height() * 1.03 / 2), box.size() * 1.03)
                  .intersected(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    p.setBrush(white(targeted_ ? 0.12 : 0.04));
    QPen pen(targeted_ ? accent : white(0.25), 1.5);
    pen.setDashPattern({5 / 1.5, 4 / 1.5});
    p.setPen(pen);
    p.drawRoundedRect(box, 12, 12);
    const QColor ink = targeted_ ? accent : white(0.6);
    const QFont font = panelFont(11, QFont::Medium);
    const int symbol = 21;
    const int textHeight = QFontMetrics(font).height();
    const double top = box.center().y() - (symbol + 6 + textHeight) / 2.0;
    PanelSymbols::paint(p, QStringLiteral("dot.radiowaves.left.and.right"),
                        QRectF(box.center().x() - symbol / 2.0, top, symbol, symbol), ink);
    p.setFont(font);
    p.setPen(ink);
    // The label wraps onto a second line rather than lose its last word in the narrow zone.
    const QRectF textBox(box.left() + 4, top + symbol + 6, box.width() - 8, 2 * textHeight);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Send to Device"));
}

void AirDropZoneView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Space is the button's own; Return and Enter press it too.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AirDropZoneView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !(data->hasUrls() || data->hasText())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void AirDropZoneView::dragLeaveEvent(QDragLeaveEvent*) {
    setTargeted(false);
}

void AirDropZoneView::dropEvent(QDropEvent* event) {
    setTargeted(false);
    if (!drop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

} // namespace kyrozand
