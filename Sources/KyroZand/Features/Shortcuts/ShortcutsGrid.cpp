#include "Features/Shortcuts/ShortcutsGrid.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

#include "Features/Shortcuts/ShortcutsChipDelegate.h"
#include "Features/Shortcuts/ShortcutsChipModel.h"
#include "Features/Shortcuts/ShortcutsChipTransitions.h"
#include "Features/Shortcuts/ShortcutsManager.h"
#include "Features/Shortcuts/ShortcutsSpinner.h"
#include "Support/ItemRowsAccessible.h"
#include "Support/ReduceMotion.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

ShortcutsGrid::ShortcutsGrid(ShortcutsManager& manager, ShortcutsChipModel& model, QWidget* parent)
    : QListView(parent), manager_(manager), model_(model), spinner_(new ShortcutsSpinner(this)),
      transitions_(new ShortcutsChipTransitions(this)) {
    delegate_ = new ShortcutsChipDelegate(
        [this](const QModelIndex& index) {
            ShortcutsChipDelegate::ChipState state;
            const ShortcutsItem& item = model_.item(index.row());
            state.outcome = manager_.outcome(item.name());
            state.running = manager_.runningNames().contains(item.name());
            state.favorite = favorites_.contains(item.canonical());
            state.hovering = index.row() == hovered_;
            // A change of hover alone eases over its shorter time.
            const auto last = lastHover_.constFind(item.name());
            const bool hoverOnly = last != lastHover_.constEnd() && *last != state.hovering;
            lastHover_.insert(item.name(), state.hovering);
            const ShortcutsChipTransitions::Look look = transitions_->look(
                item.name(),
                {ShortcutsChipDelegate::fillColor(state), ShortcutsChipDelegate::borderColor(state)},
                hoverOnly ? ShortcutsChipTransitions::hoverMilliseconds
                          : ShortcutsChipTransitions::stateMilliseconds);
            state.fill = look.fill;
            state.border = look.border;
            return state;
        },
        this);
    setItemDelegate(delegate_);
    // The mark a chip shows, in words: the outcome while it is shown, else the run, else
    // the star of a favourite.
    // The model outlives the grid (the widget keeps both): asked after the grid went, it
    // has nothing to say.
    model_.setShownState([grid = QPointer<ShortcutsGrid>(this)](const ShortcutsItem& item) {
        if (grid == nullptr)
            return QString();
        if (const std::optional<ShortcutsRunOutcome> outcome = grid->manager_.outcome(item.name()))
            return *outcome == ShortcutsRunOutcome::failure ? QStringLiteral("Failed")
                                                            : QStringLiteral("Succeeded");
        if (grid->manager_.runningNames().contains(item.name()))
            return QStringLiteral("Running");
        return grid->favorites_.contains(item.canonical()) ? QStringLiteral("Favorite") : QString();
    });
    setModel(&model_);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // The first rows show at once; the rest of a long list is laid out in later turns.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    // Pointer clicks never select (the grid takes them itself); a selection comes only
    // from assistive technology pressing a chip, and runs it.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(12);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Reached with Tab, never taken by a click (the search field keeps the keyboard);
    // the ring goes around the chip that has the keyboard, not the grid.
    setFocusPolicy(Qt::TabFocus);
    setProperty(ZandStyle::ownFocusRingProperty, true);
    setAccessibleName(QStringLiteral("Shortcuts"));
    ItemRowsAccessible::describe(this);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSpacing(0);

    connect(this, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenu(index.row());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(position));
    });
    // The chip's default accessible action does what a click does.
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            runRow(index.row());
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return;
        const ShortcutsItem item = model_.item(selected.front().row());
        selectionModel()->clear();
        if (!manager_.runningNames().contains(item.name()))
            manager_.run(item);
    });
    connect(&manager_, &ShortcutsManager::storedNamesChanged, this, &ShortcutsGrid::reloadFavorites);
    connect(&manager_, &ShortcutsManager::runsChanged, this, &ShortcutsGrid::runsChanged);
    connect(transitions_, &ShortcutsChipTransitions::stepped, viewport(), qOverload<>(&QWidget::update));
    transitions_->setEnabled(!ReduceMotion::shared().isOn());
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this,
            [this](bool on) { transitions_->setEnabled(!on); });
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { rowBeforeReset_ = currentIndex().isValid() ? currentIndex().row() : -1; });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        transitions_->clear();
        lastHover_.clear();
        // A run or a new list redraws every chip: the keyboard stays where it was.
        if (hasFocus() && model_.rowCount() > 0)
            setCurrentRow(std::clamp(rowBeforeReset_, 0, model_.rowCount() - 1));
    });
    connect(spinner_, &ShortcutsSpinner::stepped, this, [this] {
        delegate_->setSpinnerPhase(spinner_->phase());
        viewport()->update();
    });
    reloadFavorites();
    layoutColumns();
}

void ShortcutsGrid::setCurrentRow(int row) {
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
    viewport()->update();
}

void ShortcutsGrid::runRow(int row) {
    if (row < 0 || row >= model_.rowCount())
        return;
    const ShortcutsItem item = model_.item(row);
    if (!manager_.runningNames().contains(item.name()))
        manager_.run(item);
}

bool ShortcutsGrid::focusNextPrevChild(bool next) {
    if (hasFocus() && currentIndex().isValid()) {
        const int to = currentIndex().row() + (next ? 1 : -1);
        if (to >= 0 && to < model_.rowCount()) {
            setCurrentRow(to);
            return true;
        }
    }
    // Past the last chip (or before the first): on to the next control.
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void ShortcutsGrid::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (model_.rowCount() == 0)
        return;
    // From behind (Shift+Tab) the last chip, else the first; back from a pop-up or
    // another window, the chip it left.
    if (event->reason() == Qt::BacktabFocusReason)
        setCurrentRow(model_.rowCount() - 1);
    else if (event->reason() == Qt::TabFocusReason || !currentIndex().isValid())
        setCurrentRow(0);
}

void ShortcutsGrid::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runRow(row);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int by = event->key() == Qt::Key_Left    ? -1
                       : event->key() == Qt::Key_Right ? 1
                       : event->key() == Qt::Key_Up    ? -columns_
                                                       : columns_;
        if (row >= 0 && row + by >= 0 && row + by < model_.rowCount())
            setCurrentRow(row + by);
        event->accept();
        return;
    }
    case Qt::Key_Menu: {
        if (row < 0)
            break;
        QMenu* menu = contextMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(visualRect(model_.index(row, 0)).bottomLeft()));
        event->accept();
        return;
    }
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags ShortcutsGrid::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    // A selection runs a chip, so only assistive technology (no event) may make one.
    if (event != nullptr)
        return QItemSelectionModel::NoUpdate;
    return QListView::selectionCommand(index, event);
}

void ShortcutsGrid::reloadFavorites() {
    favorites_ = ShortcutsManager::decodeNames(manager_.favoritesJSON());
    viewport()->update();
}

void ShortcutsGrid::runsChanged() {
    spinner_->setSpinning(!manager_.runningNames().isEmpty());
    viewport()->update();
}

QMenu* ShortcutsGrid::contextMenu(int row) {
    const ShortcutsItem item = model_.item(row);
    auto* menu = new QMenu(this);
    const bool favorite = favorites_.contains(item.canonical());
    ShortcutsManager* manager = &manager_;
    const QString name = item.name();
    menu->addAction(favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
                    menu, [manager, name] { manager->toggleFavorite(name); });
    menu->addAction(QStringLiteral("Hide from Widget"), menu,
                    [manager, name] { manager->setHidden(name, true); });
    return menu;
}

void ShortcutsGrid::clickAt(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return;
    const ShortcutsItem item = model_.item(index.row());
    ShortcutsChipDelegate::ChipState state;
    state.outcome = manager_.outcome(item.name());
    state.running = manager_.runningNames().contains(item.name());
    state.favorite = favorites_.contains(item.canonical());
    state.hovering = true; // a pointer that clicks is over the chip
    const QRectF chip = ShortcutsChipDelegate::chipRect(visualRect(index));
    if (!chip.contains(position))
        return;
    if (ShortcutsChipDelegate::showsStar(state) && ShortcutsChipDelegate::starRect(chip).contains(position)) {
        manager_.toggleFavorite(item.name());
        return;
    }
    if (!state.running)
        manager_.run(item);
}

QString ShortcutsGrid::starToolTipAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const ShortcutsItem& item = model_.item(index.row());
    ShortcutsChipDelegate::ChipState state;
    state.outcome = manager_.outcome(item.name());
    state.running = manager_.runningNames().contains(item.name());
    state.favorite = favorites_.contains(item.canonical());
    state.hovering = true;
    const QRectF chip = ShortcutsChipDelegate::chipRect(visualRect(index));
    if (!ShortcutsChipDelegate::showsStar(state) || !ShortcutsChipDelegate::starRect(chip).contains(position))
        return {};
    return state.favorite ? QStringLiteral("Remove from favorites")
                          : QStringLiteral("Favorite \u2014 floats to the top");
}

bool ShortcutsGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString star = starToolTipAt(help->pos());
        if (!star.isEmpty()) {
            QToolTip::showText(help->globalPos(), star, viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void ShortcutsGrid::setHovered(int row) {
    if (row == hovered_)
        return;
    hovered_ = row;
    viewport()->update();
}

void ShortcutsGrid::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onChip =
        index.isValid() && ShortcutsChipDelegate::chipRect(visualRect(index)).contains(event->position());
    setHovered(onChip ? index.row() : -1);
}

void ShortcutsGrid::leaveEvent(QEvent* event) {
    setHovered(-1);
    QListView::leaveEvent(event);
}

void ShortcutsGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressed_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    event->accept();
}

void ShortcutsGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index.row() == pressed_)
        clickAt(event->position().toPoint());
    pressed_ = -1;
    event->accept();
}

void ShortcutsGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click is one more click, not an activation of its own.
    mousePressEvent(event);
}

void ShortcutsGrid::resizeEvent(QResizeEvent* event) {
    layoutColumns();
    QListView::resizeEvent(event);
}

void ShortcutsGrid::updateGeometries() {
    QListView::updateGeometries();
    verticalScrollBar()->setSingleStep(12);
}

void ShortcutsGrid::layoutColumns() {
    const int width = std::max(0, this->width());
    const int columns = std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
    const int columnWidth = std::clamp((width - (columns - 1) * spacing) / columns,
                                       std::min(width, minimumColumnWidth), maximumColumnWidth);
    const int used = columns * columnWidth + (columns - 1) * spacing;
    const int side = std::max(0, (width - used) / 2);
    columns_ = columns;
    columnWidth_ = columnWidth;
    if (delegate_->chipWidth() != columnWidth) {
        delegate_->setChipWidth(columnWidth);
        // Every chip has the same size, measured once per reset of the view.
        reset();
        scheduleDelayedItemsLayout();
    }
    // Each cell holds a chip with half a gap on either side, so a row of cells is one
    // gap wider than the chips it shows: the viewport reaches half a gap past the view
    // on both sides, and the chips sit centred.
    const int cellWidth = columnWidth + spacing;
    setGridSize(QSize(cellWidth, int(ShortcutsChipDelegate::chipHeight) + spacing));
    const int left = side - spacing / 2;
    // QListView wraps a cell that would end exactly on the viewport's edge: one more
    // pixel keeps the last column on its row.
    setViewportMargins(left, 2, width - left - columns * cellWidth - 1, 2);
}

} // namespace kyrozand
