#pragma once

// The "Media" pane of the settings window: media on or off, whose media is shown, the
// closed-panel visualizer, the direct Spotify fallback, and how the connection stands.

#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace kyrozand {

class MusicManager;
class UserDefaults;

class MediaSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    MediaSettingsView(MusicManager& manager, UserDefaults& defaults, QWidget* parent = nullptr);

    // The name of the player shown in the fallback's status line.
    [[nodiscard]] static QString fallbackName(const MusicManager& manager);

private:
    void refresh();
    [[nodiscard]] QWidget* statusRow(bool ok, const QString& okText, const QString& failText,
                                     QWidget* parent);

    MusicManager& manager_;
    UserDefaults& defaults_;
    QCheckBox* enabled_ = nullptr;
    QComboBox* source_ = nullptr;
    QCheckBox* visualizer_ = nullptr;
    QCheckBox* fallback_ = nullptr;
    QWidget* adapterRow_ = nullptr;
    QWidget* fallbackRow_ = nullptr;
    QWidget* statusBox_ = nullptr;
};

} // namespace kyrozand
