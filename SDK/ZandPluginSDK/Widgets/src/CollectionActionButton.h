#pragma once

// One plugin action as a button: its symbol alone, or its label; dimmed and inert while
// the action is disabled. A tap only reports the action; the view decides whether it
// runs at once or waits for confirmation.

#include <QToolButton>

#include <functional>

#include "zand/PluginDisplayAction.h"

namespace zand {

class CollectionActionButton final : public QToolButton {
    Q_OBJECT
public:
    CollectionActionButton(PluginAction action, bool iconOnly,
                           std::function<void(const PluginAction&)> tapped, QWidget* parent = nullptr);

    [[nodiscard]] const PluginAction& action() const { return action_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    PluginAction action_;
    bool iconOnly_;
};

} // namespace zand
