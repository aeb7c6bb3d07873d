#pragma once

// Which content each closed wing shows, decided from plain facts about the rest of the
// system, so the priorities can be checked without any of the features running.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

namespace kyrozand {

// A battery or Bluetooth event shown beside the notch for a few seconds.
struct TransientEvent {
    enum class Kind { battery, bluetooth };
    Kind kind = Kind::battery;
    // Bluetooth only: what identifies the event for equality.
    QString deviceName;
    bool connected = false;
    // The Bluetooth monitor's own event record, handed unchanged to its wing.
    QVariant payload;

    [[nodiscard]] static TransientEvent battery() { return {}; }
    [[nodiscard]] static TransientEvent bluetooth(QString deviceName, bool connected, QVariant payload = {}) {
        return {Kind::bluetooth, std::move(deviceName), connected, std::move(payload)};
    }

    // Two battery events are equal; Bluetooth events when device name and state match.
    friend bool operator==(const TransientEvent& a, const TransientEvent& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::battery || (a.deviceName == b.deviceName && a.connected == b.connected);
    }
};

// A running automation as the wings tell it.
struct AutomationRunSummary {
    QString workflowID; // UUID text
    QString title;
    bool hasSteps = false;
    QString lastStepTitle;
    bool lastStepWaitsForReview = false;
};

// Everything the wing rules decide on.
struct WingSources {
    bool peekVisible = false;
    std::optional<TransientEvent> transient;
    std::optional<AutomationRunSummary> activeRun;
    bool mediaPlaybackExists = false;
    bool mediaLiveActivity = true;
    bool timerLiveActivity = true;
    bool batteryLiveActivity = true;
    bool calendarLiveActivity = true;
    bool todosLiveActivity = true;
};

enum class LeftWingContent { hudPeek, batteryStatus, automationButton, media, nothing };
enum class RightWingContent {
    hudPeek,
    batteryEvent,
    bluetoothEvent,
    automationTitle,
    liveActivities,
    nothing
};
enum class LiveActivity { moduleActivity, media, timer, calendar, todos };

struct WingMargins {
    double leading = 0;
    double trailing = 0;
    friend bool operator==(const WingMargins&, const WingMargins&) = default;
};

struct LeftWing {
    LeftWingContent content = LeftWingContent::nothing;
    WingMargins margins;
    double fixedWidth = 0; // 0: the content's own width
};

struct RightWing {
    RightWingContent content = RightWingContent::nothing;
    WingMargins margins;
    double fixedWidth = 0;     // 0: the content's own width
    double maxWidth = 0;       // 0: unbounded
    QList<LiveActivity> parts; // live activities only, in order
};

namespace ClosedWingRules {

inline constexpr double peekWidth = 96;
inline constexpr double liveActivitySpacing = 7;
inline constexpr double automationTitleMaxWidth = 150;
inline constexpr double calendarTitleMaxWidth = 72;
inline constexpr int transientSeconds = 3;

// First rule that applies: the peek, a battery event (when its setting is on), a
// running automation, the media wing (when its setting is on), else nothing.
[[nodiscard]] LeftWing left(const WingSources& sources);
// First rule that applies: the peek, a battery event (its wing, or nothing when its
// setting is off), a Bluetooth event, a running automation's step, else the row of
// live activities whose settings are on.
[[nodiscard]] RightWing right(const WingSources& sources);

// "Needs review" when the last step waits for review, else "Running".
[[nodiscard]] QString automationLabel(const AutomationRunSummary& run);
// The last step's title, or the run's title when it has no steps.
[[nodiscard]] QString automationDetail(const AutomationRunSummary& run);
// The workspace item of the run's workflow: "workflow:" and the upper-case UUID.
[[nodiscard]] QString workflowItemID(const QString& workflowID);

// Red for a low-battery event, else green while charging or charged, else white.
[[nodiscard]] QColor batteryEventColor(bool lastEventIsLowBattery, bool isCharging, bool isCharged);

// Both wings are laid out as wide as the wider one, so the gap stays on the notch.
[[nodiscard]] double wingWidth(double leftWidth, double rightWidth);

// The closed row in an area of `size`: the gap of `gapWidth` centred (the panel is
// centred on the notch), a wing of `wingWidth` on either side, all `height` high and
// centred vertically.
struct RowFrames {
    QRectF left;
    QRectF gap;
    QRectF right;
    friend bool operator==(const RowFrames&, const RowFrames&) = default;
};
[[nodiscard]] RowFrames rowFrames(QSizeF size, double gapWidth, double wingWidth, double height);
// The row's height: at least 30, more when the screen's housing is taller.
[[nodiscard]] double rowHeight(double safeAreaTop);

} // namespace ClosedWingRules

} // namespace kyrozand
