#pragma once

// The workspace of one display. In a notch panel it is a 16:9 stage that shows one
// item (a module card, a built-in widget, a plugin's stage or a pinned workflow), a
// status line under it, and a rail listing the display's items beside it, revealed
// from a narrow strip by hovering and kept open by a click. In the display's customize
// window it is the rail beside an editor for arranging, adding and removing items.
//
// It keeps no item state of its own: the lists come from the module store, the plugin
// host and the automation store, and the selection, order and visibility from the
// workspace layout store, which saves every change at once. Only hover, latch and
// drag state is the view's, and it is reset whenever the view leaves the screen.

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Workspace/WorkspaceChoices.h"
#include "Workspace/WorkspaceDropFrames.h"
#include "Workspace/WorkspaceSources.h"

class QVariantAnimation;

namespace kyrozand {

class ModuleStageStore;
class ModuleStore;
class PanelLabel;
class PanelWidgetProviders;
class SettingsStore;
class WorkspaceEditor;
class WorkspaceRail;
class WorkspaceRailStrip;

class ModulesDashboardView final : public QWidget {
    Q_OBJECT
public:
    using Choice = WorkspaceChoice;
    using Choices = WorkspaceChoices::List;

    static constexpr int railHideDelayMs = 300;
    static constexpr int railAnimationMs = 160;

    // What the view reads and calls.
    struct Services {
        SettingsStore& settings;
        ModuleStore& modules;
        ModuleStageStore& stage;
        WorkspaceNeighbours& neighbours;
        PanelWidgetProviders& widgets;
        // Whether animations are wanted; absent means they are.
        std::function<bool()> reduceMotion;

        // The shared instances of the running application.
        [[nodiscard]] static Services shared();
    };

    ModulesDashboardView(const QString& displayID, bool editingInWindow, Services services,
                         QWidget* parent = nullptr);
    ~ModulesDashboardView() override;

    // Opens a window of the application by identifier (with a value for the customize
    // window) and activates the application; set by whoever hosts the view.
    std::function<void(const QString& identifier, const std::optional<QString>& value)> openWindow;

    [[nodiscard]] const QString& displayID() const { return displayID_; }
    [[nodiscard]] bool editingInWindow() const { return editingInWindow_; }
    [[nodiscard]] const Services& services() const { return services_; }

    // The item lists as of the last redraw.
    [[nodiscard]] const Choices& allChoices() const { return all_; }
    [[nodiscard]] const Choices& choices() const { return shown_; }
    [[nodiscard]] const Choices& hiddenChoices() const { return hidden_; }
    [[nodiscard]] const std::optional<Choice>& active() const { return active_; }
    [[nodiscard]] QString statusLine() const;
    // The connected screen's name for this display key, else "Saved display".
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] bool railOnRight() const;
    [[nodiscard]] QColor accent() const;

    // --- the rail ----------------------------------------------------------------
    [[nodiscard]] bool railHovered() const { return railHovered_; }
    [[nodiscard]] bool railLatched() const { return railLatched_; }
    [[nodiscard]] bool railHidePending() const { return railHideTask_.isActive(); }
    // The pointer entered (true) or left (false) the strip or the rail panel.
    void hoverRail(bool inside);
    void toggleRailLatch();
    // "Hide workspace".
    void hideRail();
    // A rail row was clicked.
    void rowClicked(const Choice& item);
    void openCustomizer();
    void openSettings();

    // --- dragging ----------------------------------------------------------------
    [[nodiscard]] const std::optional<QString>& draggedID() const { return draggedID_; }
    [[nodiscard]] QPointF dragLocation() const { return dragLocation_; }
    [[nodiscard]] const std::optional<QString>& dropTarget() const { return dropTarget_; }
    [[nodiscard]] WorkspaceDropFrames::Frames dropFrames() const;
    void dragChanged(const QString& item, QPointF location);
    void dragEnded(const QString& item, QPointF location);

    // --- parts, for the rail, the editor and tests --------------------------------
    [[nodiscard]] WorkspaceRail* rail() const { return rail_; }
    [[nodiscard]] WorkspaceRailStrip* strip() const { return strip_; }
    [[nodiscard]] WorkspaceEditor* editor() const { return editor_; }
    [[nodiscard]] QWidget* stage() const { return stage_; }
    [[nodiscard]] QWidget* stageContent() const { return stageContent_; }
    [[nodiscard]] PanelLabel* statusLabel() const { return status_; }
    [[nodiscard]] QWidget* dragPreview() const { return preview_; }

    // Draws the icon of an item in `box`: its system symbol at 0.63 of the box.
    static void paintChoiceIcon(QPainter& painter, const Choice& item, const QRectF& box);

Q_SIGNALS:
    // The lists, the selection or the rail state were drawn anew.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void placeStage();
    void rebuildStage();
    [[nodiscard]] QWidget* makeStageContent();
    [[nodiscard]] QWidget* makeEmptyState();
    void showRail();
    void resetTransientState();
    void updatePreview();

    QString displayID_;
    bool editingInWindow_;
    Services services_;

    WorkspaceSources sources_;
    Choices all_;
    Choices shown_;
    Choices hidden_;
    std::optional<Choice> active_;
    QStringList reconciledIDs_;
    bool reconciledOnce_ = false;
    bool refreshPending_ = false;

    bool railHovered_ = false;
    bool railLatched_ = false;
    QTimer railHideTask_;
    std::optional<QString> draggedID_;
    QPointF dragLocation_;
    std::optional<QString> dropTarget_;

    WorkspaceRail* rail_ = nullptr;
    WorkspaceRailStrip* strip_ = nullptr;
    WorkspaceEditor* editor_ = nullptr;
    QWidget* railHost_ = nullptr; // the rail panel's overlay in a notch panel
    QVariantAnimation* railAnimation_ = nullptr;
    bool railShownState_ = false;
    QWidget* stage_ = nullptr;
    QPointer<QWidget> stageContent_;
    QString stageKey_;
    PanelLabel* status_ = nullptr;
    QWidget* preview_ = nullptr;
};

} // namespace kyrozand
