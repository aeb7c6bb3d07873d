#include "Features/SystemEvents/SystemEventsSettingsView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/SystemEventsColors.h"
#include "Panel/PanelSymbols.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

QFont sized(const QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    return font;
}

QLabel* text(const QString& value, QWidget* parent, int pixels, bool secondary) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
    label->setFont(sized(parent, pixels));
    // The secondary style of whatever palette the window gives the pane.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The rounded box of a grouped section, painted rather than styled, so the rows inside
// keep the window's palette.
class GroupBox final : public QWidget {
public:
    explicit GroupBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 13));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// One grouped section: a heading over a rounded box of rows, with a note below.
QWidget* section(const QString& heading, const QString& footer, QVBoxLayout*& rows, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = text(heading, box, 13, false);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    auto* frame = new GroupBox(box);
    rows = new QVBoxLayout(frame);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(10);
    column->addWidget(frame);
    column->addWidget(text(footer, box, 11, true));
    return box;
}

class WarningSymbol final : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PanelSymbols::paint(p, QStringLiteral("exclamationmark.triangle.fill"), QRectF(rect()),
                            SystemEventsColors::yellow());
    }
};

} // namespace

SystemEventsSettingsView::SystemEventsSettingsView(BluetoothMonitor& bluetooth, UserDefaults& defaults,
                                                   QWidget* parent)
    : QWidget(parent), bluetooth_(bluetooth), defaults_(defaults) {
    setObjectName(QStringLiteral("systemEventsSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(body);

    QVBoxLayout* rows = nullptr;
    column->addWidget(
        section(QStringLiteral("Battery"),
                QStringLiteral("Shows charging, unplugged, fully charged and low battery (20% / 10%) "
                               "events beside the notch. Low Power Mode changes are shown too."),
                rows, body));
    const auto toggle = [&](const QString& title, const QString& key) {
        auto* box = new QCheckBox(title, body);
        box->setObjectName(key);
        rows->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { defaults_.setBoolean(key, on); });
        return box;
    };
    battery_ = toggle(QStringLiteral("Battery live activity"), kBatteryLiveActivityKey);
    percent_ = toggle(QStringLiteral("Always show percentage"), kShowPercentAlwaysKey);
    lowBattery_ = toggle(QStringLiteral("Low battery alerts"), kLowBatteryAlertsKey);

    column->addWidget(section(QStringLiteral("Bluetooth"),
                              QStringLiteral("Shows device connect and disconnect events beside the notch."),
                              rows, body));
    bluetoothToggle_ = toggle(QStringLiteral("Bluetooth live activity"), kBluetoothLiveActivityKey);

    warning_ = new QWidget(body);
    warning_->setObjectName(QStringLiteral("bluetoothAccessWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 2, 0, 2);
    warningRow->setSpacing(8);
    warningRow->addWidget(new WarningSymbol(warning_), 0, Qt::AlignTop);
    auto* warningColumn = new QVBoxLayout;
    warningColumn->setSpacing(4);
    warningColumn->addWidget(
        text(QStringLiteral("Bluetooth access is disabled for KyroZand, so device events "
                            "can't be detected."),
             warning_, 12, true));
    openSettings_ = new QPushButton(QStringLiteral("Open Privacy Settings…"), warning_);
    openSettings_->setFont(sized(warning_, 12));
    openSettings_->setObjectName(QStringLiteral("openPrivacySettings"));
    // Only where the desktop has a settings page to open.
    openSettings_->setVisible(BluetoothMonitor::canOpenBluetoothPrivacySettings());
    connect(openSettings_, &QPushButton::clicked, this,
            [] { BluetoothMonitor::openBluetoothPrivacySettings(); });
    warningColumn->addWidget(openSettings_, 0, Qt::AlignLeft);
    warningRow->addLayout(warningColumn, 1);
    rows->addWidget(warning_);

    connectedRow_ = new QWidget(body);
    connectedRow_->setObjectName(QStringLiteral("connectedNow"));
    auto* connectedLayout = new QHBoxLayout(connectedRow_);
    connectedLayout->setContentsMargins(0, 0, 0, 0);
    connectedLayout->addWidget(text(QStringLiteral("Connected now"), connectedRow_, 13, false), 0,
                               Qt::AlignTop);
    connectedNames_ = text(QString(), connectedRow_, 12, true);
    connectedNames_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    connectedLayout->addWidget(connectedNames_, 1);
    rows->addWidget(connectedRow_);

    syncToggles();
    syncBluetooth();
    connect(&bluetooth_, &BluetoothMonitor::changed, this, &SystemEventsSettingsView::syncBluetooth);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == kBatteryLiveActivityKey || key == kShowPercentAlwaysKey || key == kLowBatteryAlertsKey ||
            key == kBluetoothLiveActivityKey)
            syncToggles();
        if (key == kBluetoothLiveActivityKey)
            bluetoothSettingChanged();
    });
}

bool SystemEventsSettingsView::stored(const QString& key, bool fallback) const {
    return defaults_.boolean(key).value_or(fallback);
}

void SystemEventsSettingsView::syncToggles() {
    const auto set = [](QCheckBox* box, bool on) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    set(battery_, stored(kBatteryLiveActivityKey, true));
    set(percent_, stored(kShowPercentAlwaysKey, false));
    set(lowBattery_, stored(kLowBatteryAlertsKey, true));
    // Dimmed, its stored value left alone, while battery events are off.
    lowBattery_->setEnabled(battery_->isChecked());
    set(bluetoothToggle_, stored(kBluetoothLiveActivityKey, false));
}

void SystemEventsSettingsView::syncBluetooth() {
    const bool denied = bluetooth_.permissionDenied();
    const QStringList& names = bluetooth_.connectedDeviceNames();
    warning_->setVisible(denied);
    connectedRow_->setVisible(!denied && !names.isEmpty());
    connectedNames_->setText(names.join(QStringLiteral(", ")));
}

void SystemEventsSettingsView::bluetoothSettingChanged() {
    if (!isVisible())
        return;
    if (stored(kBluetoothLiveActivityKey, false))
        bluetooth_.start();
    else
        bluetooth_.stop();
}

void SystemEventsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || !stored(kBluetoothLiveActivityKey, false))
        return;
    // Access granted since the monitor started is picked up by starting it over.
    QPointer<SystemEventsSettingsView> self(this);
    bluetooth_.refreshPermissionState([self] {
        if (!self || self->bluetooth_.permissionDenied() || !self->bluetooth_.started())
            return;
        self->bluetooth_.clearStarted();
        self->bluetooth_.start();
    });
}

} // namespace kyrozand
