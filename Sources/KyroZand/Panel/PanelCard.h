#pragma once

// A widget on the dark card surface: the card fills this widget, the content sits
// inside it at the given inset.

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace kyrozand {

class PanelCard final : public QWidget {
    Q_OBJECT
public:
    PanelCard(double radius, int inset, QWidget* parent = nullptr);

    // Takes `content` as this card's only child view (nullptr leaves the card empty).
    void setContent(QWidget* content);
    [[nodiscard]] QWidget* content() const { return content_; }
    [[nodiscard]] double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    QPointer<QWidget> content_;
};

} // namespace kyrozand
