#pragma once

// The "HUD" settings pane: whether the notch replaces the desktop's own volume and
// brightness indicator (and takes the media keys), which control the volume keys drive
// for the current audio output, a small control row for a chosen plugin control, and
// whether changes made elsewhere show the peek. It keeps no state beyond a slider drag.

#include <QStringList>

#include <optional>

#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace kyrozand {

class HUDBrightnessManager;
class HUDVolumeManager;
class MediaKeyInterceptor;
class PluginVolumeRegistry;
class SettingsStore;
class UserDefaults;
class VolumeTargetManager;

class HUDSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    struct Services {
        VolumeTargetManager& volume;
        HUDVolumeManager& hardware;
        PluginVolumeRegistry& registry;
        SettingsStore& settings;
        MediaKeyInterceptor& interceptor;
        HUDBrightnessManager& brightness;
        UserDefaults& defaults;
    };

    explicit HUDSettingsView(Services services, QWidget* parent = nullptr);
    // The pane of the running program.
    [[nodiscard]] static HUDSettingsView* make(QWidget* parent);

    // The level as the pane shows it: whole percent, halves away from zero.
    [[nodiscard]] static QString levelText(float level);

    // Parts for those who drive the pane.
    QCheckBox* replaceToggle() const { return replace_; }
    QCheckBox* externalToggle() const { return external_; }
    QComboBox* picker() const { return picker_; }
    QSlider* slider() const { return slider_; }
    QLabel* level() const { return level_; }
    QPushButton* muteButton() const { return mute_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* statusText() const { return status_; }
    QWidget* controlGroup() const { return controls_; }
    QWidget* accessRow() const { return access_; }
    QLabel* accessText() const { return accessText_; }
    QWidget* grabWarning() const { return grabWarning_; }
    QWidget* brightnessSection() const { return brightnessSection_; }
    QLabel* replaceHint() const { return replaceHint_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillPicker(bool routed);
    void sliderPressed();
    void sliderReleased();
    [[nodiscard]] QStringList context() const;

    Services s_;
    QCheckBox* replace_ = nullptr;
    QWidget* access_ = nullptr;
    class SettingsStatusSymbol* accessSymbol_ = nullptr;
    QLabel* accessText_ = nullptr;
    QWidget* grabWarning_ = nullptr;
    QLabel* outputName_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* controls_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* level_ = nullptr;
    QPushButton* mute_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* replaceHint_ = nullptr;
    QCheckBox* external_ = nullptr;
    QWidget* brightnessSection_ = nullptr;

    double draftVolume_ = 0;
    bool editingVolume_ = false;
    std::optional<QStringList> volumeContext_;
};

} // namespace kyrozand
