#pragma once

// The collapsed rail beside the stage: a 24-point strip with a chevron and a grip. A
// click latches the rail open or lets it go; hovering reveals it.

#include <QAbstractButton>

namespace kyrozand {

class ModulesDashboardView;

class WorkspaceRailStrip final : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceRailStrip(ModulesDashboardView& view, QWidget* parent);

    void setRightSide(bool right);
    // "chevron.left" on the right side, else "chevron.right".
    [[nodiscard]] QString chevron() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ModulesDashboardView& view_;
    bool right_ = false;
};

} // namespace kyrozand
