/*
 * Builds three sections of controls, then fills them from the settings store, the panel
 * controller, the system tray and the accessibility bus. Input goes straight to the store or the
 * controller, and change signals from these sources call the refresh methods, which block a
 * control's signals while setting it so that showing a value does not store it again. The login
 * entry has no such signal here: it is read on show, on window activation and after a click on its
 * switch. The builders must run before the refresh methods, which use the widgets made there.
 */
#include "Settings/GeneralSettingsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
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

#include "Panel/PanelSymbols.h"
#include "Settings/SettingsText.h"
#include "ShelfController.h"
#include "Support/ElidedLabel.h"
#include "Support/ProgramIdentity.h"
#include "Support/QuitRequest.h"
#include "Support/SettingsStore.h"
#include "Support/SystemTray.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"

#ifndef KYROZAND_VERSION
#define KYROZAND_VERSION ""
#endif

namespace kyrozand {

namespace {

QIcon powerIcon() {
    QPixmap pixmap(QSize(32, 32));
    // At ratio 2 the 32 by 32 pixels count as 16 by 16 units, which is why the symbol is painted
    // into a 16 by 16 rectangle. The ratio must be set before the painter opens the pixmap.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PanelSymbols::paint(painter, QStringLiteral("power"), QRectF(0, 0, 16, 16), ZandStyle::destructiveText());
    // Painting has to end before the icon takes the pixmap, which must not be copied while a
    // painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

GeneralSettingsView::GeneralSettingsView(ShelfController& controller, SettingsStore& settings,
                                         QWidget* parent)
    : GeneralSettingsView(controller, settings, SystemTray::shared(), parent) {}

GeneralSettingsView::GeneralSettingsView(ShelfController& controller, SettingsStore& settings,
                                         SystemTray& tray, QWidget* parent)
    : SettingsForm(parent), controller_(controller), settings_(settings), tray_(tray) {
    setObjectName(QStringLiteral("generalPane"));
    buildBehavior();
    buildDisplays();
    buildSystem();
    refreshSettings();
    refreshDisplays();
    refreshPanelCount();
    refreshSystemTray();
    refreshAccessibilityBus();
    connect(&tray_, &SystemTray::stateChanged, this, &GeneralSettingsView::refreshSystemTray);
    connect(&AccessibilityBus::shared(), &AccessibilityBus::stateChanged, this,
            &GeneralSettingsView::refreshAccessibilityBus);
    // Asked once the notes are filled and the signal is connected, so a state change that follows
    // from it reaches refreshSystemTray.
    tray_.ask();

    // A change to one of these three keys refreshes all the controls that refreshSettings fills;
    // other keys are ignored. A further control for a stored setting needs its key added here, or
    // it goes stale when the setting changes elsewhere.
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kOpenOnHover || key == SettingsStore::kHoverDelay ||
            key == SettingsStore::kShowOnAllDisplays)
            refreshSettings();
    });
    connect(&controller_, &ShelfController::displaysChanged, this, &GeneralSettingsView::refreshDisplays);
    connect(&controller_, &ShelfController::panelsChanged, this, &GeneralSettingsView::refreshPanelCount);
    // The label got its first text in buildSystem; from here on it follows the signal.
    connect(&controller_, &ShelfController::shortcutAvailableChanged, this,
            [this](bool available) { shortcut_->setText(shortcutText(available)); });
}

QString GeneralSettingsView::shortcutText(bool available) {
    return available ? QStringLiteral("Ctrl+Alt+N (system-wide)")
                     : QStringLiteral("Unavailable \u2014 Ctrl+Shift+N works inside KyroZand");
}

QString GeneralSettingsView::noSystemTrayText() {
    return QStringLiteral("This desktop shows no system tray: Settings, Quit and the panel commands "
                          "are in the menu of the gear in the open Zand.");
}

QString GeneralSettingsView::systemTrayWaitsText() {
    return QStringLiteral("The system tray does not answer: the KyroZand icon appears there once it does. "
                          "Until then, Settings, Quit and the panel commands are in the menu of the gear in "
                          "the open Zand.");
}

QString GeneralSettingsView::systemTrayStoppedText() {
    return QStringLiteral("The system tray stopped answering: the KyroZand icon is not shown. Settings, Quit "
                          "and the panel commands are in the menu of the gear in the open Zand.");
}

QString GeneralSettingsView::accessibilityBusText(AccessibilityBus::State state) {
    switch (state) {
    case AccessibilityBus::State::waiting:
        return QStringLiteral("The accessibility bus does not answer: screen readers reach KyroZand once it "
                              "does.");
    case AccessibilityBus::State::silent:
        return QStringLiteral("The accessibility bus stopped answering: screen readers reach KyroZand again "
                              "once it answers.");
    case AccessibilityBus::State::closed:
        return QStringLiteral("The accessibility bus closed its connection: screen readers reach KyroZand "
                              "again after KyroZand restarts.");
    // A state without a sentence gives an empty text, and refreshAccessibilityBus takes that as
    // the sign to hide the row.
    default:
        return {};
    }
}

QString GeneralSettingsView::notInstalledText() {
    return QStringLiteral("KyroZand runs from its build folder: login starts this copy, and nothing once "
                          "the folder moves. Install it to start it at login.");
}

// Picks the note by elimination, so the order of the tests matters: first what cannot be read as
// an entry, then the states that need no note, then what the entry starts. With a program that is
// not found, "/opt/old/tool" is reported as not there any more and "tool" as not installed; a
// program that is found is reported as not this copy.
QString GeneralSettingsView::loginEntryText(const LoginItem::Entry& entry) {
    using State = LoginItem::Entry::State;
    const QString replaces = QStringLiteral(" Switching this on replaces it.");
    // Nothing replaces a folder: the user's own, it stays until they move it.
    if (entry.state == State::folder)
        return QStringLiteral("A folder named kyrozand.desktop stands where the autostart entry goes: "
                              "KyroZand cannot start at login until the folder is moved or renamed.");
    if (entry.state == State::unreadable)
        return QStringLiteral("The autostart entry kyrozand.desktop cannot be read.") + replaces;
    // Every remaining state but other is silent, among them ours, the one state that shows the
    // switch as on.
    if (entry.state != State::other)
        return {};
    // Tested before the program is looked at further, because the sentences below would otherwise
    // name nothing.
    if (entry.program.isEmpty())
        return QStringLiteral("The autostart entry kyrozand.desktop starts no program.") + replaces;
    // A path names a program that was there once; a bare name is looked for on the
    // search path, where nothing was found.
    if (!entry.programFound && entry.program.contains(QLatin1Char('/')))
        return QStringLiteral("The autostart entry kyrozand.desktop starts %1, which is not there any more.")
                   .arg(entry.program) +
               replaces;
    if (!entry.programFound)
        return QStringLiteral("The autostart entry kyrozand.desktop starts %1, which is not installed.")
                   .arg(entry.program) +
               replaces;
    return QStringLiteral("The autostart entry kyrozand.desktop starts %1, not this copy of KyroZand.")
               .arg(entry.program) +
           replaces;
}

QString GeneralSettingsView::versionText() {
    const QString version = QStringLiteral(KYROZAND_VERSION);
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

void GeneralSettingsView::buildBehavior() {
    const Section section = addSection(QStringLiteral("Behavior"));
    behavior_ = section.form;

    openOnHover_ = new QCheckBox(QStringLiteral("Open on hover"), section.box);
    openOnHover_->setObjectName(QStringLiteral("openOnHover"));
    // toggled also fires when code changes the check mark, so refreshSettings has to block this
    // box's signals while it shows the stored value.
    connect(openOnHover_, &QCheckBox::toggled, this, [this](bool on) { settings_.setOpenOnHover(on); });
    behavior_->addRow(openOnHover_);

    // Caption, slider and number share one widget and so form a single row, which refreshSettings
    // shows or hides through the slider's parent. Moving the slider into another container would
    // break that.
    auto* row = new QWidget(section.box);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(plainLabel(QStringLiteral("Hover delay"), row));
    delay_ = new QSlider(Qt::Horizontal, row);
    delay_->setObjectName(QStringLiteral("hoverDelay"));
    delay_->setRange(0, delaySteps);
    delay_->setSingleStep(1);
    // A page step is 100 of the 1000 steps, a tenth of the range, against a thousandth for a
    // single step.
    delay_->setPageStep(delaySteps / 10);
    delay_->setAccessibleName(QStringLiteral("Hover delay"));
    // Turns the position into a fraction of the range: 250 of 1000 is stored as 0.25. The cast
    // comes before the division, since whole-number division would give 0 for every position but
    // the last.
    connect(delay_, &QSlider::valueChanged, this,
            [this](int value) { settings_.setHoverDelay(static_cast<double>(value) / delaySteps); });
    rowLayout->addWidget(delay_, 1);
    delayText_ = plainLabel(QString(), row);
    delayText_->setObjectName(QStringLiteral("hoverDelayText"));
    delayText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // With a fixed width the slider keeps its length while the number beside it changes.
    delayText_->setFixedWidth(38);
    delayText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rowLayout->addWidget(delayText_);
    behavior_->addRow(row);
    // No "Haptic feedback" switch: nothing on a Linux desktop gives haptic feedback, so
    // it would change nothing. The stored setting is left as it is.
}

// The order of the rows counts here: refreshDisplays inserts one row per display from index 2 on.
// Whoever adds or removes a row above the button has to adjust that index.
void GeneralSettingsView::buildDisplays() {
    const Section section = addSection(QStringLiteral("Displays"));
    displays_ = section.form;
    runningCount_ = plainLabel(QString(), section.box);
    runningCount_->setObjectName(QStringLiteral("runningZands"));
    runningCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    displays_->addRow(plainLabel(QStringLiteral("Running Zands"), section.box), runningCount_);

    showOnAll_ = new QCheckBox(QStringLiteral("Show on all displays"), section.box);
    showOnAll_->setObjectName(QStringLiteral("showOnAllDisplays"));
    connect(showOnAll_, &QCheckBox::toggled, this, [this](bool on) { settings_.setShowOnAllDisplays(on); });
    displays_->addRow(showOnAll_);

    auto* openAll = new QPushButton(QStringLiteral("Open on All Displays"), section.box);
    openAll->setObjectName(QStringLiteral("openOnAllDisplays"));
    connect(openAll, &QPushButton::clicked, this, [this] { controller_.openAll(); });
    displays_->addRow(openAll);
}

// Makes the tray and bus notes up front, whatever the tray and the bus report at that moment.
// Their refresh methods just show or hide the rows, so a later change of state needs no new
// widgets.
void GeneralSettingsView::buildSystem() {
    const Section section = addSection(QStringLiteral("System"));
    system_ = section.form;
    // Without a system tray, or while it does not answer, the tray item's menu is
    // reachable only from the gear. Which of the two holds is known once the tray answers.
    noTray_ = note(noSystemTrayText(), section.box);
    noTray_->setObjectName(QStringLiteral("noSystemTrayNote"));
    section.form->addRow(noTray_);
    trayWaits_ = note(systemTrayWaitsText(), section.box);
    trayWaits_->setObjectName(QStringLiteral("systemTrayWaitsNote"));
    section.form->addRow(trayWaits_);
    trayStopped_ = note(systemTrayStoppedText(), section.box);
    trayStopped_->setObjectName(QStringLiteral("systemTrayStoppedNote"));
    section.form->addRow(trayStopped_);
    // Starts empty, because the wording depends on the state of the bus; refreshAccessibilityBus
    // sets the text and the visibility together.
    accessibilityBus_ = note(QString(), section.box);
    accessibilityBus_->setObjectName(QStringLiteral("accessibilityBusNote"));
    section.form->addRow(accessibilityBus_);

    auto* loginRow = new QWidget(section.box);
    auto* loginLayout = new QHBoxLayout(loginRow);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    launchAtLogin_ = new QCheckBox(QStringLiteral("Launch at login"), loginRow);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    // Toggling writes to or removes from the system at once, so showLaunchAtLogin must block this
    // signal when it corrects the check mark.
    connect(launchAtLogin_, &QCheckBox::toggled, this, &GeneralSettingsView::launchAtLoginToggled);
    loginLayout->addWidget(launchAtLogin_, 0, Qt::AlignTop);
    auto* notes = new QVBoxLayout;
    notes->setContentsMargins(0, 0, 0, 0);
    // The login entry starts the program that wrote it; from a build folder that is a
    // copy that stops starting once the folder moves.
    if (!ProgramIdentity::isInstalled()) {
        QLabel* notInstalled = note(notInstalledText(), loginRow);
        notInstalled->setObjectName(QStringLiteral("notInstalledNote"));
        notes->addWidget(notInstalled);
    }
    // What an entry that is not this program's starts, so that nobody takes the switch
    // for off by mistake, nor replaces that entry unknowingly.
    loginEntry_ = note(QString(), loginRow);
    loginEntry_->setObjectName(QStringLiteral("loginEntryNote"));
    // Hidden until there is something to say: the entry is first read when the pane is shown.
    loginEntry_->hide();
    notes->addWidget(loginEntry_);
    // The stretch takes up the spare height, which keeps the notes at the top, level with the
    // switch.
    notes->addStretch(1);
    loginLayout->addLayout(notes, 1);
    section.form->addRow(loginRow);

    shortcut_ = plainLabel(shortcutText(controller_.shortcutAvailable()), section.box);
    shortcut_->setObjectName(QStringLiteral("toggleShortcut"));
    shortcut_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    section.form->addRow(plainLabel(QStringLiteral("Toggle shortcut"), section.box), shortcut_);

    auto* version = plainLabel(versionText(), section.box);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    section.form->addRow(plainLabel(QStringLiteral("Version"), section.box), version);

    auto* quit = new QPushButton(powerIcon(), QStringLiteral("Quit KyroZand"), section.box);
    quit->setObjectName(QStringLiteral("quit"));
    ZandStyle::markDestructive(quit);
    // The application's orderly stop runs when the event loop ends.
    connect(quit, &QPushButton::clicked, this, [] { QuitRequest::ask(); });
    section.form->addRow(quit);
}

// Each row needs a different state, so at most one of the three notes shows. When the tray has
// answered and exists, none does.
void GeneralSettingsView::refreshSystemTray() {
    const SystemTray::State state = tray_.state();
    system_->setRowVisible(trayWaits_, state == SystemTray::State::waiting);
    system_->setRowVisible(noTray_, state == SystemTray::State::answered && !tray_.hasTray());
    system_->setRowVisible(trayStopped_, state == SystemTray::State::givenUp);
}

void GeneralSettingsView::refreshAccessibilityBus() {
    const QString text = accessibilityBusText(AccessibilityBus::shared().state());
    accessibilityBus_->setText(text);
    system_->setRowVisible(accessibilityBus_, !text.isEmpty());
}

void GeneralSettingsView::refreshSettings() {
    const bool hover = settings_.openOnHover();
    {
        const QSignalBlocker block(openOnHover_);
        openOnHover_->setChecked(hover);
    }
    // Hides the whole delay row while hovering does not open panels; the stored delay is not
    // touched.
    behavior_->setRowVisible(delay_->parentWidget(), hover);
    const double delay = settings_.hoverDelay();
    delayText_->setText(SettingsText::hoverDelay(delay));
    // While the user drags the handle it is left alone, so a value coming back from the store
    // cannot pull it away from the pointer. The number above is updated even then.
    if (!delay_->isSliderDown()) {
        const QSignalBlocker block(delay_);
        // Clamped first, then rounded to the nearest step: 0.25 becomes 250, and a stored 1.7
        // becomes 1000. As the signals are blocked, showing 1.7 at the end of the slider does not
        // overwrite it with 1.
        delay_->setValue(static_cast<int>(std::lround(std::clamp(delay, 0.0, 1.0) * delaySteps)));
    }
    const QSignalBlocker block(showOnAll_);
    showOnAll_->setChecked(settings_.showOnAllDisplays());
}

// Rebuilds the display rows from scratch instead of comparing the old list with the new one. The
// other rows of the section stay in place.
void GeneralSettingsView::refreshDisplays() {
    // removeRow also deletes the row's widget with its label and button. The guarded pointers let
    // a row that was already destroyed be skipped.
    for (const QPointer<QWidget>& row : std::as_const(displayRows_))
        if (row)
            displays_->removeRow(row.data());
    displayRows_.clear();
    // After the count and the toggle, before "Open on All Displays".
    int at = 2;
    for (const DisplayChoice& display : controller_.displays()) {
        // Made without a parent; the form takes ownership when the row is inserted below.
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* name = new ElidedLabel(display.name, row);
        name->setObjectName(QStringLiteral("displayName"));
        rowLayout->addWidget(name, 1);
        auto* open = new QPushButton(QStringLiteral("Open"), row);
        open->setObjectName(QStringLiteral("openDisplay"));
        open->setProperty("displayID", display.id);
        // The button's handler needs its own copy, since the loop's reference is no longer valid
        // when the click comes.
        const QString id = display.id;
        connect(open, &QPushButton::clicked, this, [this, id] { controller_.open(id); });
        rowLayout->addWidget(open);
        // With two displays the rows land at 2 and 3, in the controller's order, and the button
        // moves down to 4.
        displays_->insertRow(at++, row);
        displayRows_.append(row);
    }
}

void GeneralSettingsView::refreshPanelCount() {
    runningCount_->setText(QString::number(controller_.panels().size()));
}

// Ends the reason with a full stop if it has none, so "Disk full" is shown as "Disk full." after
// the first sentence, and a reason that ends in one is not given a second.
QString GeneralSettingsView::loginChangeFailedText(bool on, const QString& reason) {
    QString why = reason;
    if (!why.endsWith(QLatin1Char('.')))
        why += QLatin1Char('.');
    return (on ? QStringLiteral("Launch at login could not be switched on. ")
               : QStringLiteral("Launch at login could not be switched off. ")) +
           why;
}

void GeneralSettingsView::showLaunchAtLogin(const QString& failure) {
    // Kept as well as shown, because launchAtLoginToggled later passes this very reading to the
    // store as the entry the user agreed to replace. Reading the entry anew at the click would
    // break that link between what was seen and what is replaced.
    shownEntry_ = settings_.launchAtLoginEntry();
    {
        // Without the blocker, correcting the check mark would run launchAtLoginToggled, and
        // merely opening the pane could change the login entry.
        const QSignalBlocker block(launchAtLogin_);
        // An entry of another program, or one that cannot be read, shows as off, and the note
        // explains why.
        launchAtLogin_->setChecked(shownEntry_.state == LoginItem::Entry::State::ours);
    }
    // A click that changed nothing says why beside the switch, in place of what the entry
    // starts (the reason names that entry too), until the pane is looked at again.
    const QString line = failure.isEmpty() ? loginEntryText(shownEntry_) : failure;
    loginEntry_->setText(line);
    loginEntry_->setVisible(!line.isEmpty());
    // Gives screen readers the same line on the switch itself; an empty line clears an earlier
    // one.
    launchAtLogin_->setAccessibleDescription(line);
}

void GeneralSettingsView::launchAtLoginToggled(bool on) {
    // Switching on over an entry of another program is the user's word to replace the
    // entry they were told about, and only that one.
    using State = LoginItem::Entry::State;
    // A folder is left out, as it cannot be replaced. Switching off does not count as consent to
    // replace either, whatever the entry is.
    const bool replaces = on && (shownEntry_.state == State::other || shownEntry_.state == State::unreadable);
    // The result holds a reason if the change failed and is empty if it worked. In both cases the
    // entry is read again afterwards, so a switch-on that failed over another program's entry goes
    // back to off with the reason beside it.
    const auto failed = settings_.setLaunchAtLogin(on, replaces ? std::optional(shownEntry_) : std::nullopt);
    // The toggle tells what really holds; a change that failed is logged by the store and
    // told here.
    showLaunchAtLogin(failed ? loginChangeFailedText(on, *failed) : QString());
}

// Gives the switch its first real state, and clears a failure message left from an earlier look,
// since no failure is passed.
void GeneralSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    showLaunchAtLogin();
}

bool GeneralSettingsView::event(QEvent* event) {
    // The autostart entry is a file anyone may change while the window stays open: the
    // user coming back to the window (or asking for it again) sees what it starts now,
    // and a switch turned on replaces only the entry the user was shown.
    if (event->type() == QEvent::WindowActivate && isVisible())
        showLaunchAtLogin();
    return SettingsForm::event(event);
}

} // namespace kyrozand
