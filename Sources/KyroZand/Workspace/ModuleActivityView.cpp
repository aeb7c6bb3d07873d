/*
 * Picks the one line a display shows for its modules, or puts a widget from the plugin host in its
 * place. A change of the modules or of the selections runs a full refresh, which fetches the
 * visible modules again, lets the static choice find a line and then shows either the label or the
 * plugin widget. The two share one layout, and one is hidden or deleted before the other appears.
 */
#include "Workspace/ModuleActivityView.h"
#include "Support/ShownText.h"

#include <QHBoxLayout>

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/PanelLabel.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

ModuleActivityView::ModuleActivityView(const QString& displayID, ModuleStageStore& stage,
                                       ModuleStore& modules, PluginActivity pluginActivity, QWidget* parent)
    : QWidget(parent), displayID_(displayID), stage_(stage), modules_(modules),
      pluginActivity_(std::move(pluginActivity)),
      label_(new PanelLabel(QString(), panelFont(10, QFont::Medium), QColor(), maximumWidth, this)) {
    // On the panel's own background: its foreground, as the workspace's primary text.
    label_->setForegroundOpacity(235 / 255.0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 0, Qt::AlignCenter);
    connect(&modules_, &ModuleStore::modulesChanged, this, &ModuleActivityView::refresh);
    connect(&stage_, &ModuleStageStore::selectionsChanged, this, &ModuleActivityView::refresh);
    // The signals report later changes only, so the first line is set here. The layout has to
    // exist by now, as refresh may add the plugin widget to it.
    refresh();
}

std::optional<ModuleActivityView::Line>
ModuleActivityView::line(const std::vector<const zand::InstalledModule*>& visible,
                         const ModuleStageStore& stage, const QString& displayID) {
    // No entry means the display has no selection, and the item test below is skipped. With two
    // modules that both show activity and the second one's item selected, the first is passed
    // over; without an entry the first gives the line.
    const auto selection = stage.selections().constFind(displayID);
    for (const zand::InstalledModule* entry : visible) {
        const zand::InstalledModule& module = *entry;
        if (!module.compactActivity || !module.package.activity)
            continue;
        const QString id = QString::fromStdString(module.id());
        if (selection != stage.selections().cend() && *selection != WorkspaceItem::local(id))
            continue;
        // A module with feeds gets the fixed text and its template is not rendered, but it still
        // needs an activity to get this far.
        const bool legacy = module.package.feeds && !module.package.feeds->empty();
        return Line{ShownText::outside(module.package.name),
                    legacy ? QStringLiteral("Legacy module offline")
                           : ShownText::outside(zand::ModulePackage::text(
                                 *module.package.activity, module.state, module.configuration))};
    }
    return std::nullopt;
}

QSize ModuleActivityView::sizeHint() const {
    if (plugin_)
        return plugin_->sizeHint();
    return label_->sizeHint();
}

void ModuleActivityView::refresh() {
    shown_ = line(modules_.visible(displayID_.toStdString()), stage_, displayID_);
    if (shown_) {
        // Deleting the widget also takes it out of the layout and clears the QPointer, so the next
        // refresh without a line asks the host for a new one.
        delete plugin_;
        label_->setText(shown_->text);
        label_->setAccessibleName(shown_->moduleName + QStringLiteral(": ") + shown_->text);
        label_->show();
        setVisible(true);
    } else {
        label_->hide();
        // An existing plugin widget is kept. An empty function or a null result leaves the view
        // hidden, and the next refresh tries again.
        if (!plugin_ && pluginActivity_) {
            plugin_ = pluginActivity_(displayID_, this);
            if (plugin_)
                layout()->addWidget(plugin_);
        }
        setVisible(plugin_ != nullptr);
    }
    // The size hint comes from the plugin widget or the label, so the parent layout must ask for
    // it again after a swap or a new text.
    updateGeometry();
}

} // namespace kyrozand
