/*
 * Keeps one centred line in step with the plugin that PluginStageRules picks for a display.
 * Signals from the store and from the stage selection both end in refresh, which picks the plugin
 * anew and then either fills the label or hides the whole widget. The uncut line lives in full_,
 * while the label may hold a shortened one.
 */
#include "Plugins/Views/NativePluginActivity.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Modules/ModuleStageStore.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginStageRules.h"

namespace kyrozand {

NativePluginActivity::NativePluginActivity(QString displayID, ModuleStageStore& selection,
                                           NativePluginStore& store, QWidget* parent)
    : QWidget(parent), displayID_(std::move(displayID)), selection_(&selection), store_(&store) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("pluginActivityText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setMaximumWidth(maximumWidth);
    QFont font = label_->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    layout->addWidget(label_);
    // `changed` follows every change of what the store publishes.
    connect(&store, &NativePluginStore::changed, this, &NativePluginActivity::refresh);
    connect(&selection, &ModuleStageStore::selectionsChanged, this, &NativePluginActivity::refresh);
    refresh();
}

QString NativePluginActivity::text() const {
    return full_;
}

void NativePluginActivity::refresh() {
    const NativePluginRecord* plugin = nullptr;
    // Both pointers turn null when their objects are destroyed; no plugin is found then and the
    // line hides. Past the null check below, the store is known to exist.
    if (store_ && selection_) {
        const auto& selections = selection_->selections();
        const auto entry = selections.constFind(displayID_);
        // A display without an entry is passed on as having no selection, which is not the same as
        // an entry with an empty string.
        const std::optional<QString> selected =
            entry == selections.constEnd() ? std::nullopt : std::optional<QString>(*entry);
        plugin = PluginStageRules::activityPlugin(store_->plugins(), displayID_.toStdString(), selected);
    }
    if (plugin == nullptr) {
        full_.clear();
        setVisible(false);
        return;
    }
    const auto snapshot = store_->snapshots().find(plugin->manifest.id);
    const auto line = PluginStageRules::activityLine(
        *plugin, snapshot == store_->snapshots().end() ? nullptr : &snapshot->second);
    // The line as it stands: nothing to lay out, paint or tell a screen reader.
    if (!isHidden() && line.text == full_ && line.accessibleName == accessibleName())
        return;
    // Kept whole, because the label's own text may be cut and could not be compared with the next
    // line.
    full_ = line.text;
    label_->setText(label_->fontMetrics().elidedText(line.text, Qt::ElideRight, maximumWidth));
    label_->setToolTip(line.text);
    label_->setAccessibleName(line.accessibleName);
    setAccessibleName(line.accessibleName);
    setVisible(true);
    // The new text changes the size hint, so the surrounding layout has to ask for it again.
    updateGeometry();
}

} // namespace kyrozand
