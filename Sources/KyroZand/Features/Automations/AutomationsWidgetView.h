#pragma once

// The workflows card of the open panel: the saved workflows with their "Simulate" and
// "Run" buttons, the run in progress (or the one last clicked, or the latest) with its
// review or checkpoint, the last five runs, a notice from the utilities, and the
// store's status line with "Stop workflow" while a run goes. Built for all workflows
// (the "Workflows" tool and "builtin:automations") or for one pinned workflow.
//
// It keeps only the past run the user clicked; everything else is read from the store
// at each redraw, which follows the store's changes and the router's.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Plugins/Views/PluginActionReviewView.h"
#include "zand/workflows/WorkflowTimeline.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace kyrozand {

class AutomationStore;
class PanelButton;

class AutomationsWidgetView final : public QWidget {
    Q_OBJECT
public:
    enum class Decision { none, review, checkpoint };

    AutomationsWidgetView(AutomationStore& store, std::optional<zand::Uuid> workflowID = std::nullopt,
                          QWidget* parent = nullptr);

    // Opens the automation editor window and brings the application forward.
    static void setOpenEditor(std::function<void()> open);
    // Where the review card finds the names of the action's provider.
    static void setParticipantNames(PluginActionReviewView::Names names);
    // The host's review card for a run waiting for review, answering through the
    // router the store was started with; none before the store started.
    [[nodiscard]] static PluginActionReviewView* reviewCard(AutomationStore& store,
                                                            const zand::ActionRun& run, QWidget* parent);

    // Redraws on the next turn of the event loop (several changes make one redraw).
    void refresh();
    void refreshNow();

    // --- what the card shows, for the store's current state ------------------------------
    [[nodiscard]] QString title() const;
    [[nodiscard]] std::optional<zand::WorkflowTimeline> shownRun() const;
    [[nodiscard]] Decision decision() const;
    [[nodiscard]] const std::optional<zand::Uuid>& inspected() const { return inspected_; }
    void inspect(const zand::Uuid& run);

    // "3 steps · Watching events".
    [[nodiscard]] static QString subtitle(std::size_t nodes, bool armed);
    // The last five records, the newest first.
    [[nodiscard]] static std::vector<zand::WorkflowTimeline>
    recentRuns(const std::vector<zand::WorkflowTimeline>& history);

private:
    void rebuild();
    // Brings a waiting decision into view: its answers must not wait below the
    // card's edge for the user to find them.
    void revealDecision(QWidget* decision, QWidget* answer);

    AutomationStore& store_;
    std::optional<zand::Uuid> workflowID_;
    std::optional<zand::Uuid> inspected_;
    QLabel* titleLabel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QLabel* footer_ = nullptr;
    PanelButton* stop_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace kyrozand
