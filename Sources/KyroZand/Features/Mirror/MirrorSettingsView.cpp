#include "Features/Mirror/MirrorSettingsView.h"

#include "Features/Mirror/MirrorManager.h"
#include "Settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kyrozand {

MirrorSettingsView::MirrorSettingsView(MirrorManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    QVBoxLayout* rows = nullptr;
    column->addWidget(settingsForm::section(QStringLiteral("Mirror"), rows, this));
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    camera_ = new QComboBox(this);
    camera_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    camera_->setMinimumContentsLength(18);
    form->addRow(QStringLiteral("Default camera"), camera_);
    rows->addLayout(form);
    flip_ = new QCheckBox(QStringLiteral("Flip preview horizontally (mirror)"), this);
    rows->addWidget(flip_);

    // Only while access is off. No desktop page grants a camera device, so the row with
    // a button to such a page is left out and only the explanation stays.
    QVBoxLayout* accessRows = nullptr;
    access_ = settingsForm::section(QString(), accessRows, this);
    QLabel* note = settingsForm::text(
        QStringLiteral("Camera access is currently disabled for KyroZand, so the mirror can't show a preview."),
        access_, settingsForm::secondaryText(this));
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    accessRows->addWidget(note);
    column->addWidget(access_);
    column->addStretch(1);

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
    QWidget::showEvent(event);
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
    bool found = selected.isEmpty();
    for (const CameraDevice& device : manager_.devices()) {
        camera_->addItem(device.localizedName, device.uniqueID);
        found = found || device.uniqueID == selected;
    }
    if (!found)
        camera_->addItem(QStringLiteral("Last selected camera (disconnected)"), selected);
    camera_->setCurrentIndex(camera_->findData(selected));
    flip_->setChecked(manager_.isMirrored());
    const MirrorAuthStatus status = manager_.authStatus();
    access_->setVisible(status == MirrorAuthStatus::denied || status == MirrorAuthStatus::restricted);
}

} // namespace kyrozand
