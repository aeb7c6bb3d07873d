#pragma once

// The display panel's controller as the panel views see it, and the panel view that a
// display panel hosts.

#include "Panel/PanelHost.h"

class QWidget;

namespace kyrozand {

class DisplayShelfController;
class MainScheduler;

class DisplayPanelHost final : public PanelHost {
    Q_OBJECT
public:
    explicit DisplayPanelHost(DisplayShelfController& controller, QObject* parent = nullptr);

    [[nodiscard]] QScreen* screen() const override;
    [[nodiscard]] QString appearanceKey() const override;
    [[nodiscard]] QString displayName() const override;
    [[nodiscard]] bool isExpanded() const override;
    [[nodiscard]] bool isPinned() const override;
    void setPinned(bool pinned) override;
    [[nodiscard]] QString tab() const override;
    void setTab(const QString& tab) override;
    [[nodiscard]] double wingWidth() const override;
    void setWingWidth(double width) override;
    [[nodiscard]] double contentTopInset() const override;
    void reposition(bool animated) override;
    void expand(bool focus) override;
    void collapse() override;

private:
    DisplayShelfController& controller_;
};

// The root view of a display panel: the panel view over this controller, with the
// settings store and the shared providers, waiting on `scheduler`.
[[nodiscard]] QWidget* makeZandPanelView(DisplayShelfController& controller, MainScheduler& scheduler);

} // namespace kyrozand
