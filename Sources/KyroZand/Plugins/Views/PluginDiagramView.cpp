/*
 * Paints a plugin diagram with QPainter. paintEvent() passes the stored diagram to the static
 * paint(), which sets up one transform from canvas units to the given space and then draws the
 * elements in their stored order, so later ones cover earlier ones. Shapes become painter paths
 * that are filled and stroked; text is laid out and centred by hand. Sizes in the drawing helpers
 * are therefore canvas units and scale with the picture.
 */
#include "Plugins/Views/PluginDiagramView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Plugins/Views/PluginDiagramRules.h"
#include "Support/ColorText.h"

namespace kyrozand {

namespace {

using Element = zand::PluginDiagramElement;

// The colour and its opacity are read from separate parts of the text, so the alpha must be set
// after the colour is parsed.
QColor colorOf(const std::string& text) {
    QColor color = colorFromHex(QString::fromStdString(std::string(diagram_rules::colorPart(text))));
    color.setAlphaF(static_cast<float>(diagram_rules::opacity(text)));
    return color;
}

// For a line, w and h are the offset from its start to its end, so negative values point left or
// up. Text has no outline and gives an empty path.
QPainterPath pathOf(const Element& e) {
    QPainterPath path;
    switch (e.kind) {
    case Element::Kind::box: {
        const double r = e.radius.value_or(0);
        if (r > 0)
            path.addRoundedRect(QRectF(e.x, e.y, e.w, e.h), r, r);
        else
            path.addRect(QRectF(e.x, e.y, e.w, e.h));
        break;
    }
    case Element::Kind::ellipse:
        path.addEllipse(QRectF(e.x, e.y, e.w, e.h));
        break;
    case Element::Kind::line:
        path.moveTo(e.x, e.y);
        path.lineTo(e.x + e.w, e.y + e.h);
        break;
    case Element::Kind::text:
        break;
    }
    return path;
}

void drawShape(QPainter& painter, const Element& e) {
    const QPainterPath path = pathOf(e);
    // A line encloses no area, so its fill is ignored and only a stroke makes it visible.
    if (e.fill && e.kind != Element::Kind::line)
        painter.fillPath(path, colorOf(*e.fill));
    if (e.stroke) {
        QPen pen(colorOf(*e.stroke));
        pen.setWidthF(e.weight.value_or(1));
        painter.strokePath(path, pen);
    }
}

// Wraps the text within the element's width, each line centred on the others, and
// centres the block on the element's centre.
void drawText(QPainter& painter, const Element& e) {
    const QString text = QString::fromStdString(e.text.value_or(std::string()));
    if (text.isEmpty())
        return;
    QFont font = painter.font();
    font.setWeight(QFont::Medium);
    // Pixels, not points: points would follow the screen's resolution, diagram units must not.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(e.font.value_or(22)))));
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The wrapping width must be positive: a negative w counts by its size, and a zero w becomes
    // 1.
    const double width = std::max(1.0, std::abs(e.w));
    double height = 0;
    double widest = 0;
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up. Each line is placed below the
    // ones before it, so height ends as that of the whole block.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    painter.save();
    painter.setPen(colorOf(e.fill.value_or("#ECEEF2")));
    // Measured from the centre, so a negative w works too: x 100 and w -40 give centre 80, width
    // 40 and left 60.
    const double left = e.x + e.w / 2 - width / 2;
    const double top = e.y + e.h / 2 - height / 2;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Each line centred on the element's centre whatever its own width.
        const double lineLeft = left + (width - line.naturalTextWidth()) / 2 - line.x();
        // draw() adds the line's own position to this point, so the same top serves each line.
        line.draw(&painter, QPointF(lineLeft, top));
    }
    painter.restore();
}

} // namespace

PluginDiagramView::PluginDiagramView(zand::PluginDiagram diagram, QWidget* parent)
    : QWidget(parent), diagram_(std::move(diagram)) {
    setMinimumSize(60, 40);
    setAccessibleName(QString::fromStdString(diagram_.summary));
}

void PluginDiagramView::setDiagram(zand::PluginDiagram diagram) {
    // An equal diagram causes no repaint.
    if (diagram == diagram_)
        return;
    diagram_ = std::move(diagram);
    setAccessibleName(QString::fromStdString(diagram_.summary));
    update();
}

void PluginDiagramView::paint(QPainter& painter, const zand::PluginDiagram& diagram, QSizeF size) {
    const auto fit = diagram_rules::fit(size.width(), size.height(), diagram.width, diagram.height);
    if (!(fit.scale > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Moved before scaled, because dx and dy are in units of the target space: at scale 2, a dx of
    // 50 must shift by 50, not 100.
    painter.translate(fit.dx, fit.dy);
    painter.scale(fit.scale, fit.scale);
    for (const auto& element : diagram.elements) {
        if (element.kind == Element::Kind::text)
            drawText(painter, element);
        else
            drawShape(painter, element);
    }
    painter.restore();
}

void PluginDiagramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, diagram_, size());
}

PluginDiagramView* makeDiagramView(const zand::PluginPanel& panel, QWidget* parent) {
    if (!panel.diagrams || panel.diagrams->empty())
        return nullptr;
    // The view holds its own copy of the diagram, so it does not follow later changes to the
    // panel.
    return new PluginDiagramView(panel.diagrams->front(), parent);
}

} // namespace kyrozand
