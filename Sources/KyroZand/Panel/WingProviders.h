#pragma once

// Where the features that show themselves beside the notch plug into the closed panel:
// the facts the wing rules decide on and the views of their wings. A feature sets its
// entries when it starts and announces changes; an entry left empty reads as "nothing
// to show", so the closed panel shows only what exists.
//
// Wing views are made by the closed view, owned by it, and dropped when the panel
// opens. A wing view that has nothing to show hides itself.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "Panel/ClosedWingRules.h"

class QWidget;

namespace kyrozand {

class WingProviders final : public QObject {
    Q_OBJECT
public:
    using View = std::function<QWidget*(QWidget* parent)>;

    // The last battery event as the left wing tells it.
    struct BatteryState {
        QString eventStatusText;
        bool lastEventIsLowBattery = false;
        bool isCharging = false;
        bool isCharged = false;
    };

    [[nodiscard]] static WingProviders& shared();
    using QObject::QObject;

    // Facts.
    std::function<bool()> peekVisible;
    std::function<std::optional<AutomationRunSummary>()> activeRun;
    std::function<bool()> mediaPlaybackExists;
    std::function<BatteryState()> battery;
    // Pins the workspace item on the display's workspace and selects it there.
    std::function<void(const QString& itemID, const QString& displayKey)> showWorkspaceItem;

    // Views.
    View hudLeft;
    View hudRight;
    View mediaLeft;
    View mediaRight;
    View batteryEvent;
    View timer;
    View todoCount;
    std::function<QWidget*(const QString& displayKey, QWidget* parent)> moduleActivity;
    std::function<QWidget*(double titleMaxWidth, QWidget* parent)> calendarNextEvent;
    std::function<QWidget*(const TransientEvent& event, QWidget* parent)> bluetoothEvent;

    // Facts read through the entries above; absent entries give the empty answer.
    [[nodiscard]] WingSources sources() const;

Q_SIGNALS:
    // A fact above changed: closed views decide their wings again.
    void changed();
    // A battery event (its text is in `battery`) or a Bluetooth event just happened.
    void batteryEventArrived();
    void bluetoothEventArrived(const kyrozand::TransientEvent& event);
};

} // namespace kyrozand
