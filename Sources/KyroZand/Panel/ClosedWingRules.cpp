/*
 * Turns one snapshot of facts into what each wing shows, and computes the closed row's geometry,
 * without keeping any state. The two wings are decided separately from the same sources, so they
 * can show different subjects: a Bluetooth event takes only the right wing while the left goes on
 * to the run or media. Every early return settles a wing, so the order of the tests is the
 * priority.
 */
#include "Panel/ClosedWingRules.h"

#include <QUuid>

#include <algorithm>

namespace kyrozand::ClosedWingRules {

LeftWing left(const WingSources& s) {
    if (s.peekVisible)
        return {LeftWingContent::hudPeek, {8, 0}, peekWidth};
    if (s.transient && s.transient->kind == TransientEvent::Kind::battery && s.batteryLiveActivity)
        return {LeftWingContent::batteryStatus, {10, 4}, 0};
    if (s.activeRun)
        return {LeftWingContent::automationButton, {10, 10}, 0};
    if (s.mediaLiveActivity)
        return {LeftWingContent::media, {7, 3}, 0};
    return {};
}

RightWing right(const WingSources& s) {
    RightWing wing;
    if (s.peekVisible) {
        wing.content = RightWingContent::hudPeek;
        wing.margins = {0, 8};
        wing.fixedWidth = peekWidth;
        return wing;
    }
    // This branch returns even when the battery setting is off, so the right wing stays empty for
    // the event, while the left wing falls through to the run or media.
    if (s.transient && s.transient->kind == TransientEvent::Kind::battery) {
        if (s.batteryLiveActivity) {
            wing.content = RightWingContent::batteryEvent;
            wing.margins = {8, 8};
        }
        return wing;
    }
    if (s.transient && s.transient->kind == TransientEvent::Kind::bluetooth) {
        wing.content = RightWingContent::bluetoothEvent;
        wing.margins = {8, 8};
        return wing;
    }
    if (s.activeRun) {
        wing.content = RightWingContent::automationTitle;
        wing.margins = {8, 8};
        wing.maxWidth = automationTitleMaxWidth;
        return wing;
    }
    wing.content = RightWingContent::liveActivities;
    wing.parts.append(LiveActivity::moduleActivity);
    if (s.mediaLiveActivity)
        wing.parts.append(LiveActivity::media);
    if (s.timerLiveActivity)
        wing.parts.append(LiveActivity::timer);
    if (s.calendarLiveActivity)
        wing.parts.append(LiveActivity::calendar);
    if (s.todosLiveActivity)
        wing.parts.append(LiveActivity::todos);
    // The media part is listed on its setting alone, but the trailing 8 also needs existing
    // playback.
    wing.margins = {3, s.mediaLiveActivity && s.mediaPlaybackExists ? 8.0 : 0.0};
    return wing;
}

QString automationLabel(const AutomationRunSummary& run) {
    return run.hasSteps && run.lastStepWaitsForReview ? QStringLiteral("Needs review")
                                                      : QStringLiteral("Running");
}

QString automationDetail(const AutomationRunSummary& run) {
    return run.hasSteps ? run.lastStepTitle : run.title;
}

QString workflowItemID(const QString& workflowID) {
    const QUuid uuid(workflowID);
    // Braced and plain UUIDs give the same ID; text that does not parse is kept and only
    // upper-cased.
    const QString text = uuid.isNull() ? workflowID : uuid.toString(QUuid::WithoutBraces);
    return QStringLiteral("workflow:") + text.toUpper();
}

QColor batteryEventColor(bool lastEventIsLowBattery, bool isCharging, bool isCharged) {
    // The system's red and green as they look on a dark surface.
    if (lastEventIsLowBattery)
        return QColor(0xFF, 0x45, 0x3A);
    if (isCharging || isCharged)
        return QColor(0x32, 0xD7, 0x4B);
    return QColor(Qt::white);
}

double wingWidth(double leftWidth, double rightWidth) {
    return std::max(leftWidth, rightWidth);
}

// With size 400 x 40, gap 200, wing 80 and height 30, the gap spans x 100 to 300, the wings start
// at 20 and 300, and top is 5. Nothing is clamped: at width 300 the left wing starts at -30.
RowFrames rowFrames(QSizeF size, double gapWidth, double wingWidth, double height) {
    const double middle = size.width() / 2;
    const double top = (size.height() - height) / 2;
    const QRectF gap(middle - gapWidth / 2, top, gapWidth, height);
    return {QRectF(gap.left() - wingWidth, top, wingWidth, height), gap,
            QRectF(gap.right(), top, wingWidth, height)};
}

double rowHeight(double safeAreaTop) {
    return std::max(30.0, safeAreaTop);
}

} // namespace kyrozand::ClosedWingRules
