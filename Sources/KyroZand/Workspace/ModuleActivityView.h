#pragma once

// The closed panel's one-line activity of a display's script module, rendered from the
// module's activity template. It follows the display's workspace: it shows the first
// visible module with compact activity on whose item is the display's selection (or
// the first such module while the display has none). When no module qualifies, the
// plugins' activity line takes its place when the plugin host offers one; otherwise
// the view hides itself.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "zand/ModuleRecords.h"

namespace kyrozand {

class ModuleStageStore;
class ModuleStore;
class PanelLabel;

class ModuleActivityView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double maximumWidth = 140;

    struct Line {
        QString moduleName;
        QString text;

        friend bool operator==(const Line&, const Line&) = default;
    };

    // Makes the plugins' activity line for a display, when the plugin host exists.
    using PluginActivity = std::function<QWidget*(const QString& displayID, QWidget* parent)>;

    ModuleActivityView(const QString& displayID, ModuleStageStore& stage, ModuleStore& modules,
                       PluginActivity pluginActivity = {}, QWidget* parent = nullptr);

    // The line of the display: `visible` are the modules visible there, in order.
    [[nodiscard]] static std::optional<Line> line(const std::vector<const zand::InstalledModule*>& visible,
                                                  const ModuleStageStore& stage, const QString& displayID);

    [[nodiscard]] std::optional<Line> shownLine() const { return shown_; }

    [[nodiscard]] QSize sizeHint() const override;

private:
    void refresh();

    QString displayID_;
    ModuleStageStore& stage_;
    ModuleStore& modules_;
    PluginActivity pluginActivity_;
    PanelLabel* label_;
    QPointer<QWidget> plugin_;
    std::optional<Line> shown_;
};

} // namespace kyrozand
