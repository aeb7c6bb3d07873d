#pragma once

// The "Mirror" settings pane: the default camera and the flip. It never starts the
// camera and does not count as a visible mirror.

#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;

namespace kyrozand {

class MirrorManager;

class MirrorSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    explicit MirrorSettingsView(MirrorManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] QComboBox* cameraPicker() const { return camera_; }
    [[nodiscard]] QCheckBox* flipToggle() const { return flip_; }
    [[nodiscard]] QWidget* accessSection() const { return access_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    MirrorManager& manager_;
    QComboBox* camera_ = nullptr;
    QCheckBox* flip_ = nullptr;
    QWidget* access_ = nullptr;
};

} // namespace kyrozand
