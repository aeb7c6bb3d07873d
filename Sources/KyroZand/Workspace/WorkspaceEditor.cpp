/*
 * Builds the pane where a display's items are arranged: a fixed header above a scrolling body that
 * holds two tile grids with drop bars between them. The constructor lays out the widgets once and
 * leaves title and grids empty, so refresh must run to fill them. It asks the view for the shown
 * and hidden choices and rebuilds the tiles only when their ids or order changed; otherwise it
 * just repaints the drop highlights. Drops are not handled here: widgets are tagged as zones for
 * WorkspaceDropFrames, and the view holds the current target.
 */
#include "Workspace/WorkspaceEditor.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "Panel/AppearancePainter.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceLabels.h"
#include "Workspace/WorkspaceStyle.h"
#include "Workspace/WorkspaceTile.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

// Tiles in as many columns of at least 150 points as fit, 12 points apart.
class TileGrid final : public QWidget {
public:
    static constexpr double minimumColumn = 150;
    static constexpr double spacing = 12;

    explicit TileGrid(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes the enclosing layout ask heightForWidth, since the row count depends on the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    [[nodiscard]] QList<WorkspaceTile*> tiles() const { return tiles_; }

    // Lays out `tiles` in place of the grid's own, and returns those, still on screen:
    // the keyboard is handed over before they go (`retire`).
    QList<WorkspaceTile*> setTiles(const QList<WorkspaceTile*>& tiles) {
        QList<WorkspaceTile*> old = std::exchange(tiles_, tiles);
        for (WorkspaceTile* tile : tiles) {
            // Changing the parent hides a widget, so each tile is shown again explicitly.
            tile->setParent(this);
            tile->show();
        }
        // Places the new tiles at once; a grid whose size stays the same gets no resizeEvent to do
        // it.
        place();
        updateGeometry();
        return old;
    }

    // Old tiles go once their own event (a click, a drop) has returned.
    static void retire(const QList<WorkspaceTile*>& old) {
        for (WorkspaceTile* tile : old) {
            // Hidden and detached first, the tile drops out of the grid's children right away, and
            // so out of WorkspaceDropFrames::collect, while deleteLater keeps the object alive
            // until control is back in the event loop.
            tile->hide();
            tile->setParent(nullptr);
            tile->deleteLater();
        }
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        const auto list = tiles();
        if (list.isEmpty())
            return 0;
        const int columns = columnsFor(width);
        // Rounds up to whole rows: 5 tiles in 2 columns give (5 + 1) / 2 = 3 rows, and with the 2
        // gaps between them the height is 3 tiles plus 24.
        const int rows = (static_cast<int>(list.size()) + columns - 1) / columns;
        return rows * tileHeight() + (rows - 1) * static_cast<int>(spacing);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    [[nodiscard]] static int columnsFor(int width) {
        // Adding one spacing to the width makes up for the last column having none after it. Below
        // 150 points the quotient truncates to 0, and the minimum of 1 prevents a division by zero
        // in heightForWidth and place.
        return std::max(1, static_cast<int>((width + spacing) / (minimumColumn + spacing)));
    }
    [[nodiscard]] int tileHeight() const {
        // The first tile stands for all of them, so rows have one common height.
        const auto list = tiles();
        return list.isEmpty() ? WorkspaceTile::minimumHeight : list.first()->sizeHint().height();
    }

    void place() {
        const auto list = tiles();
        const int columns = columnsFor(width());
        // Columns share the leftover width. At 500 points 3 columns fit, each (500 - 24) / 3 =
        // 158.67 wide; positions are computed from the index and rounded last, so rounding errors
        // do not add up across a row.
        const double tileWidth = (width() - spacing * (columns - 1)) / columns;
        for (int i = 0; i < list.size(); ++i) {
            const int column = i % columns, row = i / columns;
            list[i]->setGeometry(QRectF(column * (tileWidth + spacing), row * (tileHeight() + spacing),
                                        tileWidth, tileHeight())
                                     .toRect());
        }
    }

    QList<WorkspaceTile*> tiles_;
};

// A bar of the editor, drawn on a rounded background; `highlighted` says when the
// accent colour shows it as the drop target.
class DropBar final : public QWidget {
public:
    DropBar(double radius, QColor fill, std::function<QColor()> highlight, QWidget* parent)
        : QWidget(parent), radius_(radius), fill_(std::move(fill)), highlight_(std::move(highlight)) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is asked for at each paint, so the owner must call update when its answer
        // changes. An empty function or a transparent answer leaves the plain fill.
        const QColor color = highlight_ ? highlight_() : QColor(Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.alpha() > 0 ? color : fill_);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), radius_));
    }

private:
    double radius_;
    QColor fill_;
    std::function<QColor()> highlight_;
};

} // namespace

WorkspaceEditor::WorkspaceEditor(ModulesDashboardView& view, QWidget* parent)
    : QWidget(parent), view_(view), scroll_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("workspaceEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = workspaceLabel(QString(), style::title2(QFont::Bold), style::primary(), this);
    titles->addWidget(title_);
    titles->addWidget(
        workspaceLabel(QStringLiteral("Drag to arrange. Changes save automatically for this display."),
                       style::caption(), style::secondary(), this));
    header->addLayout(titles);
    header->addStretch(1);
    done_ = new WorkspaceButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("done"));
    done_->setFont(style::body(QFont::Medium));
    done_->setProminent(view.accent());
    // Closes the whole top-level window the editor sits in, not just this widget.
    connect(done_, &QAbstractButton::clicked, this, [this] { window()->close(); });
    // Return goes through click, so it takes the same path as the mouse from anywhere in the
    // active window.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(returnKey, &QShortcut::activated, done_, &QAbstractButton::click);
    header->addWidget(done_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    scroll_->setFrameShape(QFrame::NoFrame);
    // Keeps the body as wide as the viewport where its minimum width allows, so the grids choose
    // their columns from the visible width.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The tag goes on the viewport, not on the scrolling body, whose frame also spans the parts
    // scrolled out of sight.
    WorkspaceDropFrames::setZone(scroll_->viewport(), WorkspaceDropFrames::tilesViewport);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(16);
    stack->setAlignment(Qt::AlignTop);

    stack->addWidget(workspaceLabel(QStringLiteral("ON THIS SCREEN"), style::caption(QFont::DemiBold),
                                    style::secondary(), body));
    addedGrid_ = new TileGrid(body);
    addedGrid_->setObjectName(QStringLiteral("addedTiles"));
    stack->addWidget(addedGrid_);

    empty_ = new DropBar(12, style::white(0.04), {}, body);
    empty_->setObjectName(QStringLiteral("empty"));
    WorkspaceDropFrames::setZone(empty_, QStringLiteral("empty"));
    empty_->setMinimumHeight(75);
    auto* emptyLayout = new QVBoxLayout(empty_);
    auto* emptyText = workspaceLabel(QStringLiteral("Drop a widget here, or add one below."), style::body(),
                                     style::secondary(), empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    stack->addWidget(empty_);

    end_ = new DropBar(
        8, Qt::transparent,
        [this] {
            // The tint shows only while the view reports this bar as the target; at other times
            // the bar is transparent and just its text is seen.
            if (view_.dropTarget() != QStringLiteral("end"))
                return QColor(Qt::transparent);
            QColor accent = view_.accent();
            accent.setAlphaF(0.18f);
            return accent;
        },
        body);
    end_->setObjectName(QStringLiteral("end"));
    WorkspaceDropFrames::setZone(end_, QStringLiteral("end"));
    auto* endLayout = new QVBoxLayout(end_);
    endLayout->setContentsMargins(8, 8, 8, 8);
    endLayout->addWidget(workspaceLabel(QStringLiteral("Drop here to place last"), style::caption(),
                                        style::secondary(), end_));
    stack->addWidget(end_);

    remove_ = new DropBar(10, style::white(0.04), {}, body);
    remove_->setObjectName(QStringLiteral("remove"));
    WorkspaceDropFrames::setZone(remove_, QStringLiteral("remove"));
    auto* removeLayout = new QHBoxLayout(remove_);
    removeLayout->setContentsMargins(12, 12, 12, 12);
    removeLayout->setSpacing(5);
    removeLayout->addWidget(new WorkspaceSymbolLabel(QStringLiteral("minus.circle"), 12, remove_));
    removeLayout->addWidget(
        workspaceLabel(QStringLiteral("Drop here to remove"), style::caption(), style::secondary(), remove_));
    removeLayout->addStretch(1);
    removeLayout->addWidget(workspaceLabel(QStringLiteral("Keeps the module installed"), style::caption2(),
                                           style::secondary(), remove_));
    stack->addWidget(remove_);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,30); border: none;"));
    stack->addWidget(divider);

    stack->addWidget(workspaceLabel(QStringLiteral("ADD TO WORKSPACE"), style::caption(QFont::DemiBold),
                                    style::secondary(), body));
    allShown_ = workspaceLabel(QStringLiteral("All available widgets are on this screen."), style::callout(),
                               style::secondary(), body);
    stack->addWidget(allShown_);
    availableGrid_ = new TileGrid(body);
    availableGrid_->setObjectName(QStringLiteral("availableTiles"));
    stack->addWidget(availableGrid_);

    scroll_->setWidget(body);
    // Must follow setWidget, which switches automatic background filling on for the widget it
    // takes.
    body->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
}

QList<WorkspaceTile*> WorkspaceEditor::addedTiles() const {
    // The cast holds because the constructor puts a TileGrid in this member.
    return static_cast<TileGrid*>(addedGrid_)->tiles();
}

QList<WorkspaceTile*> WorkspaceEditor::availableTiles() const {
    return static_cast<TileGrid*>(availableGrid_)->tiles();
}

void WorkspaceEditor::refresh() {
    title_->setText(view_.displayName() + QStringLiteral(" workspace"));
    const QStringList added = WorkspaceChoices::ids(view_.choices());
    const QStringList available = WorkspaceChoices::ids(view_.hiddenChoices());
    // Hidden while there are tiles, the bar also stops being a drop zone, since hidden zones are
    // not collected.
    empty_->setVisible(added.isEmpty());
    allShown_->setVisible(available.isEmpty());
    // Leaves the existing tiles in place when neither list changed, so keyboard focus survives a
    // refresh with no layout change.
    if (built_ && added == addedIDs_ && available == availableIDs_) {
        updateHighlights();
        return;
    }
    built_ = true;
    addedIDs_ = added;
    availableIDs_ = available;
    auto* addedGrid = static_cast<TileGrid*>(addedGrid_);
    auto* availableGrid = static_cast<TileGrid*>(availableGrid_);
    QList<QWidget*> leaving;
    for (WorkspaceTile* tile : addedGrid->tiles() + availableGrid->tiles())
        leaving.append(tile);
    // Made before either grid changes, while a focused tile button still has the keyboard.
    const zand::KeyboardHandOver handOver(leaving);
    QList<WorkspaceTile*> tiles;
    for (const auto& item : view_.choices())
        tiles.append(new WorkspaceTile(view_, item, true, nullptr));
    // The old tiles are kept aside here: deleting them now would lose the focus before it can be
    // handed on. Both grids are filled first, because an item may move from one list to the other.
    const QList<WorkspaceTile*> oldAdded = addedGrid->setTiles(tiles);
    tiles.clear();
    for (const auto& item : view_.hiddenChoices())
        tiles.append(new WorkspaceTile(view_, item, false, nullptr));
    const QList<WorkspaceTile*> oldAvailable = availableGrid->setTiles(tiles);
    // A tile's button that had the keyboard gives it to the tile that takes its place
    // (its module moved to the other list, the next one takes its place), before the
    // old tiles go.
    QList<QWidget*> arriving;
    for (WorkspaceTile* tile : addedGrid->tiles() + availableGrid->tiles())
        arriving.append(tile);
    handOver.handTo(arriving, done_);
    TileGrid::retire(oldAdded);
    TileGrid::retire(oldAvailable);
}

void WorkspaceEditor::updateHighlights() {
    // Highlights are read while painting, so a changed target shows only after these repaints.
    end_->update();
    for (WorkspaceTile* tile : addedTiles())
        tile->update();
}

} // namespace kyrozand
