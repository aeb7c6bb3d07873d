/*
 * Shows one workspace choice as a tile that can be added, removed, moved or dragged. The `added`
 * flag given at construction selects the drop zone's name, the button's look and effect, and the
 * menu's entries. Button and menu act on the stage store reached through the view, for the view's
 * display, and do not alter the tile themselves. Mouse events are passed to the drag helper, and
 * painting asks the view for the current drop target to decide on the highlight.
 */
#include "Workspace/WorkspaceTile.h"
#include "Support/ShownText.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "Modules/ModuleStageStore.h"
#include "Panel/AppearancePainter.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;
// Shared by the size hint, the painting and the button's placement, which must agree for the icon,
// name and button to line up.
constexpr double kPadding = 12;
constexpr double kIcon = 36;

} // namespace

// `item` is moved from, so everything after reads `item_`. `drag_` takes its id from there too,
// which requires `item_` to be declared before `drag_` in the class.
WorkspaceTile::WorkspaceTile(ModulesDashboardView& view, WorkspaceChoice item, bool added, QWidget* parent)
    : QWidget(parent), view_(view), item_(std::move(item)), added_(added),
      button_(new WorkspaceButton(QString(), this)), drag_(this, &view, item_.id) {
    // `paintEvent` rebuilds the "tile:" form to recognise itself as the drop target, so the two
    // spellings must match.
    const QString zone = (added_ ? QStringLiteral("tile:") : QStringLiteral("add:")) + item_.id;
    setObjectName(zone);
    WorkspaceDropFrames::setZone(this, zone);
    setAttribute(Qt::WA_NoSystemBackground);
    button_->setObjectName(added_ ? QStringLiteral("remove") : QStringLiteral("add"));
    button_->setSymbol(added_ ? QStringLiteral("minus.circle.fill") : QStringLiteral("plus.circle.fill"), 18);
    button_->setForeground(added_ ? style::secondary() : view.accent());
    button_->setAccessibleName(
        added_ ? QStringLiteral("Remove ") + item_.name + QStringLiteral(" from workspace")
               : QStringLiteral("Add ") + item_.name + QStringLiteral(" to workspace"));
    connect(button_, &QAbstractButton::clicked, this,
            [this] { view_.services().stage.setVisible(item_.id, view_.displayID(), !added_); });
}

// Leaves room for two lines of name even when one is enough: with a line spacing of 16 the height
// is 12 + 36 + 8 + 32 + 12 = 100, unless `minimumHeight` is larger.
QSize WorkspaceTile::sizeHint() const {
    const QFontMetricsF metrics(style::callout(QFont::Medium));
    const double height = kPadding + kIcon + 8 + 2 * metrics.lineSpacing() + kPadding;
    return QSize(150, std::max(minimumHeight, static_cast<int>(std::ceil(height))));
}

// Each call makes a new menu that deletes itself on closing, so callers must not keep the pointer.
// The actions hold copies of the id, the display and the order of choices as they were when the
// menu was made.
QMenu* WorkspaceTile::makeMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto& stage = view_.services().stage;
    const QString display = view_.displayID();
    const QString id = item_.id;
    if (added_) {
        const QStringList available = WorkspaceChoices::ids(view_.allChoices());
        menu->addAction(QStringLiteral("Move earlier"), this,
                        [&stage, id, display, available] { stage.move(id, -1, display, available); });
        menu->addAction(QStringLiteral("Move later"), this,
                        [&stage, id, display, available] { stage.move(id, 1, display, available); });
        menu->addAction(QStringLiteral("Remove from workspace"), this,
                        [&stage, id, display] { stage.setVisible(id, display, false); });
    } else {
        menu->addAction(QStringLiteral("Add to workspace"), this,
                        [&stage, id, display] { stage.setVisible(id, display, true); });
    }
    return menu;
}

void WorkspaceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only an added tile lights up as a drop target.
    const bool targeted = added_ && view_.dropTarget() == QStringLiteral("tile:") + item_.id;
    const double line = targeted ? 2 : 1;
    // Inset by half the pen's width so that the outline is not cut off at the widget's edge; a 2
    // wide line gives an inset of 1 and a corner radius of 13.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::white(0.06));
    painter.drawPath(continuousRoundedRect(QRectF(rect()), 14));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(targeted ? view_.accent() : style::white(0.1), line));
    painter.drawPath(continuousRoundedRect(box, 14 - line / 2));

    ModulesDashboardView::paintChoiceIcon(painter, item_, QRectF(kPadding, kPadding, kIcon, kIcon));
    const QFont font = style::callout(QFont::Medium);
    const QFontMetricsF metrics(font);
    const double width = this->width() - 2 * kPadding;
    const QString name = ShownText::outside(item_.name);
    // The layout only finds the line breaks; the text itself is drawn with `drawText`. Its
    // positions index `name`, so the slices below must come from that same string.
    QTextLayout layout(name, font);
    layout.beginLayout();
    double y = kPadding + kIcon + 8;
    painter.setFont(font);
    painter.setPen(style::primary());
    for (int n = 0; n < 2; ++n) {
        QTextLine text = layout.createLine();
        if (!text.isValid())
            break;
        text.setLineWidth(width);
        QString shown = name.mid(text.textStart(), text.textLength()).trimmed();
        // The second line takes all the remaining text, not just its own share, so that a longer
        // name ends in an ellipsis instead of stopping without a sign.
        if (n == 1)
            shown = metrics.elidedText(name.mid(text.textStart()).trimmed(), Qt::ElideRight, width);
        painter.drawText(QRectF(kPadding, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

void WorkspaceTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize buttonSize = button_->sizeHint();
    // Right-aligned inside the padding and centred on the icon's height: a button 24 high sits at
    // y 12 + (36 - 24) / 2 = 18.
    button_->setGeometry(width() - static_cast<int>(kPadding) - buttonSize.width(),
                         static_cast<int>(kPadding + (kIcon - buttonSize.height()) / 2), buttonSize.width(),
                         buttonSize.height());
}

void WorkspaceTile::contextMenuEvent(QContextMenuEvent* event) {
    // `popup` returns at once, and the menu outlives this handler until it closes.
    makeMenu()->popup(event->globalPos());
}

// The helper needs press, move and release in turn. Accepting the events keeps them from passing
// on to the parent widget.
void WorkspaceTile::mousePressEvent(QMouseEvent* event) {
    drag_.pressed(*event);
    event->accept();
}

void WorkspaceTile::mouseMoveEvent(QMouseEvent* event) {
    drag_.moved(*event);
    event->accept();
}

void WorkspaceTile::mouseReleaseEvent(QMouseEvent* event) {
    drag_.released(*event);
    event->accept();
}

} // namespace kyrozand
