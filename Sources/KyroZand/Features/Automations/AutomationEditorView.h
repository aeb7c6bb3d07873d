#pragma once

// The content of the "KyroZand Automations" window: a one-line header, a compact strip
// that follows the running workflow, the editor page, and one centred card when a run
// needs a decision: the review of an action (which wins) or a review checkpoint.

#include <QWidget>

#include <functional>
#include <optional>

#include "zand/ActionRecords.h"

class QLabel;
class QVBoxLayout;

namespace kyrozand {

class AutomationStore;
class WorkflowRunView;

class AutomationEditorView final : public QWidget {
    Q_OBJECT
public:
    using MakeEditor = std::function<QWidget*(QWidget* parent)>;

    AutomationEditorView(AutomationStore& store, const MakeEditor& makeEditor,
                         std::function<void()> openModuleAccess, QWidget* parent = nullptr);

    // Follows the store: run strip and card.
    void refresh();

    [[nodiscard]] WorkflowRunView* runStrip() const { return runStrip_; }
    // The card shown over the editor: "actionReview", "checkpoint" or none.
    [[nodiscard]] QWidget* card() const { return card_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();
    [[nodiscard]] QWidget* makeCheckpointCard(const QString& text);

    AutomationStore& store_;
    QVBoxLayout* column_ = nullptr;
    WorkflowRunView* runStrip_ = nullptr;
    QWidget* stripHolder_ = nullptr;
    QWidget* card_ = nullptr;
    std::optional<zand::Uuid> cardReview_;
    std::optional<QString> cardCheckpoint_;
};

} // namespace kyrozand
