#pragma once

// The review of one action run that waits for the user, as the automations card shows
// it under the run that invoked it: "Confirm action" approves the run through the
// router and "Decline" cancels it; a refusal of either shows its sentence here.

#include <QWidget>

#include "zand/ActionRecords.h"

namespace zand {
class ActionRouter;
}

class QLabel;

namespace kyrozand {

class ActionReviewPrompt final : public QWidget {
    Q_OBJECT
public:
    ActionReviewPrompt(zand::ActionRouter& router, zand::ActionRun run, QWidget* parent = nullptr);

    [[nodiscard]] const zand::ActionRun& run() const { return run_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool confirm);

    zand::ActionRouter& router_;
    zand::ActionRun run_;
    QLabel* error_ = nullptr;
};

} // namespace kyrozand
