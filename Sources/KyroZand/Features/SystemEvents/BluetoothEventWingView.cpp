/*
 * Draws one Bluetooth event as a small fixed-size row: a symbol, the device name and the state
 * below it. The event comes from the constructor or from the monitor, and shownEvent() settles
 * which each time it is needed. A change in the monitor runs monitorChanged(), which derives
 * visibility, accessible name and size from that event and then asks for a repaint. The width is
 * measured with the same fonts paintEvent() draws with, so the two must be changed together.
 */
#include "Features/SystemEvents/BluetoothEventWingView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/SystemEventsColors.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

namespace {

constexpr double kSymbolFrame = 18;
constexpr double kSymbolSize = 13;
constexpr double kSpacing = 7;

QFont nameFont() {
    return panelFont(12, QFont::DemiBold);
}

QFont stateFont() {
    return panelFont(10, QFont::Medium);
}

QString stateText(bool connected) {
    return connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
}

} // namespace

BluetoothEventWingView::BluetoothEventWingView(std::optional<BluetoothEvent> event, BluetoothMonitor& monitor,
                                               QWidget* parent)
    : QWidget(parent), event_(std::move(event)), monitor_(monitor) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&monitor_, &BluetoothMonitor::changed, this, &BluetoothEventWingView::monitorChanged);
    // The signal tells only of later changes, so the first size, visibility and accessible name
    // are set here.
    monitorChanged();
}

QString BluetoothEventWingView::symbolName(BluetoothDeviceKind kind) {
    switch (kind) {
    case BluetoothDeviceKind::headphones:
        return QStringLiteral("headphones");
    case BluetoothDeviceKind::speaker:
        return QStringLiteral("hifispeaker.fill");
    case BluetoothDeviceKind::keyboard:
        return QStringLiteral("keyboard.fill");
    case BluetoothDeviceKind::mouse:
        return QStringLiteral("computermouse.fill");
    case BluetoothDeviceKind::gamepad:
        return QStringLiteral("gamecontroller.fill");
    case BluetoothDeviceKind::phone:
        return QStringLiteral("iphone");
    case BluetoothDeviceKind::watch:
        return QStringLiteral("applewatch");
    case BluetoothDeviceKind::generic:
        return QStringLiteral("dot.radiowaves.left.and.right");
    }
    // Reached only if kind holds a value outside the enumerators; it then gets the same symbol as
    // generic.
    return QStringLiteral("dot.radiowaves.left.and.right");
}

QString BluetoothEventWingView::oneLine(const QString& name) {
    QString line = name;
    for (QChar& c : line) {
        // Each break becomes one space, so the length stays the same and a CR LF pair turns into
        // two spaces.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\v') || c == QLatin1Char('\f'))
            c = QLatin1Char(' ');
    }
    return line;
}

std::optional<BluetoothEvent> BluetoothEventWingView::shownEvent() const {
    // A given event pins the view: later events in the monitor do not replace it.
    return event_ ? event_ : monitor_.lastEvent();
}

double BluetoothEventWingView::rowWidth() const {
    const std::optional<BluetoothEvent> event = shownEvent();
    if (!event)
        return 0;
    // The wider of the two lines sets the width. Symbol and gap take 18 + 7 = 25, so at the cap of
    // 170 the text keeps 145.
    const double text = std::max(QFontMetricsF(nameFont()).horizontalAdvance(oneLine(event->deviceName)),
                                 QFontMetricsF(stateFont()).horizontalAdvance(stateText(event->connected)));
    return std::min(kSymbolFrame + kSpacing + text, kMaxRowWidth);
}

QSize BluetoothEventWingView::sizeHint() const {
    if (!shownEvent())
        return {0, 0};
    // Rounded up so that the row is not short of a fraction; at the cap this gives 170 + 8 = 178.
    return {static_cast<int>(std::ceil(rowWidth() + 2 * kMargin)), kHeight};
}

void BluetoothEventWingView::monitorChanged() {
    const std::optional<BluetoothEvent> event = shownEvent();
    setVisible(event.has_value());
    setAccessibleName(event ? oneLine(event->deviceName) + QStringLiteral(", ") + stateText(event->connected)
                            : QString());
    setFixedSize(sizeHint());
    update();
}

void BluetoothEventWingView::paintEvent(QPaintEvent*) {
    const std::optional<BluetoothEvent> event = shownEvent();
    if (!event)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double left = kMargin;
    const QColor symbolColor =
        event->connected ? PanelForeground::readable(*this, QColor::fromRgbF(0.36f, 0.63f, 1.0f), 3.0)
                         : PanelForeground::at(*this, 0.45);
    // The 13-point symbol is centred in its 18-point frame, 2.5 in from the left, and sits 7.5
    // down in the height of 28.
    PanelSymbols::paint(p, symbolName(event->deviceKind),
                        QRectF(left + (kSymbolFrame - kSymbolSize) / 2, (kHeight - kSymbolSize) / 2,
                               kSymbolSize, kSymbolSize),
                        symbolColor);

    const double textLeft = left + kSymbolFrame + kSpacing;
    // Works back from rowWidth(), so name and state are cut at the same right edge.
    const double textWidth = std::max(0.0, left + rowWidth() - textLeft);
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF stateMetrics(stateFont());
    // Both lines and the 1-point gap are centred as one block. drawText() takes a baseline, hence
    // the ascents added below.
    const double block = nameMetrics.height() + 1 + stateMetrics.height();
    const double top = (kHeight - block) / 2;
    p.setFont(nameFont());
    p.setPen(PanelForeground::at(*this));
    p.drawText(QPointF(textLeft, top + nameMetrics.ascent()),
               nameMetrics.elidedText(oneLine(event->deviceName), Qt::ElideRight, textWidth));
    p.setFont(stateFont());
    p.setPen(PanelForeground::at(*this, 0.55));
    p.drawText(QPointF(textLeft, top + nameMetrics.height() + 1 + stateMetrics.ascent()),
               stateMetrics.elidedText(stateText(event->connected), Qt::ElideRight, textWidth));
}

} // namespace kyrozand
