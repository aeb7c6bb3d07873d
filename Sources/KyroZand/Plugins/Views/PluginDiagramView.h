#pragma once

// One plugin diagram drawn into a single canvas, scaled to fit and centred. It shows
// the picture only; the stage places it and shows its title elsewhere. Assistive
// technology reads the diagram's summary and nothing of its elements.

#include <QWidget>

#include "zand/PluginDiagram.h"
#include "zand/PluginSnapshot.h"

namespace kyrozand {

class PluginDiagramView final : public QWidget {
    Q_OBJECT
public:
    explicit PluginDiagramView(zand::PluginDiagram diagram, QWidget* parent = nullptr);

    void setDiagram(zand::PluginDiagram diagram);
    [[nodiscard]] const zand::PluginDiagram& diagram() const { return diagram_; }

    // Draws the diagram into `painter` over a space of `size`.
    static void paint(QPainter& painter, const zand::PluginDiagram& diagram, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    zand::PluginDiagram diagram_;
};

// The stage's entry: the view of a panel's first diagram (nothing when the panel has
// none). The stage picks another of the panel's diagrams with `setDiagram`.
[[nodiscard]] PluginDiagramView* makeDiagramView(const zand::PluginPanel& panel, QWidget* parent = nullptr);

} // namespace kyrozand
