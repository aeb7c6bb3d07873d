/*
 * Builds the settings pane for modules and keeps it in step with the stores. The controls write
 * straight to the module store or the settings and leave the redraw to the change signals, which
 * meet in one queued refresh. That refresh keeps the section of a module whose package is
 * unchanged, so that only its values are updated, and builds a new section for any other. A
 * package, from a chosen file or the example, reaches the store only when its review sheet is
 * accepted, and a module is removed only after an alert is confirmed. The pane remembers at most
 * one sheet, one alert and one chooser at a time, and its destructor releases them.
 */
#include "Workspace/ModulesSettingsView.h"
#include "Support/ShownText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Modules/ModuleStore.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/NativePluginsSettings.h"
#include "Settings/SettingsSection.h"
#include "ShelfController.h"
#include "Support/AppPaths.h"
#include "Support/BringForward.h"
#include "Support/DialogLifetime.h"
#include "Support/FileChooser.h"
#include "Support/SettingsStore.h"
#include "Support/WindowPlacement.h"
#include "Support/ZandStyle.h"
#include "Workspace/AlertWidth.h"
#include "Workspace/ModuleReviewSheet.h"
#include "Workspace/ModuleSettingField.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/ModuleProblem.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

using settingsSection::secondaryText;
using settingsSection::section;
using settingsSection::text;

// Reads the message as UTF-8, so text outside ASCII reaches the notice row intact.
QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

// The section of one installed module. Built once per package; its switches, fields
// and texts follow every published change in place, so a field being edited keeps
// its text and its focus.
class ModulesSettingsView::ModuleSection final : public QWidget {
public:
    // Lays out everything that depends on the package alone. The switches get no values here:
    // refresh() calls update() straight after adding the section, and until then they show their
    // defaults.
    ModuleSection(ModulesSettingsView& pane, const zand::InstalledModule& module, QWidget* parent)
        : QWidget(parent), pane_(pane), id_(module.id()), package_(module.package) {
        setObjectName(QStringLiteral("module:") + QString::fromStdString(id_));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* rows = nullptr;
        column->addWidget(section(ShownText::outside(package_.name), rows, this));
        ModuleStore& store = pane_.store_;
        // The handlers below outlive this constructor, so they take the id by value. Capturing the
        // local reference `store` by reference binds to the store object itself, which stays valid
        // after the constructor returns.
        const std::string id = id_;

        rows->addWidget(text(ShownText::outside(package_.summary), this, secondaryText(this), true));
        auto* version = new QFormLayout;
        version->addRow(QStringLiteral("Version"),
                        text(ShownText::outside(package_.version) + QStringLiteral(" · ") +
                                 ShownText::outside(package_.author),
                             this));
        rows->addLayout(version);

        enabled_ = new QCheckBox(QStringLiteral("Enabled"), this);
        enabled_->setObjectName(QStringLiteral("enabled"));
        // toggled also fires when code changes the box, not just on a click, which is why update()
        // blocks signals before it sets the state.
        connect(enabled_, &QCheckBox::toggled, this, [&store, id](bool on) { store.setEnabled(id, on); });
        rows->addWidget(enabled_);

        // Empty for now. update() fills it once it knows the displays, and its position here keeps
        // those boxes between "Enabled" and the compact activity switch.
        displays_ = new QVBoxLayout;
        displays_->setSpacing(6);
        rows->addLayout(displays_);

        // A package without an activity gets no switch and compact_ stays null, so other code must
        // test it before use.
        if (package_.activity) {
            compact_ = new QCheckBox(QStringLiteral("Show compact activity"), this);
            compact_->setObjectName(QStringLiteral("compactActivity"));
            connect(compact_, &QCheckBox::toggled, this, [&store, id](bool on) { store.setCompact(id, on); });
            rows->addWidget(compact_);
        }
        // The fields are keyed by setting id. update() walks the same package_.settings, so each
        // of its lookups finds a field made here.
        for (const auto& setting : package_.settings) {
            auto* field = new ModuleSettingField(store, id_, setting, QString(), this);
            fields_[setting.id] = field;
            rows->addWidget(field);
        }
        error_ = text(QString(), this, style::warning(), true);
        error_->setObjectName(QStringLiteral("error"));
        rows->addWidget(error_);
        // An absent feed list and an empty one are treated alike: neither shows the warning.
        if (package_.feeds && !package_.feeds->empty()) {
            auto* legacy =
                text(QStringLiteral("This legacy device module needs its separately installed plugin. "
                                    "Saved settings have been kept."),
                     this, style::warning(), true);
            legacy->setObjectName(QStringLiteral("legacy"));
            rows->addWidget(legacy);
        }
        auto* buttons = new QHBoxLayout;
        reload_ = new QPushButton(QStringLiteral("Reload"), this);
        reload_->setObjectName(QStringLiteral("reload"));
        connect(reload_, &QPushButton::clicked, this, [&store, id] { store.invoke(id); });
        auto* remove = new QPushButton(QStringLiteral("Remove…"), this);
        remove->setObjectName(QStringLiteral("remove"));
        ZandStyle::markDestructive(remove);
        // The section does not remove itself. The pane asks first, and the section goes when a
        // later refresh no longer finds the module in the store.
        connect(remove, &QPushButton::clicked, this, [this] { pane_.askToRemove(id_); });
        buttons->addWidget(reload_);
        buttons->addStretch(1);
        buttons->addWidget(remove);
        rows->addLayout(buttons);
    }

    // The package as it was when the section was built. refresh() compares it with the store's to
    // decide whether the section can stay.
    [[nodiscard]] const zand::ModulePackage& package() const { return package_; }

    // Copies the stored state into the controls without sending it back. It expects a module with
    // this section's id and package, because the settings are walked from the section's own copy.
    void update(const zand::InstalledModule& module, const QList<DisplayChoice>& displays) {
        ModuleStore& store = pane_.store_;
        {
            // Without the blocker a change made elsewhere would be written to the store again as
            // if the user had clicked. The inner scope lifts the block right after the one
            // assignment.
            const QSignalBlocker block(enabled_);
            enabled_->setChecked(module.enabled);
        }
        // The boxes are rebuilt only when the list of displays differs, so an ordinary change
        // leaves them, and any keyboard focus on them, in place.
        if (displays != shownDisplays_) {
            shownDisplays_ = displays;
            // Deleting at once is possible because update() runs from refresh(), which is queued
            // or called by the pane's constructor, and so not from inside a box's own toggled
            // signal. Deleting a box also takes it out of the layout.
            for (QCheckBox* box : displayBoxes_)
                delete box;
            displayBoxes_.clear();
            for (const DisplayChoice& display : displays) {
                auto* box = new QCheckBox(zand::controlText(QStringLiteral("Show on ") + display.name), this);
                box->setObjectName(QStringLiteral("showOn:") + display.appearanceID);
                const std::string id = id_;
                const std::string key = display.appearanceID.toStdString();
                connect(box, &QCheckBox::toggled, this,
                        [&store, id, key](bool on) { store.setVisible(id, key, on); });
                displays_->addWidget(box);
                displayBoxes_.append(box);
            }
        }
        // The module stores the displays it is hidden on, so one it has never heard of counts as
        // shown. With displays A and B and only B in hiddenDisplayIDs, A is checked and B is not.
        // Boxes and displays share an index because both lists are replaced together above.
        for (int i = 0; i < displayBoxes_.size(); ++i) {
            const QSignalBlocker block(displayBoxes_[i]);
            displayBoxes_[i]->setChecked(
                !module.hiddenDisplayIDs.contains(shownDisplays_[i].appearanceID.toStdString()));
        }
        if (compact_) {
            const QSignalBlocker block(compact_);
            compact_->setChecked(module.compactActivity);
        }
        // A setting with no stored value shows the package's default. With a default of "10", a
        // missing entry shows "10" and an entry of "25" shows "25".
        for (const auto& setting : package_.settings) {
            const auto it = module.configuration.find(setting.id);
            fields_[setting.id]->setValue(
                QString::fromStdString(it == module.configuration.end() ? setting.defaultValue : it->second));
        }
        // The iterator is compared with end() from later calls, so this relies on errors() handing
        // out the same map each time by reference.
        const auto error = store.errors().find(id_);
        error_->setText(error == store.errors().end() ? QString() : error->second);
        error_->setVisible(error != store.errors().end());
        // Reload is available only for an enabled module that is not running at the moment. The
        // pane also listens to runningChanged, so the button follows the start and end of a run.
        reload_->setEnabled(module.enabled && !store.running().contains(id_));
    }

private:
    ModulesSettingsView& pane_;
    std::string id_;
    // A copy, so the comparison in refresh() still sees the old package after the store has
    // replaced its own.
    zand::ModulePackage package_;
    QCheckBox* enabled_ = nullptr;
    QVBoxLayout* displays_ = nullptr;
    QList<QCheckBox*> displayBoxes_;
    // The displays that displayBoxes_ was built for, in the same order. Change the two together,
    // since update() pairs them by index.
    QList<DisplayChoice> shownDisplays_;
    QCheckBox* compact_ = nullptr;
    std::map<std::string, ModuleSettingField*> fields_;
    QLabel* error_ = nullptr;
    QPushButton* reload_ = nullptr;
};

// Builds the fixed rows once, connects the change signals and then fills in the values. Later
// changes alter only values, visibility and the module sections.
ModulesSettingsView::ModulesSettingsView(ShelfController& controller, SettingsStore& settings,
                                         ModuleStore& store, QWidget* parent)
    : QWidget(parent), resourceFolder(AppPaths::resources()), controller_(controller), settings_(settings),
      store_(store) {
    setObjectName(QStringLiteral("modulesSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZandStyle::paneMargin, ZandStyle::paneMargin, ZandStyle::paneMargin,
                               ZandStyle::paneMargin);
    column->setSpacing(ZandStyle::sectionSpacing);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(body);

    // Each call to section() points `rows` at the new section's column, so the rows added
    // afterwards belong to the section made last. Moving a call moves the rows after it to another
    // section.
    QVBoxLayout* rows = nullptr;
    column->addWidget(section(QStringLiteral("Module presentation"), rows, body));
    rows->addWidget(
        text(QStringLiteral("Zand holds your modules and pinned workflows in one 16:9 workspace. Use "
                            "Customize in the Zand to arrange each screen."),
             body));
    auto* sideRow = new QFormLayout;
    side_ = new QComboBox(body);
    side_->setObjectName(QStringLiteral("moduleListPosition"));
    side_->addItem(QStringLiteral("Left"), QStringLiteral("left"));
    side_->addItem(QStringLiteral("Right"), QStringLiteral("right"));
    // activated reports only a choice made by the user, so refresh() setting the index does not
    // write the setting again. The item data is what gets stored, while refresh() relies on the
    // item order: left is 0 and right is 1.
    connect(side_, &QComboBox::activated, this,
            [this](int index) { settings_.setModulePickerSide(side_->itemData(index).toString()); });
    sideRow->addRow(QStringLiteral("Module list position"), side_);
    rows->addLayout(sideRow);

    // The native plugins' settings.
    auto* plugins = new NativePluginsSettings(controller_.displays(), NativePluginStore::shared(), body);
    // The plugin settings get new displays directly from the controller, not through refresh().
    // Using `plugins` as the context ends the connection when that widget is destroyed.
    connect(&controller_, &ShelfController::displaysChanged, plugins,
            [this, plugins] { plugins->setDisplays(controller_.displays()); });
    column->addWidget(plugins);

    column->addWidget(section(QStringLiteral("Lightweight modules"), rows, body));
    rows->addWidget(
        text(QStringLiteral("Add small tools to your Zand. Lightweight modules run in an isolated runner. "
                            "Device integrations are installed as independent plugins."),
             body, secondaryText(this)));
    auto* installRow = new QHBoxLayout;
    auto* install = new QPushButton(QStringLiteral("Install Module…"), body);
    install->setObjectName(QStringLiteral("installModule"));
    connect(install, &QPushButton::clicked, this, &ModulesSettingsView::choosePackage);
    examples_ = new QToolButton(body);
    examples_->setObjectName(QStringLiteral("examples"));
    examples_->setText(QStringLiteral("Examples"));
    // There is no default action behind the button, so a plain click opens the menu.
    examples_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(examples_);
    menu->addAction(QStringLiteral("Hello Zand"), this, &ModulesSettingsView::reviewExample);
    examples_->setMenu(menu);
    installRow->addWidget(install);
    installRow->addWidget(examples_);
    installRow->addStretch(1);
    rows->addLayout(installRow);
    rows->addWidget(text(QStringLiteral("Use your own or reviewed packages during this preview. Publisher "
                                        "verification and automatic updates are not available yet."),
                         body, secondaryText(this), true));
    notice_ = text(QString(), body, style::warning());
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(notice_);

    // Built once and then only shown or hidden by refresh(), which decides whether the list counts
    // as empty.
    empty_ = section(QString(), rows, body);
    empty_->setObjectName(QStringLiteral("noModules"));
    rows->addWidget(text(QStringLiteral("No modules installed. Try Hello Zand to see how modules work."),
                         empty_, secondaryText(this)));
    column->addWidget(empty_);

    // Holds module sections and nothing else; refresh() reads their previous order back from it.
    sections_ = new QVBoxLayout;
    sections_->setSpacing(ZandStyle::sectionSpacing);
    column->addLayout(sections_);

    // One action may raise several of these signals. They share scheduleRefresh(), so an install
    // that changes the modules, the errors and the notice in one turn costs a single redraw.
    connect(&store_, &ModuleStore::loaded, this, &ModulesSettingsView::scheduleRefresh);
    connect(&store_, &ModuleStore::modulesChanged, this, &ModulesSettingsView::scheduleRefresh);
    connect(&store_, &ModuleStore::errorsChanged, this, &ModulesSettingsView::scheduleRefresh);
    connect(&store_, &ModuleStore::runningChanged, this, &ModulesSettingsView::scheduleRefresh);
    // A new sentence (a refused package, a failed install) is brought into view: it sits
    // under the install button, often below the visible part of the pane.
    connect(&store_, &ModuleStore::noticeChanged, this, [this] {
        // Clearing the notice also clears the flag, so a sentence that is withdrawn before the
        // redraw does not scroll the pane.
        revealNotice_ = store_.notice().has_value();
        scheduleRefresh();
    });
    connect(&controller_, &ShelfController::displaysChanged, this, &ModulesSettingsView::scheduleRefresh);
    connect(&settings_, &SettingsStore::objectWillChange, this, &ModulesSettingsView::scheduleRefresh);
    // Called directly, not queued, so the pane has its content before it is first shown.
    refresh();
}

ModulesSettingsView::~ModulesSettingsView() {
    // A field that still has focus stores its text as it goes, and the stores' change
    // signals would then reach this view halfway through its destruction.
    QObject::disconnect(&store_, nullptr, this, nullptr);
    QObject::disconnect(&controller_, nullptr, this, nullptr);
    QObject::disconnect(&settings_, nullptr, this, nullptr);
    // Their windows belong to the settings window; they go once no loop of theirs runs.
    DialogLifetime::release(sheet_);
    DialogLifetime::release(alert_);
    DialogLifetime::release(chooser_);
}

// Returns null for an id without a section. The pointer is good only until a refresh drops or
// replaces that section, so look it up again rather than keep it.
QWidget* ModulesSettingsView::moduleSection(const std::string& id) const {
    const auto it = moduleSections_.find(id);
    return it == moduleSections_.end() ? nullptr : it->second;
}

void ModulesSettingsView::scheduleRefresh() {
    // A change often comes from one of the pane's own controls, and the settings store
    // speaks before it writes: the pane redraws once the turn is over.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The queued call is bound to this object, so Qt discards it if the pane is destroyed first.
    QMetaObject::invokeMethod(this, &ModulesSettingsView::refresh, Qt::QueuedConnection);
}

// Redraws in a fixed order: the simple rows, then the sections matched against the store's list,
// then the keyboard focus moved off the sections that go, and last their deletion.
void ModulesSettingsView::refresh() {
    // Cleared before any work, so a change raised during this redraw queues another one instead of
    // being lost.
    refreshPending_ = false;
    {
        const QSignalBlocker block(side_);
        // Any stored value other than "right" is shown as left.
        side_->setCurrentIndex(settings_.modulePickerSide() == QStringLiteral("right") ? 1 : 0);
    }
    notice_->setText(store_.notice().value_or(QString()));
    notice_->setVisible(store_.notice().has_value());
    // isVisibleTo() ignores whether the pane itself is on screen and asks only whether the notice
    // would show with it. The zero timer lets the new text be laid out before scrolling to it, and
    // naming the label as context drops the call if the label is gone.
    if (revealNotice_ && notice_->isVisibleTo(this)) {
        revealNotice_ = false;
        QTimer::singleShot(0, notice_, [notice = notice_] { settingsSection::reveal(notice); });
    }
    // "No modules installed" only once the file was read and said so: not before, and not
    // beside the notice that the file could not be read (the modules it holds are kept).
    empty_->setVisible(store_.modules().empty() && !store_.loading() && !store_.storageUnavailable());

    // The order on screen must be noted before the loop below moves sections about, because the
    // keyboard handover needs to know where a leaving section stood.
    QList<QWidget*> before;
    for (int i = 0; i < sections_->count(); ++i) {
        if (QWidget* section = sections_->itemAt(i)->widget())
            before.append(section);
    }
    std::map<std::string, ModuleSection*> kept;
    QList<QWidget*> after;
    for (const auto& module : store_.modules()) {
        auto it = moduleSections_.find(module.id());
        ModuleSection* section = nullptr;
        // A reused section is taken out of the old map, so whatever is left there at the end has
        // to go. With sections a, b and c and a store listing c and a repackaged a, c is reused, a
        // is built anew, and the old a and b leave.
        if (it != moduleSections_.end() && it->second->package() == module.package) {
            section = it->second;
            moduleSections_.erase(it);
        } else {
            // The texts, fields and switches were made from the old package, so a changed package
            // needs a new section, not an update.
            section = new ModuleSection(*this, module, this);
        }
        // Laid out again in the list's order.
        sections_->removeWidget(section);
        // Taking each section out and appending it again leaves the layout in the store's order,
        // whatever order it had before.
        sections_->addWidget(section);
        section->update(module, controller_.displays());
        kept[module.id()] = section;
        after.append(section);
    }
    // A section that goes (its module removed, or updated to another package) with the
    // keyboard gives it to the control at its place first.
    QList<QWidget*> leaving;
    for (auto& [id, section] : moduleSections_)
        leaving.append(section);
    // This has to come before the hiding below, since Qt moves the focus by itself as soon as the
    // focused widget is hidden.
    zand::KeyboardHandOver(before, leaving).handTo(after);
    for (QWidget* section : std::as_const(leaving)) {
        // deleteLater() acts only once control returns to the event loop, so the section is hidden
        // now to keep it from showing beside its replacement.
        section->hide();
        section->deleteLater();
    }
    // Replaced last, because until here the old map is the list of sections that leave.
    moduleSections_ = std::move(kept);
}

// The example takes the same route as a chosen file, review sheet included. If it can't be read,
// the reason goes to the notice row.
void ModulesSettingsView::reviewExample() {
    try {
        review(ModuleStore::example(QStringLiteral("HelloZand"), resourceFolder));
    } catch (const std::exception& e) {
        store_.setNotice(errorText(e));
    }
}

// Only one chooser is open at a time: a second press brings the existing one forward and keeps
// whatever the user has picked in it.
void ModulesSettingsView::choosePackage() {
    if (chooser_) {
        bringForward(chooser_);
        return;
    }
    // Our own chooser, not the desktop's: the same on every desktop and testable.
    auto* chooser = new FileChooser(window(), QStringLiteral("Choose a .kyrozandmodule JSON package."));
    DialogLifetime::deleteWhenFinished(chooser);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Review Module"));
    chooser_ = chooser;
    // Finished, it goes by itself; the next press opens a new one.
    connect(chooser, &QDialog::finished, this, [this, chooser] {
        // Clears the pointer only if it still refers to this chooser, so a late signal can't make
        // the pane forget a newer one.
        if (chooser_ == chooser)
            chooser_ = nullptr;
    });
    // The review is queued so that its sheet opens after the chooser has finished handling its own
    // signal. The path is copied into the inner call because the signal's argument does not last
    // that long.
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QMetaObject::invokeMethod(
            this, [this, path] { reviewPackageFile(path); }, Qt::QueuedConnection);
    });
    // A window of its own beside the settings window, never a sheet blocking it
    // (QDialog::open would make it window-modal).
    chooser->setWindowModality(Qt::NonModal);
    WindowPlacement::open(chooser, chooser->sizeHint());
}

// Reads the package and passes it on for review; nothing is installed here. A file that can't be
// read or is refused ends as a notice, and no sheet opens.
void ModulesSettingsView::reviewPackageFile(const QString& path) {
    try {
        review(ModuleStore::readPackage(path));
    } catch (const std::exception& e) {
        store_.setNotice(errorText(e));
    }
}

// Puts one package under review. A sheet that is still open is hidden and released first, so a
// newer choice replaces the older one.
void ModulesSettingsView::review(zand::ModulePackage package) {
    if (sheet_) {
        sheet_->hide();
        DialogLifetime::release(sheet_);
    }
    // The sheet is built from pending_, so the package has to be moved in before the sheet is
    // made.
    pending_ = std::move(package);
    auto* sheet = new ModuleReviewSheet(*pending_, window());
    DialogLifetime::deleteWhenFinished(sheet);
    sheet_ = sheet;
    connect(sheet, &QDialog::accepted, this, [this, sheet] {
        // Installs the sheet's own package, so it does not depend on pending_, which the finished
        // handler clears. The exception is caught here because it must not escape into Qt's signal
        // delivery.
        try {
            store_.install(sheet->package());
        } catch (const std::exception& e) {
            store_.setNotice(errorText(e));
        }
    });
    // Closed in any way, the sheet leaves nothing under review.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // If this sheet was already replaced, sheet_ points at the newer one and pending_ holds
        // the newer package; clearing them would lose the review in progress.
        if (sheet_ == sheet) {
            pending_.reset();
            sheet_ = nullptr;
        }
    });
    // open() returns at once with the sheet modal to its window, so the outcome arrives only
    // through the two handlers above.
    sheet->open();
}

// Asks before removing a module. Asking again while an alert is open replaces that alert, so the
// question on screen always concerns the id in removing_.
void ModulesSettingsView::askToRemove(const std::string& id) {
    if (alert_) {
        alert_->hide();
        DialogLifetime::release(alert_);
    }
    // Copied because `id` refers to a member of the section that asked, and a refresh may delete
    // that section while the alert is open.
    removing_ = id;
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove module and its saved data?"),
                        QStringLiteral("Remove module and its saved data?"), QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("removeAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(
        QStringLiteral("Only this module's local state and settings will be removed. Your other "
                       "tools and original package are kept."));
    DialogLifetime::deleteWhenFinished(alert);
    alert->setWindowModality(Qt::WindowModal);
    alert->addButton(QMessageBox::Cancel);
    QPushButton* remove = alert->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmRemove"));
    // With Cancel as the default, pressing Return straight away removes nothing.
    alert->setDefaultButton(QMessageBox::Cancel);
    keepTitleWhole(*alert);
    alert_ = alert;
    // Only the Remove button leads to removal; Cancel, or Escape acting as Cancel, falls through.
    // QMessageBox emits buttonClicked before finished, so removing_ still holds the id at this
    // point.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove && removing_)
            store_.remove(*removing_);
    });
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // An alert that was replaced must not clear the id its successor is asking about.
        if (alert_ == alert) {
            removing_.reset();
            alert_ = nullptr;
        }
    });
    alert->open();
}

} // namespace kyrozand
