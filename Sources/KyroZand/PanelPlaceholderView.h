#pragma once

#include <QWidget>

namespace kyrozand {

class DisplayShelfController;

// The panel's root view until the real panel views exist: the black strip while the
// panel is closed, a plain dark panel naming its tab while it is open. A click on the
// closed strip opens the panel with keyboard focus.
class PanelPlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit PanelPlaceholderView(DisplayShelfController& controller, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    DisplayShelfController& controller_;
};

} // namespace kyrozand
