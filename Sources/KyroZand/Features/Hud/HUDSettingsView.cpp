/*
 * Builds the HUD settings form and keeps it in step with the services behind it. The constructor
 * creates the widgets, sends user actions on to the services and ties the services' change signals
 * to refresh(), which reads the state again and rewrites the widgets. Values therefore travel in a
 * circle: a click goes to a service, and what the service then reports is what the pane shows. The
 * volume slider is the exception, as its draft level stays local during a drag and is sent on
 * release if the output and control are still the same.
 */
#include "Features/Hud/HUDSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/MediaKeyInterceptor.h"
#include "Features/Hud/PluginVolumeRegistry.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Panel/PanelSymbols.h"
#include "Plugins/NativePluginStore.h"
#include "Settings/SettingsStatusSymbol.h"
#include "Support/ElidedLabel.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

const QColor kGreen(0x30, 0xD1, 0x58);
const QColor kOrange(0xFF, 0x9F, 0x0A);

// A symbol and a sentence in one line, the sentence secondary and shown verbatim.
QWidget* statusRow(const QString& symbol, const QColor& color, const QString& text, QWidget* parent,
                   SettingsStatusSymbol** symbolOut = nullptr, QLabel** textOut = nullptr) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new SettingsStatusSymbol(row);
    icon->show(symbol, color);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* label = SettingsForm::plainLabel(text, row);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    // Both out pointers are optional. The access row asks for them because refresh() swaps its
    // symbol and sentence; rows with fixed content leave them null.
    if (symbolOut)
        *symbolOut = icon;
    if (textOut)
        *textOut = label;
    return row;
}

} // namespace

// The braces fill Services by position, so this order must match the order of its members. The
// pane borrows these shared objects; the parent widget owns the pane.
HUDSettingsView* HUDSettingsView::make(QWidget* parent) {
    return new HUDSettingsView({VolumeTargetManager::shared(), HUDVolumeManager::shared(),
                                NativePluginStore::shared().volumeRegistry(), SettingsStore::shared(),
                                MediaKeyInterceptor::shared(), HUDBrightnessManager::shared(),
                                UserDefaults::shared()},
                               parent);
}

// A level of 0.125 gives 12.5, which rounds to "13%"; 0.004 gives 0.4 and shows as "0%".
QString HUDSettingsView::levelText(float level) {
    return QString::number(std::lround(static_cast<double>(level) * 100.0)) + QLatin1Char('%');
}

// The pane stores references, so the services must outlive it. Each connection names the pane as
// its receiver, so Qt drops them when the pane is destroyed.
HUDSettingsView::HUDSettingsView(Services services, QWidget* parent) : SettingsForm(parent), s_(services) {
    setObjectName(QStringLiteral("hudSettings"));

    const Section system = addSection(QStringLiteral("System HUD"));
    replace_ = new QCheckBox(QStringLiteral("Replace system HUD"), system.box);
    system.form->addRow(replace_);
    system.form->addRow(
        note(QStringLiteral("Volume, brightness and mute changes appear inside the Zand instead of "
                            "the desktop's own indicator. Media keys are intercepted while this is "
                            "on; turning it off gives the keys back to the desktop immediately."),
             system.box));
    // Starts blank; refresh() sets symbol, color and text before the row can be seen.
    access_ = statusRow(QString(), QColor(), QString(), system.box, &accessSymbol_, &accessText_);
    system.form->addRow(access_);
    grabWarning_ =
        statusRow(QStringLiteral("exclamationmark.triangle.fill"), kOrange,
                  QStringLiteral("Could not install the media-key key grab. Try toggling the setting off "
                                 "and on, or relaunch KyroZand."),
                  system.box);
    system.form->addRow(grabWarning_);

    const Section control = addSection(QStringLiteral("Volume control"));
    outputName_ = new ElidedLabel(QString(), control.box);
    control.form->addRow(QStringLiteral("System audio output"), outputName_);
    picker_ = new QComboBox(control.box);
    // The width follows the minimum length set below rather than the longest entry, so a long
    // endpoint name does not widen the pane.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(16);
    control.form->addRow(QStringLiteral("Control volume with"), picker_);
    control.form->addRow(
        note(QStringLiteral("Saved for this audio output. Headphones and other outputs keep their "
                            "own controls. This changes KyroZand\u2019s controls and media keys; the "
                            "desktop's sound slider is unchanged."),
             control.box));
    // Slider, level, buttons, status and hint share this parent, so refresh() hides them together
    // when the output is not routed.
    controls_ = new QWidget(control.box);
    auto* group = new QVBoxLayout(controls_);
    group->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, controls_);
    // QSlider holds whole numbers only, so the level is kept in thousandths: 0.437 is position
    // 437.
    slider_->setRange(0, 1000);
    slider_->setAccessibleName(QStringLiteral("Selected output volume"));
    row->addWidget(slider_, 1);
    level_ = plainLabel(QString(), controls_);
    // A fixed width keeps the slider from changing length between "5%" and "100%".
    level_->setFixedWidth(40);
    level_->setAlignment(Qt::AlignCenter);
    QFont digits = level_->font();
    // Digits of one width, so the level does not jitter as it changes.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    level_->setFont(digits);
    row->addWidget(level_);
    mute_ = new QPushButton(QStringLiteral("Mute"), controls_);
    row->addWidget(mute_);
    check_ = new QPushButton(QStringLiteral("Check Control"), controls_);
    row->addWidget(check_);
    group->addLayout(row);
    status_ = note(QString(), controls_);
    group->addWidget(status_);
    replaceHint_ = plainLabel(
        QStringLiteral("Turn on Replace system HUD to use this control with your volume keys."), controls_);
    replaceHint_->setWordWrap(true);
    QFont caption = replaceHint_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    replaceHint_->setFont(caption);
    group->addWidget(replaceHint_);
    control.form->addRow(controls_);

    const Section external = addSection(QStringLiteral("External changes"));
    external_ = new QCheckBox(QStringLiteral("Show HUD when volume changes externally"), external.box);
    external.form->addRow(external_);
    external.form->addRow(
        note(QStringLiteral("Also shows the Zand\u2019s HUD when volume or mute is changed by another "
                            "app, headphones, an external keyboard, or the desktop's sound slider."),
             external.box));

    const Section brightness = addSection(QString());
    // The section holds nothing but the message below, so the whole box is shown or hidden with
    // it.
    brightnessSection_ = brightness.box;
    brightness.form->addRow(
        statusRow(QStringLiteral("sun.max.trianglebadge.exclamationmark"), QColor(),
                  QStringLiteral("Display brightness control is unavailable on this computer; "
                                 "brightness keys are passed through to the system."),
                  brightness.box));

    // The setting is stored first, so the refresh() at the end reads the new value back.
    // Permission is requested only when switching on without access; otherwise the status is just
    // read again.
    connect(replace_, &QCheckBox::toggled, this, [this](bool on) {
        s_.settings.setReplaceSystemHUD(on);
        if (on && !s_.interceptor.axStatus())
            s_.interceptor.requestPermission();
        else
            s_.interceptor.refreshPermissionStatus();
        refresh();
    });
    connect(external_, &QCheckBox::toggled, this, [this](bool on) {
        s_.defaults.setBoolean(QString::fromLatin1(SneakPeekCoordinator::showOnExternalChangeKey), on);
    });
    // Qt emits activated only for a choice made by the user, so rebuilding the list in
    // fillPicker() never selects a control.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString tag = picker_->itemData(index).toString();
        if (!tag.isEmpty())
            s_.volume.select(tag);
    });
    connect(slider_, &QSlider::sliderPressed, this, &HUDSettingsView::sliderPressed);
    connect(slider_, &QSlider::sliderReleased, this, &HUDSettingsView::sliderReleased);
    // Moving the slider only updates the draft. The write happens in sliderReleased(), so one drag
    // sends at most one level.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { draftVolume_ = value / 1000.0; });
    connect(mute_, &QPushButton::clicked, this,
            [this] { s_.volume.perform(zand::PluginVolumeOperation::toggleMute()); });
    // Sends the control's present level back to it, which exercises the write path without asking
    // for a different level.
    connect(check_, &QPushButton::clicked, this, [this] {
        s_.volume.perform(zand::PluginVolumeOperation::setVolume(static_cast<double>(s_.volume.volume())));
    });

    connect(&s_.volume, &VolumeTargetManager::changed, this, &HUDSettingsView::refresh);
    connect(&s_.hardware, &HUDVolumeManager::changed, this, &HUDSettingsView::refresh);
    connect(&s_.registry, &PluginVolumeRegistry::changed, this, &HUDSettingsView::refresh);
    connect(&s_.interceptor, &MediaKeyInterceptor::changed, this, &HUDSettingsView::refresh);
    connect(&s_.brightness, &HUDBrightnessManager::changed, this, &HUDSettingsView::refresh);
    // The signal names the changed key, and only the two settings shown as checkboxes here call
    // for a refresh.
    connect(&s_.defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kReplaceSystemHUD ||
            key == QLatin1String(SneakPeekCoordinator::showOnExternalChangeKey))
            refresh();
    });
    // Must come last, since refresh() uses nearly all the widget pointers set above.
    refresh();
}

void HUDSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Access may have changed while the pane was hidden, so it is checked again before the rows
    // are redrawn.
    s_.interceptor.refreshPermissionStatus();
    draftVolume_ = s_.volume.volume();
    refresh();
}

// Identifies what a drag applies to: the output in use and the control chosen for it. If either
// differs, the two lists compare unequal.
QStringList HUDSettingsView::context() const {
    return {s_.hardware.outputUID(), s_.volume.selectionID()};
}

// While editingVolume_ is set, refresh() leaves slider and draft alone, so a level reported during
// the drag cannot pull the handle away.
void HUDSettingsView::sliderPressed() {
    editingVolume_ = true;
    volumeContext_ = context();
}

void HUDSettingsView::sliderReleased() {
    // Cleared before the write, so that a refresh() caused by it may move the slider again.
    editingVolume_ = false;
    // A drag during which the output or the chosen control changed sends nothing.
    if (volumeContext_ && *volumeContext_ == context())
        s_.volume.perform(zand::PluginVolumeOperation::setVolume(draftVolume_));
    volumeContext_.reset();
    // Back to the control's own level, whether or not the draft was sent; a dropped drag thus
    // returns the handle to the real value.
    draftVolume_ = s_.volume.volume();
    refresh();
}

// Rebuilds the list from the registry on each refresh. Every entry carries its selection ID as
// item data, which is what the picker's handler passes to select().
void HUDSettingsView::fillPicker(bool routed) {
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    picker_->addItem(QStringLiteral("System audio control"),
                     QString::fromLatin1(VolumeTargetManager::systemSelection));
    const QString selection = s_.volume.selectionID();
    // Tracks whether the saved selection has an entry of its own, either the system control or a
    // registered endpoint.
    bool listed = selection == QLatin1String(VolumeTargetManager::systemSelection);
    for (const RegisteredVolumeEndpoint& endpoint : s_.registry.endpoints()) {
        const QString tag = QString::fromStdString(endpoint.id());
        picker_->addItem(QString::fromStdString(endpoint.state.name), tag);
        listed = listed || tag == selection;
    }
    // A routed control whose endpoint is not registered still gets an entry, so the picker shows
    // the saved choice instead of seeming to have switched to the system control.
    if (routed && !listed)
        picker_->addItem(QStringLiteral("Saved control (unavailable)"), selection);
    // findData() returns -1 for a selection without an entry; the picker then falls back to index
    // 0, the system control.
    picker_->setCurrentIndex(std::max(0, picker_->findData(selection)));
}

// Safe to call repeatedly from any of the change signals: it writes to the widgets only, with
// signals blocked where a new value would otherwise look like user input.
void HUDSettingsView::refresh() {
    const bool replacing = s_.settings.replaceSystemHUD();
    {
        // Without the blocker, setChecked() would emit toggled, storing the setting again and
        // possibly asking for permission.
        const QSignalBlocker quiet(replace_);
        replace_->setChecked(replacing);
    }
    const bool ax = s_.interceptor.axStatus();
    access_->setVisible(replacing);
    accessSymbol_->show(ax ? QStringLiteral("checkmark.circle.fill")
                           : QStringLiteral("exclamationmark.triangle.fill"),
                        ax ? kGreen : kOrange);
    accessText_->setText(ax ? QStringLiteral("Media keys can be intercepted in this X11 session")
                            : QStringLiteral("Media keys can only be intercepted in an X11 session"));
    // Shown only when a grab was wanted and access exists; without access the row above already
    // gives the reason.
    grabWarning_->setVisible(replacing && ax && s_.interceptor.tapCreationFailed());

    outputName_->setText(s_.volume.outputName());
    const bool routed = s_.volume.isRouted(s_.hardware.outputUID());
    fillPicker(routed);
    picker_->setEnabled(s_.volume.outputCanBeMapped());

    controls_->setVisible(routed);
    const bool available = s_.volume.available();
    const bool busy = s_.volume.busy();
    if (!editingVolume_) {
        draftVolume_ = s_.volume.volume();
        // Blocked so that valueChanged does not replace the draft with its rounded position:
        // 0.43210 would become 0.432.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(draftVolume_ * 1000.0)));
    }
    // No new drag or check can begin while an operation is running or the control is unavailable.
    slider_->setEnabled(available && !busy);
    level_->setText(available ? levelText(s_.volume.volume()) : QStringLiteral("\u2014"));
    mute_->setText(s_.volume.isMuted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    mute_->setEnabled(s_.volume.canMute() && !busy);
    check_->setEnabled(available && !busy);
    // A status from the volume service takes precedence; the ready sentence fills in only when
    // there is none.
    status_->setText(
        !s_.volume.status().isEmpty()
            ? s_.volume.status()
            : s_.volume.targetName() +
                  QStringLiteral(" is ready. Check control verifies the current level without changing it."));
    // Sits inside the control group, so it is seen only when the output is routed and replacement
    // is off.
    replaceHint_->setVisible(!replacing);

    {
        // An unset preference counts as on. The blocker keeps that default from being written to
        // the store merely by showing it.
        const QSignalBlocker quiet(external_);
        external_->setChecked(
            s_.defaults.boolean(QString::fromLatin1(SneakPeekCoordinator::showOnExternalChangeKey))
                .value_or(true));
    }
    // Reversed on purpose: the section is a notice, visible only while brightness cannot be
    // controlled.
    brightnessSection_->setVisible(!s_.brightness.isAvailable());
}

} // namespace kyrozand
