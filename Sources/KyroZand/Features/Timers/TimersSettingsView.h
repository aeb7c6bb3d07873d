#pragma once

// The settings window's "Timers" pane: the completion sound and its preview, whether
// the panel opens when a timer completes, the pomodoro lengths and cycle, and whether
// completion banners can be shown. Every control writes through the timer manager at
// once and follows changes made elsewhere; the pane never rewrites a value by itself.

#include "Settings/SettingsForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kyrozand {

class TimerBannerService;
class TimerManager;
class TimersStepper;

class TimersSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    enum class Row { noBundle, authorized, denied, notDetermined };

    TimersSettingsView(TimerManager& manager, TimerBannerService& banners, QWidget* parent = nullptr);

    [[nodiscard]] QComboBox* soundPicker() const { return sound_; }
    [[nodiscard]] QToolButton* previewButton() const { return preview_; }
    [[nodiscard]] QCheckBox* autoOpenToggle() const { return autoOpen_; }
    // Focus, short break, long break, sessions.
    [[nodiscard]] TimersStepper* stepper(int index) const { return steppers_.at(index); }
    [[nodiscard]] QCheckBox* autoAdvanceToggle() const { return autoAdvance_; }
    [[nodiscard]] Row notificationRow() const { return row_; }
    [[nodiscard]] QLabel* notificationLabel() const { return statusLabel_; }
    [[nodiscard]] QPushButton* enableButton() const { return enable_; }
    [[nodiscard]] QPushButton* openSettingsButton() const { return openSettings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void syncNotificationRow();
    void openNotificationSettings();

    TimerManager& manager_;
    TimerBannerService& banners_;
    QComboBox* sound_ = nullptr;
    QToolButton* preview_ = nullptr;
    QCheckBox* autoOpen_ = nullptr;
    std::array<TimersStepper*, 4> steppers_{};
    QCheckBox* autoAdvance_ = nullptr;
    Row row_ = Row::notDetermined;
    class SettingsStatusSymbol* statusSymbol_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* enable_ = nullptr;
    QPushButton* openSettings_ = nullptr;
};

} // namespace kyrozand
