/*
 * Shows the default camera, the flip and a notice about disabled access, all filled from the
 * manager. User input goes to the manager's setters, whose change signal leads back to refresh(),
 * which rebuilds the controls with their signals blocked so the loop ends there. Showing the pane
 * updates access and devices but starts no session.
 */
#include "Features/Mirror/MirrorSettingsView.h"

#include "Features/Mirror/MirrorManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

namespace kyrozand {

MirrorSettingsView::MirrorSettingsView(MirrorManager& manager, QWidget* parent)
    : SettingsForm(parent), manager_(manager) {
    const Section mirror = addSection(QStringLiteral("Mirror"));
    camera_ = new QComboBox(mirror.box);
    camera_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    camera_->setMinimumContentsLength(18);
    mirror.form->addRow(plainLabel(QStringLiteral("Default camera"), mirror.box), camera_);
    flip_ = new QCheckBox(QStringLiteral("Flip preview horizontally (mirror)"), mirror.box);
    mirror.form->addRow(flip_);

    // Only while access is off. No desktop page grants a camera device, so the row with
    // a button to such a page is left out and only the explanation stays.
    const Section access = addSection(QString());
    access_ = access.box;
    access.form->addRow(note(
        QStringLiteral("Camera access is currently disabled for KyroZand, so the mirror can't show a preview."),
        access.box));

    // The activated signal comes from a user's choice, not from filling the list. Choosing the
    // current entry again is ignored, so it causes no write and no change signal.
    connect(camera_, &QComboBox::activated, this, [this](int index) {
        const QString id = camera_->itemData(index).toString();
        if (id != manager_.selectedCameraID())
            manager_.setSelectedCameraID(id);
    });
    connect(flip_, &QCheckBox::toggled, this, [this](bool on) { manager_.setMirrored(on); });
    connect(&manager_, &MirrorManager::changed, this, &MirrorSettingsView::refresh);
    refresh();
}

void MirrorSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // The access status goes first because the device list depends on it. If either changes, the
    // manager's signal refreshes the pane.
    manager_.refreshAuthStatus();
    manager_.refreshDevices();
}

void MirrorSettingsView::refresh() {
    // Filling the controls must never write a setting back.
    const QSignalBlocker blockCamera(camera_);
    const QSignalBlocker blockFlip(flip_);
    const QString selected = manager_.selectedCameraID();
    camera_->clear();
    camera_->addItem(QStringLiteral("Automatic"), QString());
    // An empty id matches the "Automatic" entry. A saved camera that is not connected gets an
    // entry of its own below, so findData() has something to select and the saved choice stays
    // visible.
    bool found = selected.isEmpty();
    for (const CameraDevice& device : manager_.devices()) {
        camera_->addItem(device.localizedName, device.uniqueID);
        found = found || device.uniqueID == selected;
    }
    if (!found)
        camera_->addItem(QStringLiteral("Last selected camera (disconnected)"), selected);
    camera_->setCurrentIndex(camera_->findData(selected));
    flip_->setChecked(manager_.isMirrored());
    // An undecided status keeps the notice hidden, since access has not been refused.
    const MirrorAuthStatus status = manager_.authStatus();
    access_->setVisible(status == MirrorAuthStatus::denied || status == MirrorAuthStatus::restricted);
}

} // namespace kyrozand
