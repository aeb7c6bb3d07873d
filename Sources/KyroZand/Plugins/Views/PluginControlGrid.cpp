/*
 * Shows plugin control cards as a grid of tiles that a search text and a chosen group narrow down.
 * A new card list, an edit of the search or a pick of a group ends in refresh(), which filters the
 * cards, reuses the tiles whose ids still pass and lets the others go. place() then lays the tiles
 * out in columns_ columns; a change of width reaches it through reflow() without filtering again.
 * The tiles in shown_ keep the order of the filtered cards, and that order alone decides each
 * tile's cell.
 */
#include "Plugins/Views/PluginControlGrid.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Plugins/Views/ControlGridRules.h"
#include "Plugins/Views/PluginInlineCard.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace rules = control_grid_rules;

PluginControlGrid::PluginControlGrid(std::vector<zand::PluginControlCard> cards, Invoke invoke,
                                     QWidget* parent)
    : PluginControlGrid(std::move(cards), std::move(invoke), zand::CollectionLocale::current(), parent) {}

PluginControlGrid::PluginControlGrid(std::vector<zand::PluginControlCard> cards, Invoke invoke,
                                     zand::CollectionLocale locale, QWidget* parent)
    : QWidget(parent), cards_(std::move(cards)), invoke_(std::move(invoke)),
      locale_(std::make_unique<zand::CollectionLocale>(std::move(locale))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    // A placeholder is no name to a screen reader.
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    header->addWidget(search_, 1);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("group"));
    picker_->setAccessibleName(QStringLiteral("Room or group"));
    picker_->setMaximumWidth(180);
    header->addWidget(picker_);
    column->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* innerColumn = new QVBoxLayout(inner);
    // The 2 pixels left and right are the 4 that columnsFor() takes off the viewport's width;
    // change both together.
    innerColumn->setContentsMargins(2, 2, 2, 2);
    empty_ =
        WorkspaceStyle::plainLabel(QString(), inner, WorkspaceStyle::body(), WorkspaceStyle::secondary());
    empty_->setObjectName(QStringLiteral("empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(30, 30, 30, 30);
    innerColumn->addWidget(empty_);
    content_ = new QWidget(inner);
    grid_ = new QGridLayout(content_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(10);
    grid_->setAlignment(Qt::AlignTop);
    innerColumn->addWidget(content_);
    innerColumn->addStretch(1);
    scroll_->setWidget(inner);
    column->addWidget(scroll_, 1);
    // The viewport can change width while this widget does not, as when the vertical scroll bar
    // appears, so its resizes are watched as well as our own.
    scroll_->viewport()->installEventFilter(this);

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        query_ = text.toStdString();
        refresh();
    });
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updatingPicker_ || index < 0)
            return;
        group_ = picker_->itemData(index).toString().toStdString();
        refresh();
    });
    // The groups must be there before the picker is filled, and the scroll area and grid before
    // refresh(), which reads the viewport's width and the grid's spacing.
    groups_ = rules::groups(cards_);
    refreshPicker();
    refresh();
}

PluginControlGrid::~PluginControlGrid() = default;

// An equal list returns early and leaves the tiles untouched. Otherwise the old and the new groups
// are both needed to settle which group stays chosen, so groups_ is replaced only after that.
void PluginControlGrid::setCards(std::vector<zand::PluginControlCard> cards) {
    if (cards == cards_)
        return;
    cards_ = std::move(cards);
    auto groups = rules::groups(cards_);
    group_ = rules::groupAfterChange(groups_, groups, group_);
    groups_ = std::move(groups);
    refreshPicker();
    refresh();
}

void PluginControlGrid::refreshPicker() {
    // Clearing and refilling a combo box changes its current index, and the handler would take
    // each change for the user's pick and overwrite group_. The flag holds it off until the old
    // choice is selected again.
    updatingPicker_ = true;
    picker_->clear();
    picker_->addItem(QStringLiteral("All"), QStringLiteral("All"));
    // Row 0 is "All", so it is what shows when group_ matches none of the groups.
    int chosen = 0;
    for (const auto& g : groups_) {
        const QString text = QString::fromStdString(g);
        picker_->addItem(text, text);
        if (g == group_ && chosen == 0)
            chosen = picker_->count() - 1;
    }
    picker_->setCurrentIndex(chosen);
    picker_->setVisible(groups_.size() >= 2);
    updatingPicker_ = false;
}

// In display order. The pointers are good only until the next refresh(), which may delete tiles.
std::vector<PluginInlineCard*> PluginControlGrid::tiles() const {
    std::vector<PluginInlineCard*> result;
    for (const auto& [id, tile] : shown_)
        result.push_back(tile);
    return result;
}

void PluginControlGrid::refresh() {
    // These point into cards_, which must not change until the tiles have been given their cards.
    const auto passing = rules::filtered(cards_, group_, query_, *locale_);
    // Tiles of cards still shown keep their state; the others leave the screen, and
    // with them any open confirmation. A tile that leaves with the keyboard gives it to
    // the tile that takes its place first.
    QList<QWidget*> before;
    QList<QWidget*> leaving;
    for (const auto& [id, tile] : shown_) {
        const bool stays = std::any_of(passing.begin(), passing.end(),
                                       [&, &id = id](const auto* card) { return card->id == id; });
        before.append(tile);
        if (!stays)
            leaving.append(tile);
    }
    const zand::KeyboardHandOver handOver(before, leaving);
    std::vector<std::pair<std::string, PluginInlineCard*>> next;
    for (const auto* card : passing) {
        auto it =
            std::find_if(shown_.begin(), shown_.end(), [&](const auto& s) { return s.first == card->id; });
        if (it != shown_.end() && it->second) {
            it->second->setCard(*card);
            next.emplace_back(card->id, it->second);
            // An emptied entry marks the tile as claimed; what is still set after the loop belongs
            // to cards that no longer pass.
            it->second = nullptr;
        } else {
            next.emplace_back(card->id, new PluginInlineCard(*card, invoke_, content_));
        }
    }
    std::vector<PluginInlineCard*> gone;
    for (auto& [id, tile] : shown_)
        if (tile)
            gone.push_back(tile);
    shown_ = std::move(next);

    empty_->setVisible(passing.empty());
    empty_->setText(cards_.empty() ? QStringLiteral("No items to show")
                                   : QStringLiteral("No matching items"));
    columns_ = columnsFor(scroll_->viewport()->width());
    place();
    QList<QWidget*> arriving;
    for (const auto& [id, tile] : shown_)
        arriving.append(tile);
    // With no tile left to take it, the search field has it (never by a move of Qt's own
    // along the Tab chain, which would select the text being typed).
    handOver.handTo(arriving, search_);
    for (PluginInlineCard* tile : gone) {
        tile->hide();
        tile->deleteLater();
    }
}

// Each column but the first also costs one gap, so one gap is added to the width before dividing.
// With the gap of 8 and a minimum of, say, 240, a width of 492 gives (488 + 8) / 248 = 2 columns
// and 491 gives 1. The result is at least 1, as place() divides by it.
int PluginControlGrid::columnsFor(int width) const {
    const int available = width - 4;
    const int spacing = grid_->horizontalSpacing();
    return std::max(1, (available + spacing) / (minimumColumnWidth + spacing));
}

void PluginControlGrid::place() {
    // takeAt() hands over the layout item, not the tile, so deleting it leaves the tile alive
    // under content_.
    while (grid_->count() > 0)
        delete grid_->takeAt(0);
    // A QGridLayout does not forget columns it once had. Going from 3 to 2, the third would keep
    // its share of the width unless its stretch, and below its minimum width, went back to 0.
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        auto* tile = shown_[i].second;
        // Filled row by row: with 3 columns the fifth tile, i = 4, goes to row 1, column 1.
        grid_->addWidget(tile, static_cast<int>(i) / columns_, static_cast<int>(i) % columns_, Qt::AlignTop);
        tile->show();
    }
    for (int c = 0; c < columns_; ++c) {
        grid_->setColumnStretch(c, 1);
        grid_->setColumnMinimumWidth(c, minimumColumnWidth);
    }
    for (int c = columns_; c < grid_->columnCount(); ++c)
        grid_->setColumnMinimumWidth(c, 0);
}

bool PluginControlGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        reflow();
    return QWidget::eventFilter(watched, event);
}

void PluginControlGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reflow();
}

void PluginControlGrid::reflow() {
    const int columns = columnsFor(scroll_->viewport()->width());
    // Within the same column count the layout stretches the tiles by itself, so they are placed
    // again only when the count changes.
    if (columns != columns_) {
        columns_ = columns;
        place();
    }
}

// Returns null for a panel without cards, so the caller must check. The grid works on its own copy
// of the cards and follows later ones only through setCards().
PluginControlGrid* makeControlGrid(const zand::PluginPanel& panel, PluginControlGrid::Invoke invoke,
                                   QWidget* parent) {
    if (!panel.cards)
        return nullptr;
    return new PluginControlGrid(*panel.cards, std::move(invoke), parent);
}

} // namespace kyrozand
