#pragma once

// The content of a closed panel: a wing on either side of the camera housing with an
// empty gap exactly as wide as the housing between them. Each wing shows one thing,
// chosen by the wing rules; both wings are laid out as wide as the wider one, and that
// width is handed to the display panel, which sizes the closed panel from it.
//
// A battery or Bluetooth event takes its place in the wings for 3 seconds; a newer
// event replaces the shown one and starts the 3 seconds again. Events are heard only
// while this view exists, which is while its panel is closed.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Panel/ClosedWingRules.h"

class QAbstractButton;

namespace kyrozand {

class MainScheduler;
class PanelHost;
class PanelLabel;
class ScheduledWork;
class SettingsStore;
class WingProviders;

class ClosedNotchView final : public QWidget {
    Q_OBJECT
public:
    ClosedNotchView(PanelHost& host, SettingsStore& settings, WingProviders& providers,
                    MainScheduler& scheduler, QWidget* parent = nullptr);
    ~ClosedNotchView() override;

    [[nodiscard]] QSize sizeHint() const override;

    // What the wings show now, for the panel's tests and for assistive technologies.
    [[nodiscard]] const LeftWing& leftDecision() const { return left_; }
    [[nodiscard]] const RightWing& rightDecision() const { return right_; }
    [[nodiscard]] const std::optional<TransientEvent>& transientEvent() const { return transient_; }
    [[nodiscard]] QWidget* leftWing() const { return leftBox_; }
    [[nodiscard]] QWidget* rightWing() const { return rightBox_; }
    // The measured widths, margins included.
    [[nodiscard]] double leftWidth() const { return measured_ ? measured_->first : 0; }
    [[nodiscard]] double rightWidth() const { return measured_ ? measured_->second : 0; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] WingSources currentSources() const;
    void refresh();
    void refreshWings(bool newEvent);
    void rebuildLeft();
    void rebuildRight();
    void updateTexts();
    void measure();
    void placeWings();
    void showTransient(const TransientEvent& event);
    void showAutomationRun();
    [[nodiscard]] double gapWidth() const;
    [[nodiscard]] double rowHeight() const;

    PanelHost& host_;
    SettingsStore& settings_;
    WingProviders& providers_;
    MainScheduler& scheduler_;
    WingSources sources_;
    LeftWing left_;
    RightWing right_;
    std::optional<TransientEvent> transient_;
    std::unique_ptr<ScheduledWork> transientHide_;
    QPointer<QWidget> leftBox_;
    QPointer<QWidget> rightBox_;
    QPointer<PanelLabel> batteryText_;
    QPointer<QAbstractButton> automationButton_;
    QPointer<PanelLabel> automationDetail_;
    std::optional<std::pair<double, double>> measured_;
    bool built_ = false;
};

} // namespace kyrozand
