#include "Plugins/Views/NativePluginsSettings.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionSettings.h"
#include "Plugins/Views/PluginBundleChooser.h"
#include "Plugins/Views/PluginReviewSheet.h"
#include "Settings/SettingsSection.h"
#include "Support/ElidedLabel.h"
#include "Support/ProgramLocale.h"
#include "Support/WindowPlacement.h"
#include "Support/ZandStyle.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/ControlText.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

using settingsSection::secondaryText;
using settingsSection::section;
using settingsSection::text;

QString checkboxTitle(const QString& title) {
    return zand::controlText(title);
}

QString savedText(const zand::Date& date) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0)).toLocalTime();
    return QStringLiteral("Saved ") + ProgramLocale::date(moment.date()) + QStringLiteral(", ") +
           ProgramLocale::time(moment.time());
}

} // namespace

NativePluginsSettings::NativePluginsSettings(QList<DisplayChoice> displays, NativePluginStore& store,
                                             QWidget* parent)
    : QWidget(parent), displays_(std::move(displays)), store_(store) {
    setObjectName(QStringLiteral("nativePluginsSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZandStyle::sectionSpacing);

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
    notice_ = text(QString(), this, style::warning(), true);
    notice_->setObjectName(QStringLiteral("pluginNotice"));
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(notice_);

    access_ = new QVBoxLayout;
    access_->addWidget(new PluginActionSettings(store_, zand::RouterClock::system(), this));
    column->addLayout(access_);

    sections_ = new QVBoxLayout;
    sections_->setSpacing(ZandStyle::sectionSpacing);
    column->addLayout(sections_);

    connect(&store_, &NativePluginStore::changed, this, &NativePluginsSettings::scheduleRefresh);
    refresh();
}

NativePluginsSettings::~NativePluginsSettings() {
    delete sheet_;
    delete alert_;
    delete chooser_;
}

void NativePluginsSettings::setDisplays(QList<DisplayChoice> displays) {
    if (displays == displays_)
        return;
    displays_ = std::move(displays);
    scheduleRefresh();
}

QWidget* NativePluginsSettings::pluginSection(const std::string& id) const {
    const auto it = pluginSections_.find(id);
    return it == pluginSections_.end() ? nullptr : it->second;
}

void NativePluginsSettings::scheduleRefresh() {
    // Changes often come from the pane's own switches: it redraws once the turn is over.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &NativePluginsSettings::refresh, Qt::QueuedConnection);
}

void NativePluginsSettings::refresh() {
    refreshPending_ = false;
    notice_->setText(store_.notice().value_or(QString()));
    notice_->setVisible(store_.notice().has_value());
    for (auto& [id, section] : pluginSections_) {
        section->hide();
        section->deleteLater();
    }
    pluginSections_.clear();
    for (const auto& record : store_.plugins()) {
        QWidget* section = makeSection(record);
        sections_->addWidget(section);
        pluginSections_[record.id()] = section;
    }
}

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
    const QString status = store.status(id).value_or(QStringLiteral("Stopped"));
    auto* statusLabel = text(status, box, std::nullopt, true);
    statusLabel->setObjectName(QStringLiteral("status"));
    rows->addWidget(statusLabel);
    if (const auto details = store.statusDetails(id)) {
        auto* where = text(*details, box, secondaryText(this), true);
        where->setObjectName(QStringLiteral("statusDetails"));
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(where);
    }

    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), box);
    enabled->setObjectName(QStringLiteral("enabled"));
    enabled->setChecked(record.enabled);
    connect(enabled, &QCheckBox::toggled, this, [&store, id](bool on) { store.setEnabled(id, on); });
    rows->addWidget(enabled);
    for (const DisplayChoice& display : displays_) {
        auto* show = new QCheckBox(checkboxTitle(QStringLiteral("Show on ") + display.name), box);
        show->setObjectName(QStringLiteral("showOn:") + display.appearanceID);
        const std::string key = display.appearanceID.toStdString();
        show->setChecked(!record.hiddenDisplayIDs.contains(key));
        connect(show, &QCheckBox::toggled, this,
                [&store, id, key](bool on) { store.setVisible(id, key, on); });
        rows->addWidget(show);
    }
    auto* compact = new QCheckBox(QStringLiteral("Show compact activity"), box);
    compact->setObjectName(QStringLiteral("compactActivity"));
    compact->setChecked(record.compactActivity);
    connect(compact, &QCheckBox::toggled, this, [&store, id](bool on) { store.setCompact(id, on); });
    rows->addWidget(compact);

    auto* buttons = new QHBoxLayout;
    auto* settings = new QPushButton(QStringLiteral("Plugin Settings…"), box);
    settings->setObjectName(QStringLiteral("pluginSettings"));
    settings->setEnabled(status == QLatin1String("Running"));
    connect(settings, &QPushButton::clicked, this, [&store, id] { store.action(id, "configure"); });
    auto* restart = new QPushButton(QStringLiteral("Restart"), box);
    restart->setObjectName(QStringLiteral("restart"));
    restart->setEnabled(record.enabled);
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
        lines->addWidget(text(savedText(version.savedAt), versions, secondaryText(this), true));
        row->addLayout(lines);
        row->addStretch(1);
        auto* restore =
            new QPushButton(QStringLiteral("Restore ") + QString::fromStdString(version.manifest.version) +
                                QStringLiteral("…"),
                            versions);
        restore->setObjectName(QStringLiteral("restore:") + QString::fromStdString(version.folder));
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
    restoreContext_.reset();
    if (chooser_) {
        chooser_->raise();
        return;
    }
    auto* chooser = new PluginBundleChooser(window());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser_ = chooser;
    connect(chooser, &PluginBundleChooser::bundleChosen, this, [this](const QString& path) {
        QMetaObject::invokeMethod(
            this, [this, path] { reviewBundle(path); }, Qt::QueuedConnection);
    });
    // Shown without blocking the pane; it continues through its signal.
    chooser->setWindowModality(Qt::NonModal);
    WindowPlacement::open(chooser, chooser->sizeHint());
}

void NativePluginsSettings::reviewBundle(const QString& path) {
    const std::filesystem::path bundle(path.toStdString());
    QPointer<NativePluginsSettings> self(this);
    store_.inspect(bundle, [self, bundle](NativePluginStore::Inspected outcome) {
        if (!self)
            return;
        if (const QString* failure = std::get_if<QString>(&outcome)) {
            self->store_.setNotice(*failure);
            return;
        }
        const auto& inspected = std::get<PluginBundleInspection>(outcome);
        self->restoreContext_.reset();
        self->review(inspected.manifest, bundle, inspected.fingerprint);
    });
}

void NativePluginsSettings::reviewRestore(const std::string& id, const std::string& folder) {
    const NativePluginRecord* record = store_.plugin(id);
    if (record == nullptr)
        return;
    const std::string current = record->fingerprint;
    QPointer<NativePluginsSettings> self(this);
    store_.reviewRestore(id, folder, [self, id, folder, current](NativePluginStore::Inspected outcome) {
        if (!self)
            return;
        if (const QString* failure = std::get_if<QString>(&outcome)) {
            self->store_.setNotice(*failure);
            return;
        }
        const auto& inspected = std::get<PluginBundleInspection>(outcome);
        self->restoreContext_ = RestoreContext{id, folder, current};
        self->review(inspected.manifest, inspected.bundle, inspected.fingerprint);
    });
}

void NativePluginsSettings::review(const zand::PluginManifest& manifest, const std::filesystem::path& source,
                                   const std::string& fingerprint) {
    delete sheet_;
    source_ = source;
    fingerprint_ = fingerprint;
    pending_ = manifest;
    auto* sheet = new PluginReviewSheet(
        manifest, restoreContext_ ? PluginReviewSheet::Purpose::restore : PluginReviewSheet::Purpose::install,
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    connect(sheet, &QDialog::accepted, this, [this] {
        QPointer<NativePluginsSettings> self(this);
        const auto report = [self](std::optional<QString> failure) {
            if (self && failure)
                self->store_.setNotice(*failure);
        };
        if (restoreContext_)
            store_.restore(restoreContext_->id, restoreContext_->folder, fingerprint_,
                           restoreContext_->current, report);
        else if (source_)
            store_.install(*source_, fingerprint_, report);
    });
    // Closed in any way, whatever the outcome, the sheet leaves nothing under review.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet)
            pending_.reset();
    });
    sheet->open();
    Q_EMIT reviewOpened();
}

void NativePluginsSettings::askToRemove(const std::string& id) {
    delete alert_;
    removing_ = id;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove this plugin?"),
                                  QStringLiteral("Remove this plugin?"), QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("removePluginAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral(
        "The plugin will stop and disappear from KyroZand. Its own settings and credentials are "
        "retained for reinstalling; manage them in Plugin Settings."));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->addButton(QMessageBox::Cancel);
    QPushButton* remove = alert->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmRemove"));
    alert_ = alert;
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove && removing_)
            store_.remove(*removing_);
        removing_.reset();
    });
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (alert_ == alert)
            removing_.reset();
    });
    alert->open();
}

} // namespace kyrozand
