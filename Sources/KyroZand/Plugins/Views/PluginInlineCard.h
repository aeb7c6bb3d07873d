#pragma once

// One control card as a tile of the control grid: title, subtitle, value, detail and a
// row of action buttons. An action with a confirmation text asks inside the tile
// first; only "Confirm" hands its id on.

#include <QFrame>

#include <functional>
#include <optional>
#include <string>

#include "zand/PluginSnapshot.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kyrozand {

class PluginInlineCard final : public QFrame {
    Q_OBJECT
public:
    using Invoke = std::function<void(const std::string& actionID)>;

    PluginInlineCard(zand::PluginControlCard card, Invoke invoke, QWidget* parent = nullptr);

    // A newer value of the same card; an open confirmation closes when its action is
    // no longer among the card's actions unchanged.
    void setCard(zand::PluginControlCard card);
    [[nodiscard]] const zand::PluginControlCard& card() const { return card_; }
    [[nodiscard]] const std::optional<zand::PluginAction>& reviewing() const { return reviewing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void press(const zand::PluginAction& action);

    zand::PluginControlCard card_;
    Invoke invoke_;
    std::optional<zand::PluginAction> reviewing_;
    bool stale_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace kyrozand
