#include "Plugins/Views/PluginActionSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace {

QLabel* line(const QString& text, QWidget* parent, bool secondary = false, double size = 0) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (size > 0) {
        QFont font = label->font();
        font.setPointSizeF(size);
        label->setFont(font);
    }
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = line(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

PluginActionSettings::PluginActionSettings(NativePluginStore& store, zand::RouterClock clock, QWidget* parent)
    : QWidget(parent), store_(&store), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("pluginActionSettings"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    // Router changes come in bursts; one redraw after each burst.
    connect(&store, &NativePluginStore::changed, this, [this] {
        if (rebuildQueued_)
            return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    rebuild();
}

QString PluginActionSettings::phaseLabel(zand::PluginRunPhase phase) {
    switch (phase) {
    case zand::PluginRunPhase::waitingReview:
        return QStringLiteral("Waiting for review");
    case zand::PluginRunPhase::running:
        return QStringLiteral("Running");
    case zand::PluginRunPhase::cancelling:
        return QStringLiteral("Cancellation requested");
    case zand::PluginRunPhase::succeeded:
        return QStringLiteral("Completed");
    case zand::PluginRunPhase::failed:
        return QStringLiteral("Failed");
    case zand::PluginRunPhase::cancelled:
        return QStringLiteral("Cancelled");
    case zand::PluginRunPhase::interrupted:
        return QStringLiteral("Interrupted");
    }
    return {};
}

QString PluginActionSettings::kindText(const zand::PluginCatalogEntry& entry) {
    if (!entry.action)
        return QStringLiteral("Receive updates");
    if (entry.action->effect == zand::PluginRegisteredAction::Effect::readOnly)
        return QStringLiteral("Read-only action");
    return QStringLiteral("Action \u00B7 review each run");
}

std::vector<zand::ActionRunSummary>
PluginActionSettings::recent(const std::vector<zand::ActionRunSummary>& history) {
    std::vector<zand::ActionRunSummary> rows;
    for (auto it = history.rbegin(); it != history.rend() && rows.size() < historyRows; ++it)
        rows.push_back(*it);
    return rows;
}

QString PluginActionSettings::name(const std::string& id) const {
    return PluginActionReviewView::participantName(id, store_->localNames, store_->plugins());
}

void PluginActionSettings::chooseCaller(const std::string& caller) {
    caller_ = caller;
    rebuild();
}

void PluginActionSettings::setAllowed(const zand::PluginCatalogEntry& entry, bool allowed) {
    if (!store_ || caller_.empty())
        return;
    try {
        store_->actionRouter().setAllowed(caller_, entry, allowed);
    } catch (const std::exception& failure) {
        error_ = QString::fromStdString(failure.what());
    }
    rebuild();
}

void PluginActionSettings::rebuild() {
    rebuildQueued_ = false;
    if (!store_)
        return;
    AccessShape shape = accessShape();
    const bool keepAccess = access_ != nullptr && accessShown_ == shape;
    // A focused control inside what is rebuilt gets its place back in the new one. Hiding
    // it with the focus would hand the focus on and scroll the page to wherever it lands.
    const auto shown = [this](const QString& name) {
        QList<QWidget*> found;
        for (QWidget* widget : findChildren<QWidget*>(name))
            if (widget->isVisibleTo(this))
                found << widget;
        return found;
    };
    QString focusName;
    qsizetype focusIndex = -1;
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && isAncestorOf(focus) && !(keepAccess && access_->isAncestorOf(focus))) {
        focusName = focus->objectName();
        focusIndex = focusName.isEmpty() ? -1 : shown(focusName).indexOf(focus);
        focus->clearFocus();
    }
    while (QLayoutItem* item = layout_->takeAt(keepAccess ? 1 : 0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (keepAccess) {
        const zand::ActionRouter& router = store_->actionRouter();
        for (const auto& [entry, toggle] : switches_)
            toggle->setChecked(router.allowed(caller_, entry));
    } else {
        switches_.clear();
        access_ = accessSection();
        accessShown_ = std::move(shape);
        layout_->insertWidget(0, access_);
    }
    for (const zand::ActionRun& run : store_->actionRouter().runs())
        if (!zand::terminal(run.update.phase))
            layout_->addWidget(runSection(run));
    if (!store_->actionRouter().history().empty())
        layout_->addWidget(historySection());
    if (focusIndex >= 0) {
        const QList<QWidget*> again = shown(focusName);
        if (focusIndex < again.size())
            again[focusIndex]->setFocus(Qt::OtherFocusReason);
    }
}

PluginActionSettings::AccessShape PluginActionSettings::accessShape() const {
    AccessShape shape;
    shape.caller = caller_;
    const zand::ActionRouter& router = store_->actionRouter();
    for (const std::string& id : router.participants())
        shape.callers.emplace_back(id, name(id));
    if (!caller_.empty()) {
        std::map<std::string, QString> names;
        for (zand::PluginCatalogEntry& entry : router.exported()) {
            if (entry.address.plugin == caller_)
                continue;
            auto known = names.find(entry.address.plugin);
            if (known == names.end())
                known = names.emplace(entry.address.plugin, name(entry.address.plugin)).first;
            shape.entries.emplace_back(std::move(entry), known->second);
        }
    }
    shape.error = error_;
    if (!shape.error && router.persistenceError())
        shape.error = QString::fromStdString(*router.persistenceError());
    return shape;
}

QWidget* PluginActionSettings::accessSection() {
    // A section of the one style, like the Modules pane's others.
    auto* section = new QGroupBox(QStringLiteral("Actions and connections"), this);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(ZandStyle::boxPaddingH, ZandStyle::boxPaddingV, ZandStyle::boxPaddingH,
                             ZandStyle::boxPaddingV);
    rows->setSpacing(ZandStyle::rowSpacing);
    rows->addWidget(
        line(QStringLiteral("Choose which actions and updates one plugin can use from another. Changes "
                            "to devices or your computer still require review for each run."),
             section, true, 10));
    auto* pickerRow = new QFormLayout;
    auto* picker = new QComboBox(section);
    picker->setObjectName(QStringLiteral("accessCaller"));
    picker->addItem(QStringLiteral("Choose a plugin"), QString());
    const zand::ActionRouter& router = store_->actionRouter();
    for (const std::string& id : router.participants())
        picker->addItem(name(id), QString::fromStdString(id));
    const int current = picker->findData(QString::fromStdString(caller_));
    picker->setCurrentIndex(current >= 0 ? current : (caller_.empty() ? 0 : -1));
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const std::string chosen = picker->itemData(index).toString().toStdString();
        QMetaObject::invokeMethod(
            this, [this, chosen] { chooseCaller(chosen); }, Qt::QueuedConnection);
    });
    pickerRow->addRow(QStringLiteral("Allow access for"), picker);
    rows->addLayout(pickerRow);
    if (!caller_.empty()) {
        int shown = 0;
        for (const zand::PluginCatalogEntry& entry : router.exported()) {
            if (entry.address.plugin == caller_)
                continue;
            ++shown;
            const QString title = entry.action    ? QString::fromStdString(entry.action->title)
                                  : entry.channel ? QString::fromStdString(entry.channel->title)
                                                  : QString();
            auto* row = new QHBoxLayout;
            auto* words = new QVBoxLayout;
            words->setSpacing(1);
            words->addWidget(line(title, section));
            words->addWidget(line(name(entry.address.plugin) + QStringLiteral(" \u00B7 ") + kindText(entry),
                                  section, true, 10));
            row->addLayout(words, 1);
            auto* toggle = new QCheckBox(section);
            toggle->setObjectName(QStringLiteral("accessSwitch"));
            toggle->setAccessibleName(title);
            toggle->setChecked(router.allowed(caller_, entry));
            switches_.emplace_back(entry, toggle);
            connect(toggle, &QCheckBox::clicked, this, [this, entry](bool on) {
                QMetaObject::invokeMethod(
                    this, [this, entry, on] { setAllowed(entry, on); }, Qt::QueuedConnection);
            });
            row->addWidget(toggle);
            rows->addLayout(row);
        }
        if (shown == 0)
            rows->addWidget(line(QStringLiteral("No other plugin has shared actions yet."), section, true));
    }
    std::optional<QString> orange = error_;
    if (!orange && router.persistenceError())
        orange = QString::fromStdString(*router.persistenceError());
    if (orange) {
        auto* label = line(*orange, section);
        label->setObjectName(QStringLiteral("accessError"));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
        label->setPalette(palette);
        rows->addWidget(label);
    }
    return section;
}

QWidget* PluginActionSettings::runSection(const zand::ActionRun& run) {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("actionRun"));
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    const bool waiting = run.update.phase == zand::PluginRunPhase::waitingReview;
    rows->addWidget(
        header(waiting ? QStringLiteral("Review action") : QStringLiteral("Action in progress"), section));
    rows->addWidget(line(QString::fromStdString(run.definition.title), section));
    rows->addWidget(
        line(name(run.caller) + QStringLiteral(" \u2192 ") + name(run.address.plugin), section, false, 10));
    auto* form = new QFormLayout;
    for (const auto& [argument, value] : PluginActionReviewView::argumentRows(run.arguments))
        form->addRow(line(argument, section), line(value, section));
    rows->addLayout(form);
    rows->addWidget(line(run.update.message.empty() ? phaseLabel(run.update.phase)
                                                    : QString::fromStdString(run.update.message),
                         section, true, 10));
    if (run.update.progress) {
        auto* bar = new QProgressBar(section);
        bar->setRange(0, 1000);
        bar->setValue(int(*run.update.progress * 1000));
        bar->setTextVisible(false);
        rows->addWidget(bar);
    }
    const zand::Uuid id = run.id;
    auto* buttons = new QHBoxLayout;
    if (waiting) {
        auto* decline = new QPushButton(QStringLiteral("Decline"), section);
        decline->setObjectName(QStringLiteral("declineRun"));
        auto* approve = new QPushButton(QStringLiteral("Approve This Run"), section);
        approve->setObjectName(QStringLiteral("approveRun"));
        connect(decline, &QPushButton::clicked, this, [this, id] {
            try {
                store_->actionRouter().cancel(id, clock_.now());
            } catch (const std::exception&) {
                // Declining a run that already ended needs no answer.
            }
        });
        connect(approve, &QPushButton::clicked, this, [this, id] {
            try {
                store_->actionRouter().approve(id, clock_.now());
            } catch (const std::exception& failure) {
                error_ = QString::fromStdString(failure.what());
                rebuild();
            }
        });
        buttons->addWidget(decline);
        buttons->addWidget(approve);
    } else if (run.definition.cancellable) {
        auto* cancel = new QPushButton(QStringLiteral("Request Cancellation"), section);
        cancel->setObjectName(QStringLiteral("cancelRun"));
        cancel->setEnabled(run.update.phase != zand::PluginRunPhase::cancelling);
        connect(cancel, &QPushButton::clicked, this, [this, id] {
            try {
                store_->actionRouter().cancel(id, clock_.now());
            } catch (const std::exception& failure) {
                error_ = QString::fromStdString(failure.what());
                rebuild();
            }
        });
        buttons->addWidget(cancel);
    }
    buttons->addStretch(1);
    rows->addLayout(buttons);
    return section;
}

QWidget* PluginActionSettings::historySection() {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("actionHistory"));
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(header(QStringLiteral("Recent action runs"), section));
    for (const zand::ActionRunSummary& summary : recent(store_->actionRouter().history())) {
        auto* row = new QHBoxLayout;
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        words->addWidget(line(QString::fromStdString(summary.title), section));
        words->addWidget(
            line(name(summary.caller) + QStringLiteral(" \u2192 ") + name(summary.address.plugin), section,
                 true, 10));
        row->addLayout(words, 1);
        auto* phase = line(phaseLabel(summary.phase), section, false, 10);
        phase->setObjectName(QStringLiteral("historyPhase"));
        phase->setWordWrap(false);
        row->addWidget(phase);
        rows->addLayout(row);
    }
    rows->addWidget(
        line(QStringLiteral("History stores action identity and outcome, without arguments or returned "
                            "values."),
             section, true, 10));
    return section;
}

} // namespace kyrozand
