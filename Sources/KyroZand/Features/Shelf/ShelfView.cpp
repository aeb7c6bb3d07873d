#include "Features/Shelf/ShelfView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Features/Shelf/AirDropZoneView.h"
#include "Features/Shelf/ShelfAirDropper.h"
#include "Features/Shelf/ShelfDragPreviewTile.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "Features/Shelf/ShelfSettings.h"
#include "Features/Shelf/ShelfStackTile.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfTileGrid.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "ShelfPanel.h"
#include "Support/ColorText.h"
#include "Support/FileNoticeBanner.h"
#include "Support/PopupTracker.h"
#include "Support/ProgramLocale.h"
#include "Support/SettingsStore.h"
#include "Support/X11.h"

namespace kyrozand {

namespace {

QColor white(double opacity) {
    return QColor(255, 255, 255, int(opacity * 255 + 0.5));
}

PanelButton* headerButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new PanelButton(parent);
    button->setSymbol(symbol);
    button->setSymbolSize(12);
    button->setFixedSize(24, 20);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// The dashed frame around the empty Tray's invitation.
class EmptyStateFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(white(0.18), 1.5);
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
};

class SymbolView final : public QWidget {
public:
    SymbolView(QString symbol, QColor color, int size, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(p, symbol_, QRectF(rect()), color_);
    }

private:
    QString symbol_;
    QColor color_;
};

} // namespace

ShelfView::ShelfView(ShelfStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    // The view is no control of its own: a click on a tile gives that tile the keyboard,
    // and a click beside the tiles leaves the keyboard where it was.
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(8);
    // Above the entries: the line about a Tray file that could not be read or saved.
    auto* notice = new FileNoticeBanner(store_.notice(), this);
    notice->setObjectName(QStringLiteral("shelfFileNotice"));
    column->addWidget(notice);
    auto* row = new QHBoxLayout;
    column->addLayout(row, 1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    zone_ = new AirDropZoneView(ShelfAirDropper::shared(), this);
    zone_->onActivate = [this] { store_.airDrop(selectedOrAllItems()); };
    row->addWidget(zone_);
    emptyState_ = makeEmptyState();
    itemArea_ = makeItemArea();
    // In place of the entries while the Tray's file is still being read.
    loading_ = new PanelLabel(QStringLiteral("Loading the Tray\u2026"), panelFont(12), white(0.6), 0, this);
    loading_->setObjectName(QStringLiteral("shelfLoading"));
    row->addWidget(emptyState_, 1);
    row->addWidget(itemArea_, 1);
    row->addWidget(loading_, 1, Qt::AlignCenter);
    // A paste that failed says why in a line under the row, until the next paste.
    // A paste or an action that failed (a file no longer there) says why in a line
    // under the row, until the next one.
    auto* pasteProblem = new PanelLabel(store_.problem(), panelFont(11), white(0.6), 0, this);
    pasteProblem->setObjectName(QStringLiteral("pasteProblem"));
    column->addWidget(pasteProblem);
    const auto showPasteProblem = [this, pasteProblem] {
        pasteProblem->setText(store_.problem());
        pasteProblem->setVisible(!store_.problem().isEmpty());
    };
    connect(&store_, &ShelfStore::problemChanged, this, showPasteProblem);
    showPasteProblem();
    // The dimmed zone alone does not say why it cannot send: one line under the row does.
    sendHint_ = new PanelLabel(ShelfAirDropper::unavailableMessage(), panelFont(11), white(0.6), 0, this);
    sendHint_->setObjectName(QStringLiteral("sendToDeviceHint"));
    column->addWidget(sendHint_);
    const auto showHint = [this] { sendHint_->setVisible(!ShelfAirDropper::shared().isAvailable()); };
    connect(&ShelfAirDropper::shared(), &ShelfAirDropper::availabilityChanged, this, showHint);
    showHint();
    // Without the kernel's watch, a file moved or deleted is noticed when the Tray looks:
    // at each showing and every few seconds while it is shown. Said once, here.
    followHint_ =
        new PanelLabel(QStringLiteral("Files moved or deleted are noticed only while the Tray is "
                                      "shown: the system would not let KyroZand watch their folders."),
                       panelFont(11), white(0.6), 0, this);
    followHint_->setObjectName(QStringLiteral("followHint"));
    column->addWidget(followHint_);
    lookTimer_ = new QTimer(this);
    lookTimer_->setInterval(ShelfStore::kLookInterval);
    connect(lookTimer_, &QTimer::timeout, this, [this] { store_.lookAtFiles(); });
    connect(&store_, &ShelfStore::followingChanged, this, &ShelfView::followFiles);
    connect(&store_, &ShelfStore::itemsChanged, this, &ShelfView::followFiles);
    followFiles();
    connect(&store_, &ShelfStore::itemsChanged, this, &ShelfView::itemsChanged);
    // Queued: the store finds a file gone while a tile asks it for the file's place.
    connect(&store_, &ShelfStore::goneChanged, this, &ShelfView::placeTiles, Qt::QueuedConnection);
    rebuild();
}

ShelfView::~ShelfView() {
    // The grid and its scroll area go with the base class, after this view has stopped
    // being one: nothing of theirs may call back into it then.
    disconnect(grid_, nullptr, this, nullptr);
    if (filterInstalled_)
        qApp->removeEventFilter(this);
}

QWidget* ShelfView::makeEmptyState() {
    auto* frame = new EmptyStateFrame(this);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("tray.and.arrow.down"), white(0.4), 28, frame), 0,
                      Qt::AlignHCenter);
    column->addWidget(new PanelLabel(QStringLiteral("Drop files here"), panelFont(13, QFont::Medium),
                                     white(0.75), 0, frame),
                      0, Qt::AlignHCenter);
    column->addWidget(new PanelLabel(QStringLiteral("Files, links and text land in the Tray."), panelFont(11),
                                     white(0.6), 0, frame),
                      0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* paste = new PanelButton(frame);
    emptyPaste_ = paste;
    paste->setObjectName(QStringLiteral("pasteFromClipboard"));
    paste->setSymbol(QStringLiteral("doc.on.clipboard"));
    paste->setSymbolSize(11);
    paste->setText(QStringLiteral("Paste from Clipboard"));
    paste->setFont(panelFont(11, QFont::Medium));
    paste->setPadding(QMarginsF(10, 5, 10, 5));
    paste->setHighlight(white(0.1), 8);
    connect(paste, &QAbstractButton::clicked, this, [this] { store_.pasteFromClipboard(); });
    column->addWidget(paste, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return frame;
}

QWidget* ShelfView::makeItemArea() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(2, 0, 2, 0);
    header->setSpacing(10);
    count_ = new PanelLabel(QString(), panelFont(11), white(0.45), 0, area);
    header->addWidget(count_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    toggle_ = headerButton(QStringLiteral("square.grid.2x2"), QStringLiteral("Show all items"), area);
    toggle_->setObjectName(QStringLiteral("stackToggle"));
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setStackExpanded(!stackExpanded_); });
    header->addWidget(toggle_);
    auto* paste =
        headerButton(QStringLiteral("doc.on.clipboard"), QStringLiteral("Paste from clipboard"), area);
    paste->setObjectName(QStringLiteral("paste"));
    headerPaste_ = paste;
    connect(paste, &QAbstractButton::clicked, this, [this] { store_.pasteFromClipboard(); });
    header->addWidget(paste);
    auto* clear = headerButton(QStringLiteral("trash"), QStringLiteral("Clear Tray"), area);
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QAbstractButton::clicked, this, [this] {
        selection_.clear();
        store_.clear();
        rebuild();
    });
    header->addWidget(clear);
    column->addLayout(header);

    auto* scroll = new QScrollArea(area);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_NoSystemBackground);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    grid_ = new ShelfTileGrid(content);
    contentColumn->addWidget(grid_);
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    grid_->setScrollArea(scroll);

    stackTile_ = new ShelfStackTile(grid_);
    stackTile_->setObjectName(QStringLiteral("stackTile"));
    connect(stackTile_, &QAbstractButton::clicked, this, [this] { setStackExpanded(true); });
    connect(grid_, &ShelfTileGrid::shownCellsChanged, this, &ShelfView::placeTiles);
    return area;
}

QColor ShelfView::accent() const {
    return colorFromHex(SettingsStore::shared().accentHex());
}

bool ShelfView::isCollapsed() const {
    return store_.items().size() > kCollapseThreshold && !stackExpanded_;
}

QList<ShelfItem> ShelfView::displayedItems() const {
    return isCollapsed() ? store_.items().mid(0, kCollapseThreshold - 1) : store_.items();
}

QList<ShelfItem> ShelfView::selectedItems() const {
    QList<ShelfItem> out;
    for (const ShelfItem& item : store_.items()) {
        if (selection_.contains(item.id))
            out.append(item);
    }
    return out;
}

QList<ShelfItem> ShelfView::selectedOrAllItems() const {
    QList<ShelfItem> selected = selectedItems();
    return selected.isEmpty() ? store_.items() : selected;
}

QList<ShelfItem> ShelfView::targetItems(const ShelfItem& item) const {
    return selection_.contains(item.id) ? selectedItems() : QList<ShelfItem>{item};
}

QList<ShelfItem> ShelfView::dragItems(const ShelfItem& item) {
    if (selection_.contains(item.id))
        return selectedItems();
    selection_.selectOnly(item.id);
    rebuild();
    return {item};
}

std::optional<ShelfItem> ShelfView::item(const zand::Uuid& id) const {
    for (const ShelfItem& item : store_.items()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QString ShelfView::headerText() const {
    const auto count = store_.items().size();
    return ProgramLocale::count(static_cast<qint64>(count), QStringLiteral("item"), QStringLiteral("items"));
}

bool ShelfView::isEmptyStateShown() const {
    return !emptyState_->isHidden();
}

int ShelfView::displayedCount() const {
    const auto count = static_cast<int>(store_.items().size());
    return isCollapsed() ? kCollapseThreshold - 1 : count;
}

QList<ShelfTileView*> ShelfView::tiles() const {
    QList<ShelfTileView*> out;
    const QList<ShelfItem>& items = store_.items();
    const ShelfTileGrid::Range range = grid_->shownCells();
    for (int i = range.first; i < std::min(range.last, displayedCount()); ++i) {
        if (ShelfTileView* tile = tiles_.value(items.at(i).id).tile)
            out.append(tile);
    }
    return out;
}

void ShelfView::setStackExpanded(bool expanded) {
    stackExpanded_ = expanded;
    rebuild();
}

void ShelfView::setThumbnailLoader(ShelfThumbnailLoader* loader) {
    if (thumbnails_ != nullptr)
        disconnect(thumbnails_, nullptr, this, nullptr);
    thumbnails_ = loader;
    if (loader != nullptr)
        connect(loader, &ShelfThumbnailLoader::thumbnailLoaded, this, &ShelfView::thumbnailLoaded);
    rebuild();
}

void ShelfView::thumbnailLoaded(const QString& key, const QImage& image) {
    for (const Placed& placed : std::as_const(tiles_)) {
        if (placed.tile->item().identityKey() == key)
            placed.tile->setThumbnail(image);
    }
}

void ShelfView::itemsChanged() {
    selection_.prune(store_.items());
    rebuild();
}

bool ShelfView::holdsKeyboard(const QWidget* widget) const {
    const QWidget* focus = window()->focusWidget();
    return focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
}

void ShelfView::askRebuild() {
    rebuildAsked_ = true;
    if (std::exchange(rebuildPosted_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildPosted_ = false;
            if (std::exchange(rebuildAsked_, false))
                rebuild();
        },
        Qt::QueuedConnection);
}

void ShelfView::rebuild() {
    // Hiding a control that has the keyboard moves it, and what the move sets off (a
    // tile reached selects itself, the page scrolls to it) may ask for a rebuild: that
    // one waits until this one is over.
    if (placing_) {
        askRebuild();
        return;
    }
    const QScopedValueRollback busy(placing_, true);
    const QList<ShelfItem>& items = store_.items();
    const bool loading = store_.isLoading();
    const bool empty = !loading && items.isEmpty();
    // The keyboard leaves the tiles and the header before they are hidden: for the
    // empty Tray's own button, or for the header's next button when the toggle goes.
    if (empty && holdsKeyboard(itemArea_)) {
        emptyState_->setVisible(true);
        emptyPaste_->setFocus(Qt::OtherFocusReason);
    }
    loading_->setVisible(loading);
    emptyState_->setVisible(empty);
    itemArea_->setVisible(!loading && !items.isEmpty());
    count_->setText(headerText());
    const bool toggleShown = items.size() > kCollapseThreshold;
    if (!toggleShown && holdsKeyboard(toggle_))
        headerPaste_->setFocus(Qt::OtherFocusReason);
    toggle_->setVisible(toggleShown);
    toggle_->setSymbol(stackExpanded_ ? QStringLiteral("square.stack.3d.up")
                                      : QStringLiteral("square.grid.2x2"));
    const QString help =
        stackExpanded_ ? QStringLiteral("Collapse into stack") : QStringLiteral("Show all items");
    toggle_->setToolTip(help);
    toggle_->setAccessibleName(help);
    grid_->setCellCount(displayedCount() + (isCollapsed() ? 1 : 0));
    // What was asked for until now (the grid's new size places the tiles) is done here.
    rebuildAsked_ = false;
    placeTilesNow();
    update();
}

void ShelfView::placeTiles() {
    if (placing_) {
        askRebuild();
        return;
    }
    const QScopedValueRollback busy(placing_, true);
    placeTilesNow();
}

void ShelfView::placeTilesNow() {
    const QList<ShelfItem>& items = store_.items();
    const int displayed = displayedCount();
    const bool collapsed = isCollapsed();
    // The last cell: the stack tile's, while there is one.
    const int lastCell = displayed - 1 + (collapsed ? 1 : 0);
    const ShelfTileGrid::Range range = grid_->shownCells();

    // Where the keyboard is. Its tile stays while its entry is shown, also scrolled out
    // of view (a wheel does not take the keyboard away); when its entry or the stack tile
    // leaves, the keyboard goes to the cell that takes its place, or the one before.
    int keyboardCell = -1;
    int keptCell = -1;
    if (QWidget* focus = window()->focusWidget(); focus != nullptr) {
        if (focus == stackTile_ && !collapsed && stackTile_->isVisibleTo(grid_)) {
            keyboardCell = std::min(kCollapseThreshold - 1, lastCell);
        } else {
            for (auto placed = tiles_.cbegin(); placed != tiles_.cend(); ++placed) {
                if (placed->tile != focus)
                    continue;
                for (int index = 0; index < displayed && keptCell < 0; ++index) {
                    if (items.at(index).id == placed.key())
                        keptCell = index;
                }
                if (keptCell < 0)
                    keyboardCell = std::min(placed->cell, lastCell);
                break;
            }
        }
    }

    QHash<zand::Uuid, Placed> kept;
    const QColor tint = accent();
    const auto place = [&](int index) {
        const ShelfItem& item = items.at(index);
        if (kept.contains(item.id))
            return;
        ShelfTileView* tile = tiles_.take(item.id).tile;
        bool fresh = false;
        if (tile == nullptr) {
            tile = makeTile(item);
            fresh = true;
        } else if (!(tile->item() == item)) {
            tile->setItem(item);
            fresh = true;
        }
        const bool gone = store_.isGone(item.id);
        tile->setGone(gone);
        if (fresh && !gone && thumbnails_ != nullptr && item.isFile()) {
            const QImage cached = thumbnails_->cachedThumbnail(item);
            if (!cached.isNull())
                tile->setThumbnail(cached);
            else
                thumbnails_->request(item);
        }
        tile->setAccent(tint);
        tile->setSelected(selection_.contains(item.id));
        tile->move(grid_->cellPosition(index, tile->size()));
        tile->show();
        kept.insert(item.id, Placed{tile, index});
    };
    // Only the cells in view have tiles; the rest of the Tray is numbers in the store.
    for (int index = range.first; index < std::min(range.last, displayed); ++index)
        place(index);
    if (keptCell >= 0)
        place(keptCell);
    if (keyboardCell >= 0 && keyboardCell < displayed)
        place(keyboardCell);

    // The tiles that leave are collected before anything is hidden: hiding one that has
    // the keyboard moves it, and what that sets off must find the view whole.
    QList<ShelfTileView*> leaving;
    leaving.reserve(tiles_.size());
    for (const Placed& placed : std::as_const(tiles_))
        leaving.append(placed.tile);
    tiles_ = std::move(kept);
    if (collapsed) {
        stackTile_->setHiddenCount(static_cast<int>(items.size()) - (kCollapseThreshold - 1));
        stackTile_->move(grid_->cellPosition(displayed, stackTile_->size()));
        stackTile_->show();
    }
    if (keyboardCell >= 0 && keyboardCell < displayed)
        tiles_.value(items.at(keyboardCell).id).tile->setFocus(Qt::OtherFocusReason);
    else if (keyboardCell >= 0 && collapsed)
        stackTile_->setFocus(Qt::OtherFocusReason);
    for (ShelfTileView* gone : std::as_const(leaving)) {
        gone->hide();
        gone->deleteLater();
    }
    if (!collapsed)
        stackTile_->hide();
}

ShelfTileView* ShelfView::makeTile(const ShelfItem& item) {
    auto* tile = new ShelfTileView(item, grid_);
    const zand::Uuid id = item.id;
    connect(tile, &ShelfTileView::clicked, this, [this, id, tile](Qt::KeyboardModifiers modifiers) {
        takeKeyboard(tile);
        if (const auto current = this->item(id))
            handleClick(*current, modifiers);
    });
    connect(tile, &ShelfTileView::doubleClicked, this, [this, id] {
        if (const auto current = this->item(id))
            store_.open({*current});
    });
    // Queued, so the drag's own event loop never runs inside the tile's handler.
    connect(
        tile, &ShelfTileView::dragStarted, this, [this, id] { startDrag(id); }, Qt::QueuedConnection);
    // The keyboard reaching a tile selects it, unless it is part of the selection, so
    // Space, Ctrl+C and Delete act on the tile the ring is around.
    connect(tile, &ShelfTileView::focusedByKeyboard, this, [this, id] {
        if (selection_.contains(id))
            return;
        QList<zand::Uuid> shown;
        for (const ShelfItem& entry : displayedItems())
            shown.append(entry.id);
        selection_.click(id, Qt::NoModifier, shown);
        rebuild();
    });
    connect(tile, &ShelfTileView::menuRequested, this, [this, id](const QPoint& at) {
        const auto current = this->item(id);
        if (!current)
            return;
        QMenu* menu = contextMenu(*current, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    return tile;
}

// A click on a tile makes its panel the window that receives keys, as a click makes a
// panel key, and gives the tile the keyboard: the arrows, Space, Delete and the Ctrl
// commands act from there, and a screen reader names it.
void ShelfView::takeKeyboard(ShelfTileView* tile) {
    if (auto* panel = qobject_cast<ShelfPanel*>(window()))
        panel->takeKeyboard();
    tile->setFocus(Qt::MouseFocusReason);
}

void ShelfView::handleClick(const ShelfItem& item, Qt::KeyboardModifiers modifiers) {
    QList<zand::Uuid> shown;
    for (const ShelfItem& entry : displayedItems())
        shown.append(entry.id);
    selection_.click(item.id, modifiers, shown);
    rebuild();
}

bool ShelfView::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (selection_.isEmpty())
            return false;
        const QSet<zand::Uuid> ids = selection_.ids();
        selection_.clear();
        store_.remove(ids);
        rebuild();
        return true;
    }
    if (key == Qt::Key_Space && !(modifiers & Qt::ControlModifier)) {
        const QList<ShelfItem> items = selectedOrAllItems();
        if (items.isEmpty())
            return false;
        ShelfQuickLookController::shared().toggle(store_.quickLookURLs(items), 0);
        return true;
    }
    if (!(modifiers & Qt::ControlModifier))
        return false;
    switch (key) {
    case Qt::Key_C: {
        const QList<ShelfItem> selected = selectedItems();
        if (selected.isEmpty())
            return false;
        store_.copyToPasteboard(selected);
        return true;
    }
    case Qt::Key_V:
        store_.pasteFromClipboard();
        return true;
    case Qt::Key_A: {
        QList<zand::Uuid> shown;
        for (const ShelfItem& entry : displayedItems())
            shown.append(entry.id);
        selection_.selectAll(shown);
        rebuild();
        return true;
    }
    default:
        return false;
    }
}

bool ShelfView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target->window() != window())
        return false;
    // Typing into a field of the same window is never a command.
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && focus->window() == window() && focus->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus->parentWidget() == grid_ &&
                                                      handleCellKey(focus, key->key(), key->modifiers()))
        return true;
    // Space presses the button that has the keyboard (a Tray button reached with Tab);
    // it previews only when the focus is on no control of its own.
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && focus != this && focus->window() == window() &&
        (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
        (focus->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        return false;
    return handleKey(key->key(), key->modifiers());
}

bool ShelfView::handleCellKey(QWidget* cell, int key, Qt::KeyboardModifiers modifiers) {
    const QList<ShelfItem>& items = store_.items();
    const int displayed = displayedCount();
    // The stack tile is the cell after the tiles: the arrows lead there and back.
    const bool stack = cell == stackTile_ && isCollapsed();
    int index = stack ? displayed : -1;
    if (auto* tile = qobject_cast<ShelfTileView*>(cell)) {
        for (int i = 0; i < displayed; ++i) {
            if (items.at(i).id == tile->item().id) {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        return false;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int columns = grid_->columnCount();
    const int last = displayed - 1 + (isCollapsed() ? 1 : 0);
    int next = -1;
    switch (key) {
    case Qt::Key_Left:
        next = index - 1;
        break;
    case Qt::Key_Right:
        next = index + 1;
        break;
    case Qt::Key_Up:
        next = index - columns;
        break;
    case Qt::Key_Down:
        next = std::min(index + columns, last);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    // On the stack tile these are the button's own (Space opens the stack) or act on the
    // selection as anywhere else.
    case Qt::Key_Space:
    case Qt::Key_Select:
        return !stack && handleKey(Qt::Key_Space, modifiers);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (stack)
            return false;
        store_.open({items.at(index)});
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The keyboard stays in the grid, on the tile that takes the removed one's place
        // (the placement hands it over before the tile goes).
        return !stack && handleKey(key, modifiers);
    default:
        return false;
    }
    if (next >= 0 && next <= last && next != index)
        focusCell(next);
    return true;
}

void ShelfView::focusCell(int index) {
    grid_->showCell(index);
    placeTiles();
    if (index >= displayedCount()) {
        stackTile_->setFocus(Qt::TabFocusReason);
        return;
    }
    if (ShelfTileView* tile = tiles_.value(store_.items().at(index).id).tile)
        tile->setFocus(Qt::OtherFocusReason);
}

void ShelfView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!filterInstalled_) {
        qApp->installEventFilter(this);
        filterInstalled_ = true;
    }
    // Each showing looks where the files are now when nothing told of their moves; on
    // the next turn, as the look may change the entries this view is showing.
    if (!store_.followsByWatch())
        QTimer::singleShot(0, this, [this] { store_.lookAtFiles(); });
    followFiles();
}

void ShelfView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
        filterInstalled_ = false;
    }
    lookTimer_->stop();
}

void ShelfView::followFiles() {
    const bool anyFile = std::any_of(store_.items().cbegin(), store_.items().cend(),
                                     [](const ShelfItem& item) { return item.isFile(); });
    const bool looking = !store_.followsByWatch() && anyFile;
    followHint_->setVisible(looking);
    if (looking && isVisible()) {
        if (!lookTimer_->isActive())
            lookTimer_->start();
    } else {
        lookTimer_->stop();
    }
}

QMenu* ShelfView::contextMenu(const ShelfItem& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QList<ShelfItem> targets = targetItems(item);
    const bool anyOpenable =
        std::any_of(targets.begin(), targets.end(), [](const ShelfItem& t) { return !t.isText(); });
    const bool anyFile =
        std::any_of(targets.begin(), targets.end(), [](const ShelfItem& t) { return t.isFile(); });
    QPointer<ShelfView> self(this);
    ShelfStore* store = &store_;
    menu->addAction(QStringLiteral("Open"), [store, targets] { store->open(targets); })
        ->setEnabled(anyOpenable);
    menu->addAction(QStringLiteral("Preview"), [store, targets] {
        ShelfQuickLookController::shared().show(store->quickLookURLs(targets), 0);
    });
    menu->addAction(QStringLiteral("Reveal in File Manager"),
                    [store, targets] { store->revealInFinder(targets); })
        ->setEnabled(anyFile);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Send to Device"), [store, targets] { store->airDrop(targets); });
    // No system share picker here: the menu offers each device that can receive.
    QMenu* share = menu->addMenu(QStringLiteral("Share\u2026"));
    share->setObjectName(QStringLiteral("shareMenu"));
    const QList<ShelfAirDropper::Device> devices = ShelfAirDropper::shared().devices();
    share->setEnabled(!devices.isEmpty());
    for (const ShelfAirDropper::Device& device : devices) {
        share->addAction(QStringLiteral("Send to ") + device.name, [store, targets, device] {
            ShelfAirDropper::shared().send(device, store->sharePayload(targets));
        });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy"), [store, targets] { store->copyToPasteboard(targets); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove"), [self, store, targets] {
        QSet<zand::Uuid> ids;
        for (const ShelfItem& target : targets)
            ids.insert(target.id);
        if (self)
            self->selection_.remove(ids);
        store->remove(ids);
    });
    return menu;
}

void ShelfView::startDrag(const zand::Uuid& id) {
    const auto pressed = item(id);
    if (!pressed)
        return;
    const QList<ShelfItem> items = dragItems(*pressed);
    QList<zand::Uuid> carried;
    QMimeData* data = store_.mimeData(items, false, &carried);
    if (data == nullptr)
        return;
    QList<QPixmap> cards;
    for (const ShelfItem& entry : items) {
        if (!carried.contains(entry.id)) {
            cards.append(QPixmap());
            continue;
        }
        const QIcon icon =
            entry.isFile() && entry.hasFilePath() ? ShelfTileView::fileIcon(*entry.filePath()) : QIcon();
        const QImage thumbnail = thumbnails_ != nullptr ? thumbnails_->cachedThumbnail(entry) : QImage();
        cards.append(ShelfDragPreviewTile::render(entry, thumbnail, icon, 2.0));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QPoint hotSpot;
    const QPixmap picture = ShelfDragPreviewTile::stack(cards, &hotSpot);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(hotSpot);
    }
    const QPointer<ShelfView> self(this);
    // The panel that holds this view stays open while the pointer is away with the drag.
    PopupTracker::shared().beginDrag(this);
    const x11::DragOffer offer(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    PopupTracker::shared().endDrag();
    // The panel may have been rebuilt while the drag ran.
    if (!self)
        return;
    dragEnded(action, carried);
    Q_EMIT dragFinished(action);
}

void ShelfView::dragEnded(Qt::DropAction action, const QList<zand::Uuid>& carried) {
    if (action == Qt::IgnoreAction || carried.isEmpty())
        return;
    if (!ShelfSettings::value(defaults_, ShelfSettings::autoRemoveAfterDragKey))
        return;
    const QSet<zand::Uuid> ids(carried.begin(), carried.end());
    selection_.remove(ids);
    // A receiver that copies may still be reading a stored copy in the background:
    // only a move lets the shelf delete it.
    store_.remove(ids, action == Qt::MoveAction ? ShelfStore::StoredCopies::deleted
                                                : ShelfStore::StoredCopies::kept);
    rebuild();
}

void ShelfView::setDropTargeted(bool targeted) {
    if (dropTargeted_ == targeted)
        return;
    dropTargeted_ = targeted;
    update();
}

void ShelfView::paintEvent(QPaintEvent*) {
    if (!dropTargeted_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor stroke = accent();
    stroke.setAlphaF(0.8f);
    p.setPen(QPen(stroke, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
}

// Drags of our own tiles can only copy onto the Tray; others choose freely.
void ShelfView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() == nullptr || event->mimeData()->formats().isEmpty()) {
        event->ignore();
        return;
    }
    if (event->source() != nullptr) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    setDropTargeted(true);
}

void ShelfView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != nullptr) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void ShelfView::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTargeted(false);
}

void ShelfView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    const QList<ShelfDropProvider> providers =
        event->mimeData() != nullptr ? ShelfStore::providers(*event->mimeData()) : QList<ShelfDropProvider>();
    if (event->source() != nullptr) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    store_.ingest(providers);
}

} // namespace kyrozand
