/*
 * Builds the settings pane that lists the installed plugins and lets the user install, update,
 * restore, switch and remove them. The store holds the state: a control writes to it, its
 * `changed` signal queues one refresh, and the refresh either sets a section's values in place or
 * rebuilds the section when its shape differs. Installing goes from the bundle chooser through the
 * store's inspection to the review sheet, and restoring a saved version joins that path at the
 * inspection. The store answers through callbacks, so these check that the pane still exists, and
 * what is under review is kept in members shared by both paths until the sheet is accepted.
 * Removing has its own alert.
 */
#include "Plugins/Views/NativePluginsSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionSettings.h"
#include "Plugins/Views/PluginBundleChooser.h"
#include "Plugins/Views/PluginReviewSheet.h"
#include "Settings/SettingsSection.h"
#include "Support/BringForward.h"
#include "Support/DialogLifetime.h"
#include "Support/ElidedLabel.h"
#include "Support/LocaleDates.h"
#include "Support/WindowPlacement.h"
#include "Support/ZandStyle.h"
#include "Workspace/AlertWidth.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/ControlText.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

using settingsSection::secondaryText;
using settingsSection::section;
using settingsSection::text;

// A display's name is free text, and QCheckBox reads an ampersand in its label as a shortcut
// marker, so a title that contains such a name goes through here first.
QString checkboxTitle(const QString& title) {
    return zand::controlText(title);
}

} // namespace

// Turns the stored date into the line shown beside a saved version. In an English locale it reads
// "Replaced on", then the date, a comma and the time; in other locales the date and time come from
// one call.
QString replacedText(const zand::Date& date, const QString& locale) {
    // The index keeps the date as it was stored; one outside the years 1 to 9999 (a
    // hand-edited file) shows the nearer end instead of overflowing the conversion.
    constexpr double kFirst = -62135596800.0; // 0001-01-01 00:00:00 UTC
    constexpr double kLast = 253402300799.0;  // 9999-12-31 23:59:59 UTC
    // Clamping comes before the conversion to milliseconds: the upper end times 1000 is about
    // 2.5e14, well inside a qint64, whereas casting an out-of-range double to an integer is
    // undefined behaviour.
    const double seconds = std::clamp(date.unixSeconds(), kFirst, kLast);
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0)).toLocalTime();
    // One language: the program's English words only before an English date; in
    // another locale its date and time stand alone ("15. Dez. 2026, 15:57").
    if (!LocaleDates::writesEnglish(locale))
        return LocaleDates::dateTime(moment, locale);
    return QStringLiteral("Replaced on ") + LocaleDates::date(moment.date(), locale) + QStringLiteral(", ") +
           LocaleDates::time(moment.time(), locale);
}

// The store is kept as a reference and must outlive the pane. The layouts are made first, because
// the refresh at the end writes to the notice and fills the list of sections.
NativePluginsSettings::NativePluginsSettings(QList<DisplayChoice> displays, NativePluginStore& store,
                                             QWidget* parent)
    : QWidget(parent), displays_(std::move(displays)), store_(store) {
    setObjectName(QStringLiteral("nativePluginsSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZandStyle::sectionSpacing);

    // `section` sets `rows` to the layout inside the box it returns, so it has to be called before
    // anything is added to `rows`.
    QVBoxLayout* rows = nullptr;
    column->addWidget(section(QStringLiteral("Independent plugins"), rows, this));
    rows->addWidget(
        text(QStringLiteral("Install plugins separately. KyroZand works without any plugins installed."),
             this, secondaryText(this)));
    auto* installRow = new QHBoxLayout;
    auto* install = new QPushButton(QStringLiteral("Install or Update Plugin…"), this);
    install->setObjectName(QStringLiteral("installPlugin"));
    connect(install, &QPushButton::clicked, this, &NativePluginsSettings::choose);
    installRow->addWidget(install);
    installRow->addStretch(1);
    rows->addLayout(installRow);
    // Starts empty; each refresh copies the store's notice into it and hides it when there is
    // none.
    notice_ = text(QString(), this, style::warning(), true);
    notice_->setObjectName(QStringLiteral("pluginNotice"));
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(notice_);

    access_ = new QVBoxLayout;
    access_->addWidget(new PluginActionSettings(store_, zand::RouterClock::system(), this));
    column->addLayout(access_);

    // Holds the plugin sections and nothing else, which lets `refresh` use a plugin's place in the
    // store's list directly as its index in this layout.
    sections_ = new QVBoxLayout;
    sections_->setSpacing(ZandStyle::sectionSpacing);
    column->addLayout(sections_);

    connect(&store_, &NativePluginStore::changed, this, &NativePluginsSettings::scheduleRefresh);
    // Called directly and not queued, so the sections already exist when the constructor returns.
    refresh();
}

// The dialogs' signals are connected with the pane as context, so Qt drops those connections with
// it, even if a dialog is deleted later.
NativePluginsSettings::~NativePluginsSettings() {
    // Their windows belong to the settings window; they go once no loop of theirs runs.
    DialogLifetime::release(sheet_);
    DialogLifetime::release(alert_);
    DialogLifetime::release(chooser_);
}

// The displays are part of each section's shape, so a changed ID or name makes the next refresh
// rebuild the sections with the right "Show on" boxes. An equal list returns early and costs
// nothing.
void NativePluginsSettings::setDisplays(QList<DisplayChoice> displays) {
    if (displays == displays_)
        return;
    displays_ = std::move(displays);
    scheduleRefresh();
}

// Knows the sections as the last refresh left them: a plugin the store has just added gives null
// until the queued refresh has run.
QWidget* NativePluginsSettings::pluginSection(const std::string& id) const {
    const auto it = pluginSections_.find(id);
    return it == pluginSections_.end() ? nullptr : it->second;
}

void NativePluginsSettings::scheduleRefresh() {
    // Changes often come from the pane's own switches: it redraws once the turn is over.
    if (refreshPending_)
        return;
    // Several changes in one turn share a single queued call. `refresh` clears the flag as its
    // first step, so a change reported while it runs queues another pass instead of being lost. Qt
    // discards the queued call if the pane is destroyed first.
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &NativePluginsSettings::refresh, Qt::QueuedConnection);
}

// What a section is built from, beyond what `updateSection` sets in place.
QString NativePluginsSettings::sectionShape(const NativePluginRecord& record) const {
    // Whatever `makeSection` writes once and `updateSection` does not touch belongs in here; left
    // out, a change to it would stay off the screen until something else forced a rebuild.
    QStringList parts{QString::fromStdString(record.manifest.name),
                      QString::fromStdString(record.manifest.summary),
                      QString::fromStdString(record.manifest.version)};
    for (const auto& version : record.versions())
        parts << QString::fromStdString(version.folder) << QString::fromStdString(version.manifest.version);
    for (const DisplayChoice& display : displays_)
        parts << display.appearanceID << display.name;
    // The null character keeps neighbouring parts apart: without a separator, the name "ab" with
    // the summary "c" and the name "a" with the summary "bc" would give the same shape.
    return parts.join(QChar(0));
}

// A plugin that restarts, or is enabled or disabled, changes only its section's status
// and switches: those are set where they stand. Rebuilding the sections would take the
// keyboard focus with them and let the list jump back to its top, so the next click
// would land on another plugin's control.
void NativePluginsSettings::refresh() {
    refreshPending_ = false;
    notice_->setText(store_.notice().value_or(QString()));
    notice_->setVisible(store_.notice().has_value());
    // Sections move from `pluginSections_` to `kept` as their records are met, so what is left in
    // the old map after the loop belongs to plugins the store no longer lists.
    std::map<std::string, QWidget*> kept;
    int position = 0;
    for (const auto& record : store_.plugins()) {
        const std::string id = record.id();
        QWidget* section = nullptr;
        if (const auto it = pluginSections_.find(id); it != pluginSections_.end()) {
            section = it->second;
            pluginSections_.erase(it);
            if (section->property("shape").toString() != sectionShape(record)) {
                // The replacement is built while the old section is still in place, and the name
                // of the focused control is read before the old one is hidden, since hiding a
                // widget takes the focus away from it. The control with the same object name then
                // gets the keyboard; if the new section has none, the focus is not restored.
                QWidget* fresh = makeSection(record);
                QString focused;
                if (QWidget* focus = QApplication::focusWidget();
                    focus != nullptr && section->isAncestorOf(focus))
                    focused = focus->objectName();
                sections_->replaceWidget(section, fresh);
                section->hide();
                section->deleteLater();
                section = fresh;
                if (!focused.isEmpty())
                    if (auto* again = section->findChild<QWidget*>(focused))
                        again->setFocus(Qt::OtherFocusReason);
            }
        } else {
            section = makeSection(record);
        }
        // Runs for new, rebuilt and kept sections alike, because `makeSection` leaves the status,
        // switches and button states unset.
        updateSection(section, record);
        // A new section has index -1 and is therefore inserted. With A, B, C in the layout and
        // only A and C in the store, C stands at 2 but belongs at 1, so it is moved ahead of B,
        // and B is removed below.
        if (sections_->indexOf(section) != position) {
            sections_->removeWidget(section);
            sections_->insertWidget(position, section);
        }
        kept[id] = section;
        ++position;
    }
    // Removed plugins.
    for (auto& [id, section] : pluginSections_) {
        // Hidden at once so that it leaves the page now; the deletion waits for the event loop, as
        // the refresh may still be running beneath an event of one of its controls.
        section->hide();
        section->deleteLater();
    }
    pluginSections_ = std::move(kept);
    // The request stays set until a refresh finds the notice shown. Visibility is asked relative
    // to the pane, so it also holds while the pane itself is off screen. The timer lets the layout
    // settle before scrolling, and does not fire if the label has gone.
    if (revealNotice_ && notice_->isVisibleTo(this)) {
        revealNotice_ = false;
        QTimer::singleShot(0, notice_, [notice = notice_] { settingsSection::reveal(notice, true); });
    }
    // The store's report can come before the plugin has its section; the id then waits for a later
    // refresh that has one.
    if (revealing_)
        if (const auto it = pluginSections_.find(*revealing_); it != pluginSections_.end()) {
            revealing_.reset();
            // Once the new block has its place in the laid-out page.
            QTimer::singleShot(0, it->second,
                               [section = it->second] { settingsSection::reveal(section, true); });
        }
}

// Puts a failure in the store's notice and asks for the pane to scroll to it. The sentence is also
// remembered in `refusal_`, so that the next review can tell the pane's own notice from one the
// store set.
void NativePluginsSettings::showRefusal(const QString& sentence) {
    revealNotice_ = true;
    refusal_ = sentence;
    store_.setNotice(sentence);
    // The same sentence again changes nothing in the store; the pane scrolls all the same.
    scheduleRefresh();
}

// Sets the changeable values of a section, finding its controls by the object names given in
// `makeSection`. A renamed control would be skipped silently, since each lookup tolerates a
// missing one.
void NativePluginsSettings::updateSection(QWidget* box, const NativePluginRecord& record) {
    const std::string id = record.id();
    const QString status = store_.status(id).value_or(QStringLiteral("Stopped"));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("status")))
        label->setText(status);
    if (auto* where = box->findChild<QLabel*>(QStringLiteral("statusDetails"))) {
        const auto details = store_.statusDetails(id);
        where->setText(details.value_or(QString()));
        where->setVisible(details.has_value());
    }
    // The boxes' `toggled` signals write to the store. Blocking them here keeps a value that came
    // from the store from being written back as if the user had clicked.
    const auto setChecked = [box](const QString& name, bool on) {
        if (auto* toggle = box->findChild<QCheckBox*>(name); toggle != nullptr && toggle->isChecked() != on) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        }
    };
    // The record lists the displays a plugin is hidden on, so a "Show on" box is checked when its
    // display is absent from that list; a display the record has never heard of counts as shown.
    setChecked(QStringLiteral("enabled"), record.enabled);
    for (const DisplayChoice& display : displays_)
        setChecked(QStringLiteral("showOn:") + display.appearanceID,
                   !record.hiddenDisplayIDs.contains(display.appearanceID.toStdString()));
    setChecked(QStringLiteral("compactActivity"), record.compactActivity);
    if (auto* settings = box->findChild<QPushButton*>(QStringLiteral("pluginSettings")))
        settings->setEnabled(status == QLatin1String("Running"));
    // Depends on the enabled switch and not on the status, so an enabled plugin that has stopped
    // can still be restarted, while its settings button needs the status "Running".
    if (auto* restart = box->findChild<QPushButton*>(QStringLiteral("restart")))
        restart->setEnabled(record.enabled);
}

// Builds the fixed parts of a section and connects its controls. The handlers capture the id by
// value: the record is only borrowed for this call and the store's list may change before a click.
QWidget* NativePluginsSettings::makeSection(const NativePluginRecord& record) {
    const std::string id = record.id();
    NativePluginStore& store = store_;
    QVBoxLayout* rows = nullptr;
    auto* box = section(new ElidedLabel(QString::fromStdString(record.manifest.name)), rows, this);
    box->setObjectName(QStringLiteral("plugin:") + QString::fromStdString(id));

    rows->addWidget(text(QString::fromStdString(record.manifest.summary), box, secondaryText(this), true));
    auto* version = new QFormLayout;
    version->addRow(QStringLiteral("Version"), text(QString::fromStdString(record.manifest.version), box));
    rows->addLayout(version);
    // Stored on the widget so that the next refresh can compare it with the record's current shape
    // and decide between updating and rebuilding.
    box->setProperty("shape", sectionShape(record));
    // Status, details, switches and buttons are set by `updateSection`.
    auto* statusLabel = text(QString(), box, std::nullopt, true);
    statusLabel->setObjectName(QStringLiteral("status"));
    rows->addWidget(statusLabel);
    auto* where = text(QString(), box, secondaryText(this), true);
    where->setObjectName(QStringLiteral("statusDetails"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->hide();
    rows->addWidget(where);

    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), box);
    enabled->setObjectName(QStringLiteral("enabled"));
    connect(enabled, &QCheckBox::toggled, this, [&store, id](bool on) { store.setEnabled(id, on); });
    rows->addWidget(enabled);
    for (const DisplayChoice& display : displays_) {
        auto* show = new QCheckBox(checkboxTitle(QStringLiteral("Show on ") + display.name), box);
        show->setObjectName(QStringLiteral("showOn:") + display.appearanceID);
        // The same ID, converted to the store's string type; `updateSection` looks this box up by
        // its object name and checks the hidden list by this key.
        const std::string key = display.appearanceID.toStdString();
        connect(show, &QCheckBox::toggled, this,
                [&store, id, key](bool on) { store.setVisible(id, key, on); });
        rows->addWidget(show);
    }
    auto* compact = new QCheckBox(QStringLiteral("Show compact activity"), box);
    compact->setObjectName(QStringLiteral("compactActivity"));
    connect(compact, &QCheckBox::toggled, this, [&store, id](bool on) { store.setCompact(id, on); });
    rows->addWidget(compact);

    auto* buttons = new QHBoxLayout;
    auto* settings = new QPushButton(QStringLiteral("Plugin Settings…"), box);
    settings->setObjectName(QStringLiteral("pluginSettings"));
    connect(settings, &QPushButton::clicked, this, [&store, id] { store.action(id, "configure"); });
    auto* restart = new QPushButton(QStringLiteral("Restart"), box);
    restart->setObjectName(QStringLiteral("restart"));
    connect(restart, &QPushButton::clicked, this, [&store, id] { store.restart(id); });
    auto* remove = new QPushButton(QStringLiteral("Remove…"), box);
    remove->setObjectName(QStringLiteral("remove"));
    ZandStyle::markDestructive(remove);
    connect(remove, &QPushButton::clicked, this, [this, id] { askToRemove(id); });
    buttons->addWidget(settings);
    buttons->addWidget(restart);
    buttons->addStretch(1);
    buttons->addWidget(remove);
    rows->addLayout(buttons);

    // "Previous versions", collapsed at first.
    auto* disclosure = new QToolButton(box);
    disclosure->setObjectName(QStringLiteral("previousVersions"));
    disclosure->setText(QStringLiteral("Previous versions"));
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    disclosure->setCheckable(true);
    // Open lists are remembered by plugin id in the pane, so a rebuilt section comes back with its
    // versions as the user left them. The state is set before `toggled` is connected, so restoring
    // it does not run the handler.
    const bool open = expanded_.contains(id);
    disclosure->setChecked(open);
    disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    rows->addWidget(disclosure);
    auto* versions = new QWidget(box);
    versions->setObjectName(QStringLiteral("versions"));
    auto* list = new QVBoxLayout(versions);
    list->setContentsMargins(16, 0, 0, 0);
    const auto saved = record.versions();
    if (saved.empty()) {
        list->addWidget(
            text(QStringLiteral("Previous versions will appear here after your next plugin update."),
                 versions, secondaryText(this), true));
    }
    for (const auto& version : saved) {
        auto* row = new QHBoxLayout;
        auto* lines = new QVBoxLayout;
        lines->addWidget(text(QStringLiteral("Version ") + QString::fromStdString(version.manifest.version),
                              versions, secondaryText(this), true));
        lines->addWidget(text(replacedText(version.savedAt), versions, secondaryText(this), true));
        row->addLayout(lines);
        row->addStretch(1);
        auto* restore =
            new QPushButton(QStringLiteral("Restore ") + QString::fromStdString(version.manifest.version) +
                                QStringLiteral("…"),
                            versions);
        restore->setObjectName(QStringLiteral("restore:") + QString::fromStdString(version.folder));
        // Copied because `version` refers into the local list, which is gone by the time the
        // button is pressed.
        const std::string folder = version.folder;
        connect(restore, &QPushButton::clicked, this, [this, id, folder] { reviewRestore(id, folder); });
        row->addWidget(restore);
        list->addLayout(row);
    }
    versions->setVisible(open);
    rows->addWidget(versions);
    connect(disclosure, &QToolButton::toggled, this, [this, id, disclosure, versions](bool on) {
        if (on)
            expanded_.insert(id);
        else
            expanded_.erase(id);
        disclosure->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        versions->setVisible(on);
    });
    return box;
}

void NativePluginsSettings::choose() {
    // An install begins here, so a restore reviewed earlier must not decide how the next sheet is
    // worded or accepted.
    restoreContext_.reset();
    if (chooser_) {
        bringForward(chooser_);
        return;
    }
    auto* chooser = new PluginBundleChooser(window());
    // The chooser is parented to the window, so without this each finished one would stay in
    // memory until the window closed.
    DialogLifetime::deleteWhenFinished(chooser);
    chooser_ = chooser;
    // Finished, it goes by itself; the next press opens a new one.
    connect(chooser, &QDialog::finished, this, [this, chooser] {
        if (chooser_ == chooser)
            chooser_ = nullptr;
    });
    connect(chooser, &PluginBundleChooser::bundleChosen, this, [this](const QString& path) {
        QMetaObject::invokeMethod(
            this, [this, path] { reviewBundle(path); }, Qt::QueuedConnection);
    });
    // Shown without blocking the pane; it continues through its signal.
    chooser->setWindowModality(Qt::NonModal);
    WindowPlacement::open(chooser, chooser->sizeHint());
}

// Has the store inspect the chosen bundle, then opens the review with the manifest and fingerprint
// it found, or shows its failure sentence.
void NativePluginsSettings::reviewBundle(const QString& path) {
    const std::filesystem::path bundle(path.toStdString());
    QPointer<NativePluginsSettings> self(this);
    store_.inspect(bundle, [self, bundle](NativePluginStore::Inspected outcome) {
        if (!self)
            return;
        if (const QString* failure = std::get_if<QString>(&outcome)) {
            self->showRefusal(*failure);
            return;
        }
        const auto& inspected = std::get<PluginBundleInspection>(outcome);
        // Cleared again although `choose` did so: a restore may have been put under review while
        // the chooser was open or the inspection ran.
        self->restoreContext_.reset();
        self->review(inspected.manifest, bundle, inspected.fingerprint);
    });
}

void NativePluginsSettings::reviewRestore(const std::string& id, const std::string& folder) {
    const NativePluginRecord* record = store_.plugin(id);
    if (record == nullptr)
        return;
    // Taken when the button is pressed and handed to `restore` on acceptance, so the store is told
    // which installed version the user's choice was made against, even if an update arrives in
    // between.
    const std::string current = record->fingerprint;
    QPointer<NativePluginsSettings> self(this);
    store_.reviewRestore(id, folder, [self, id, folder, current](NativePluginStore::Inspected outcome) {
        if (!self)
            return;
        if (const QString* failure = std::get_if<QString>(&outcome)) {
            self->showRefusal(*failure);
            return;
        }
        const auto& inspected = std::get<PluginBundleInspection>(outcome);
        // Set before `review`, which reads it to choose the sheet's purpose and to leave out the
        // installed version.
        self->restoreContext_ = RestoreContext{id, folder, current};
        self->review(inspected.manifest, inspected.bundle, inspected.fingerprint);
    });
}

void NativePluginsSettings::review(const zand::PluginManifest& manifest, const std::filesystem::path& source,
                                   const std::string& fingerprint) {
    // One sheet at a time: a newer review replaces the one on screen, and the older one goes
    // unanswered.
    if (sheet_) {
        sheet_->hide();
        DialogLifetime::release(sheet_);
    }
    // A refused bundle's sentence is about that bundle: under the button it would read as
    // said of the one now under review.
    if (refusal_ && store_.notice() == refusal_)
        store_.setNotice(std::nullopt);
    // A notice that has changed since the refusal is left standing; the remembered sentence is
    // dropped either way, so a later review cannot clear a notice on its account.
    refusal_.reset();
    source_ = source;
    fingerprint_ = fingerprint;
    pending_ = manifest;
    // An update names the version it replaces.
    std::optional<std::string> installedVersion;
    // A first installation finds no record, and the sheet is then given no version to name.
    if (!restoreContext_)
        if (const NativePluginRecord* installed = store_.plugin(manifest.id))
            installedVersion = installed->manifest.version;
    auto* sheet = new PluginReviewSheet(
        manifest, restoreContext_ ? PluginReviewSheet::Purpose::restore : PluginReviewSheet::Purpose::install,
        window(), installedVersion);
    DialogLifetime::deleteWhenFinished(sheet);
    sheet_ = sheet;
    connect(sheet, &QDialog::accepted, this, [this] {
        QPointer<NativePluginsSettings> self(this);
        // The id is copied into the report because the members may already describe another review
        // when the store answers.
        const std::string id = restoreContext_ ? restoreContext_->id
                               : pending_      ? pending_->id
                                               : std::string();
        const auto report = [self, id](std::optional<QString> failure) {
            if (!self)
                return;
            if (failure) {
                self->showRefusal(*failure);
                return;
            }
            // The notice says it was installed; the plugin's own block is shown too, however
            // far down the list it landed.
            self->revealing_ = id;
            self->scheduleRefresh();
        };
        // The fingerprint passed on is the one that was reviewed, in both cases. A restore needs
        // the saved folder and the fingerprint current at the time; an install needs the bundle's
        // path.
        if (restoreContext_)
            store_.restore(restoreContext_->id, restoreContext_->folder, fingerprint_,
                           restoreContext_->current, report);
        else if (source_)
            store_.install(*source_, fingerprint_, report);
    });
    // Closed in any way, whatever the outcome, the sheet leaves nothing under review.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A replaced sheet may finish after its successor is in place; the comparison keeps it
        // from clearing the newer review.
        if (sheet_ == sheet) {
            pending_.reset();
            sheet_ = nullptr;
        }
    });
    // Returns at once with the sheet modal to its window; the outcome arrives through the signals
    // connected above, which is why they come first.
    sheet->open();
    Q_EMIT reviewOpened();
}

void NativePluginsSettings::askToRemove(const std::string& id) {
    if (alert_) {
        alert_->hide();
        DialogLifetime::release(alert_);
    }
    // Set after an earlier alert has been hidden, so the id belongs to the question now being
    // opened.
    removing_ = id;
    // The question names its plugin in its title, as the review names the plugin it shows:
    // the alert stands apart from the plugin's section, and a screen reader reads the title.
    const NativePluginRecord* record = store_.plugin(id);
    // A window title is a single line, so "My\nPlugin" becomes "My Plugin". If the record has
    // gone, the id stands in for the name.
    const QString name = QString::fromStdString(record != nullptr ? record->manifest.name : id)
                             .replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto* alert = new QMessageBox(QMessageBox::Warning, name, QStringLiteral("Remove this plugin?"),
                                  QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("removePluginAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral(
        "The plugin will stop and disappear from KyroZand. Its own settings and credentials are "
        "retained for reinstalling; once it is installed again, manage them in Plugin Settings."));
    DialogLifetime::deleteWhenFinished(alert);
    alert->setWindowModality(Qt::WindowModal);
    alert->addButton(QMessageBox::Cancel);
    QPushButton* remove = alert->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmRemove"));
    // Return keeps the plugin, as in the module's removal: only a chosen "Remove" removes.
    alert->setDefaultButton(QMessageBox::Cancel);
    keepTitleWhole(*alert);
    alert_ = alert;
    // QMessageBox reports the clicked button before it finishes, so the id is still there for the
    // removal. Any other button only clears it.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove && removing_)
            store_.remove(*removing_);
        removing_.reset();
    });
    connect(alert, &QDialog::finished, this, [this, alert] {
        // Covers closing without a button press; the comparison stops an alert that was replaced
        // from clearing the id of the newer question.
        if (alert_ == alert) {
            removing_.reset();
            alert_ = nullptr;
        }
    });
    alert->open();
}

} // namespace kyrozand
