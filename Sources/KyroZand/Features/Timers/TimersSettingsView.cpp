/*
 * Builds the pane's three sections and keeps their controls in step with two shared objects, the
 * timer manager and the banner service. A user's change goes from a control's signal straight to a
 * manager setter, and the manager's changed signal leads back to sync, which reloads the controls
 * with their signals blocked so that nothing is written back. The notification row has its own
 * path: the banner service's status picks a Row value, and that value decides text, symbol and
 * buttons. Both references must outlive the pane.
 */
#include "Features/Timers/TimersSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "Features/Timers/TimerBannerService.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersStepper.h"
#include "Panel/PanelSymbols.h"
#include "Settings/SettingsStatusSymbol.h"
#include "Support/DesktopSettings.h"

namespace kyrozand {
namespace {

// Draws a named symbol into a transparent 32 by 32 pixmap. The colour is baked in at that moment,
// so a later palette change does not recolour the icon.
QIcon symbolIcon(const QString& name, const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    PanelSymbols::paint(p, name, QRectF(0, 0, 32, 32), color);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

const QColor kGreen(0x30, 0xD1, 0x58);
const QColor kYellow(0xFF, 0xD6, 0x0A);

} // namespace

TimersSettingsView::TimersSettingsView(TimerManager& manager, TimerBannerService& banners, QWidget* parent)
    : SettingsForm(parent), manager_(manager), banners_(banners) {
    setObjectName(QStringLiteral("timersSettings"));

    const Section completion = addSection(QStringLiteral("Completion"));
    auto* soundRow = new QWidget(completion.box);
    auto* soundLayout = new QHBoxLayout(soundRow);
    soundLayout->setContentsMargins(0, 0, 0, 0);
    sound_ = new QComboBox(soundRow);
    {
        // Filling the picker is no choice of the user's.
        const QSignalBlocker quiet(sound_);
        // Each entry shows the title but carries the raw name as its data. The raw name is what
        // gets stored, and the entries keep the order of the options list, which sync relies on
        // when it selects by index.
        for (const QString& name : TimerManager::completionSoundOptions())
            sound_->addItem(TimerManager::completionSoundTitle(name), name);
    }
    soundLayout->addWidget(sound_, 1);
    preview_ = new QToolButton(soundRow);
    preview_->setAutoRaise(true);
    preview_->setIcon(
        symbolIcon(QStringLiteral("speaker.wave.2.fill"), palette().color(QPalette::WindowText)));
    preview_->setToolTip(QStringLiteral("Preview the selected sound"));
    preview_->setAccessibleName(QStringLiteral("Preview the selected sound"));
    soundLayout->addWidget(preview_);
    completion.form->addRow(QStringLiteral("Sound"), soundRow);
    autoOpen_ = new QCheckBox(QStringLiteral("Open the Zand when a timer completes"), completion.box);
    completion.form->addRow(autoOpen_);

    const Section pomodoro = addSection(QStringLiteral("Pomodoro"));
    // The stepper callbacks capture this pointer by value, so they depend on the manager and not
    // on the pane.
    TimerManager* m = &manager_;
    // The order is fixed, since stepper(index) hands these out by position. The braces hold lowest
    // value, highest value and step, so {5, 90, 5} runs from 5 to 90 in fives.
    steppers_ = {
        new TimersStepper(
            QStringLiteral("Focus: "), QStringLiteral(" min"), {5, 90, 5},
            [m] { return m->pomodoroFocusMinutes(); }, [m](qint64 v) { m->setPomodoroFocusMinutes(v); },
            pomodoro.box),
        new TimersStepper(
            QStringLiteral("Short break: "), QStringLiteral(" min"), {1, 30, 1},
            [m] { return m->pomodoroShortBreakMinutes(); },
            [m](qint64 v) { m->setPomodoroShortBreakMinutes(v); }, pomodoro.box),
        new TimersStepper(
            QStringLiteral("Long break: "), QStringLiteral(" min"), {5, 60, 5},
            [m] { return m->pomodoroLongBreakMinutes(); },
            [m](qint64 v) { m->setPomodoroLongBreakMinutes(v); }, pomodoro.box),
        new TimersStepper(
            QStringLiteral("Sessions before long break: "), QString(), {2, 8, 1},
            [m] { return m->pomodoroSessionsPerCycle(); },
            [m](qint64 v) { m->setPomodoroSessionsPerCycle(v); }, pomodoro.box),
    };
    for (TimersStepper* stepper : steppers_)
        pomodoro.form->addRow(stepper);
    autoAdvance_ = new QCheckBox(QStringLiteral("Start next phase automatically"), pomodoro.box);
    pomodoro.form->addRow(autoAdvance_);

    const Section notifications = addSection(QStringLiteral("Notifications"));
    auto* statusRow = new QWidget(notifications.box);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new SettingsStatusSymbol(statusRow);
    statusSymbol_ = symbol;
    statusLayout->addWidget(symbol, 0, Qt::AlignVCenter);
    statusLabel_ = plainLabel(QString(), statusRow);
    statusLabel_->setWordWrap(true);
    statusLabel_->setForegroundRole(QPalette::PlaceholderText);
    statusLayout->addWidget(statusLabel_, 1);
    // Both buttons are always created and placed in the row; syncNotificationRow then shows at
    // most one of them.
    enable_ = new QPushButton(QStringLiteral("Enable Notifications"), statusRow);
    openSettings_ = new QPushButton(QStringLiteral("Open System Settings…"), statusRow);
    statusLayout->addWidget(enable_);
    statusLayout->addWidget(openSettings_);
    notifications.form->addRow(statusRow);

    // The controls take their stored values before any handler below is connected, so opening the
    // pane writes nothing.
    sync();
    syncNotificationRow();

    // An index of -1 means that nothing is selected. It has no item data, and without the check an
    // empty name would be stored.
    connect(sound_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            manager_.setCompletionSoundName(sound_->itemData(index).toString());
    });
    // Plays the stored name, not the picker's current entry. The two differ when the stored name
    // is not among the options and the picker stands empty.
    connect(preview_, &QToolButton::clicked, this, [this] { manager_.play(manager_.completionSoundName()); });
    connect(autoOpen_, &QCheckBox::toggled, this, [this](bool on) { manager_.setAutoOpenOnComplete(on); });
    connect(autoAdvance_, &QCheckBox::toggled, this,
            [this](bool on) { manager_.setPomodoroAutoAdvance(on); });
    // The answer may arrive after the pane is gone. The guarded pointer is null by then, and it
    // has to be tested before banners_ is reached through it. The answer itself is ignored: the
    // service is asked to refresh its status, and the row is redrawn through statusChanged.
    connect(enable_, &QPushButton::clicked, this, [this] {
        QPointer<TimersSettingsView> self(this);
        banners_.ensureNotificationAuthorization([self](bool) {
            if (self)
                self->banners_.refreshNotificationStatus();
        });
    });
    connect(openSettings_, &QPushButton::clicked, this, &TimersSettingsView::openNotificationSettings);
    connect(&manager_, &TimerManager::changed, this, &TimersSettingsView::sync);
    connect(&banners_, &TimerBannerService::statusChanged, this, &TimersSettingsView::syncNotificationRow);
}

// Reloads every control that mirrors the manager. The signal blockers matter: without them,
// setting the picker or a checkbox would run the handlers that write to the manager.
void TimersSettingsView::sync() {
    const QString name = manager_.completionSoundName();
    {
        // A stored name that is none of the options selects none and stays stored.
        const QSignalBlocker quiet(sound_);
        // For an unknown name indexOf gives -1, which clears the selection.
        sound_->setCurrentIndex(TimerManager::completionSoundOptions().indexOf(name));
    }
    // "None" leaves nothing to preview.
    preview_->setEnabled(name != QLatin1String("None"));
    {
        const QSignalBlocker quiet(autoOpen_);
        autoOpen_->setChecked(manager_.autoOpenOnComplete());
    }
    {
        const QSignalBlocker quiet(autoAdvance_);
        autoAdvance_->setChecked(manager_.pomodoroAutoAdvance());
    }
    for (TimersStepper* stepper : steppers_)
        stepper->sync();
}

// Works in two steps: first the service's state is reduced to one Row value, then buttons, text
// and symbol are all set from that value. Keeping to this order stops the parts of the row from
// disagreeing, and notificationRow() reports the same value.
void TimersSettingsView::syncNotificationRow() {
    auto* symbol = statusSymbol_;
    // Checked before the status: without a bundle the status is not even read, and neither button
    // is shown.
    if (!banners_.hasBundle()) {
        row_ = Row::noBundle;
    } else {
        switch (banners_.status()) {
        case TimerBannerService::Status::authorized:
            row_ = Row::authorized;
            break;
        case TimerBannerService::Status::denied:
            row_ = Row::denied;
            break;
        case TimerBannerService::Status::notDetermined:
            row_ = Row::notDetermined;
            break;
        }
    }
    // Asking for permission is offered only while the question is still open.
    enable_->setVisible(row_ == Row::notDetermined);
    // No page of the desktop's settings to open here: no button.
    openSettings_->setVisible(row_ == Row::denied &&
                              DesktopSettings::canOpen(DesktopSettings::Page::notifications));
    switch (row_) {
    case Row::noBundle:
        statusLabel_->setText(QStringLiteral("Notifications require the bundled KyroZand build."));
        symbol->show(QStringLiteral("exclamationmark.triangle"), kYellow);
        break;
    case Row::authorized:
        statusLabel_->setText(
            QStringLiteral("A banner is posted when a timer finishes — even if KyroZand was quit."));
        symbol->show(QStringLiteral("checkmark.circle.fill"), kGreen);
        break;
    case Row::denied:
        statusLabel_->setText(QStringLiteral("No notification service is running."));
        symbol->show(QStringLiteral("bell.slash"), QColor());
        break;
    case Row::notDetermined:
        statusLabel_->setText(QStringLiteral("Allow notifications to get a banner when a timer finishes."));
        symbol->show(QStringLiteral("bell.badge"), QColor());
        break;
    }
}

// Brings the notification row up to date each time the application shows the pane, as the status
// may have changed while it was hidden. Spontaneous events come from the window system, for
// instance when a minimised window is restored, and are left out.
void TimersSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    if (event->spontaneous())
        return;
    // The last known status is shown at once, then a refresh is requested; a change reaches the
    // row through statusChanged.
    syncNotificationRow();
    banners_.refreshNotificationStatus();
}

// Runs from the button that is visible only while the row is denied and the desktop can open the
// page. The result is dropped, so a failed attempt leaves the pane as it is.
void TimersSettingsView::openNotificationSettings() {
    (void)DesktopSettings::open(DesktopSettings::Page::notifications);
}

} // namespace kyrozand
