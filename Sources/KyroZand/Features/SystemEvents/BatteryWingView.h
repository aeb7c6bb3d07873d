#pragma once

// The battery wing beside the notch, in one of two forms: the event form tells what
// just happened to the power source (status text, percentage, battery drawing), the
// indicator form is the battery drawing alone, with the percentage when the user asks
// for it. Without a battery it shows nothing and takes no room.

#include <QColor>
#include <QWidget>

#include "Features/SystemEvents/BatteryEvent.h"
#include "Features/SystemEvents/BatteryGlyph.h"

class QVariantAnimation;

namespace kyrozand {

class BatteryMonitor;
class UserDefaults;

class BatteryWingView final : public QWidget {
    Q_OBJECT
public:
    enum class Variant { indicator, event };

    static inline const QString kShowPercentAlwaysKey =
        QStringLiteral("systemEvents.showBatteryPercentAlways");
    static constexpr int kHeight = 28;

    BatteryWingView(Variant variant, BatteryMonitor& monitor, UserDefaults& defaults,
                    QWidget* parent = nullptr);

    // The glyph's fill: yellow in Low Power Mode, green while charging or full on power,
    // red at 20 % or less, else white.
    [[nodiscard]] static QColor fillColor(bool isLowPowerMode, bool isCharging, bool isPluggedIn,
                                          int percentage);
    [[nodiscard]] static QColor statusTextColor(const std::optional<BatteryEvent>& lastEvent);
    // The glyph for the monitor's values; the one on screen eases towards it.
    [[nodiscard]] BatteryGlyph glyph() const;
    [[nodiscard]] BatteryGlyph shownGlyph() const;
    // Where the glyph's body starts, in this view.
    [[nodiscard]] QPointF glyphOrigin() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    [[nodiscard]] Layout layout() const;
    void monitorChanged();
    [[nodiscard]] bool showPercentAlways() const;

    void follow(double level, bool charging);

    Variant variant_;
    BatteryMonitor& monitor_;
    UserDefaults& defaults_;
    double shownLevel_ = 0;
    double boltOpacity_ = 0;
    QVariantAnimation* levelAnimation_ = nullptr;
    QVariantAnimation* boltAnimation_ = nullptr;
};

} // namespace kyrozand
