#pragma once

// The left HUD wing: a symbol that follows the kind and level of the change, and a
// short word ("Volume", "Muted", "Setting…", "Brightness").

#include <QWidget>

#include "Features/Hud/SneakPeek.h"

namespace kyrozand {

class SneakPeekCoordinator;
class VolumeTargetManager;

// The symbol for a peek of `type` at `level`; `muted` is the control's mute state.
[[nodiscard]] QString hudSymbolName(SneakPeekType type, float level, bool muted);

class HUDWingLeftView final : public QWidget {
    Q_OBJECT
public:
    HUDWingLeftView(SneakPeekCoordinator& peek, VolumeTargetManager& volume, QWidget* parent = nullptr);

    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QString label() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SneakPeekCoordinator& peek_;
    VolumeTargetManager& volume_;
};

} // namespace kyrozand
