/*
 * Shows a plugin's collection either as a searchable list with a toolbar, detail panel and footer,
 * or as a calendar. The data sits in collection_ and the user's choices in state_; search, filter,
 * sort and selection change the state and call refresh, which pushes both into the child widgets.
 * Actions go through tap, which drops them, invokes them or first puts up a confirmation card.
 * Toolbar parts and the detail panel are replaced, not edited: the new ones are made, the keyboard
 * is handed over, and the old ones are hidden and deleted later.
 */
#include "zand/widgets/PluginCollectionView.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "CollectionActionButton.h"
#include "CollectionCalendarSurface.h"
#include "CollectionConfirmationCard.h"
#include "CollectionEmptyState.h"
#include "CollectionItemList.h"
#include "CollectionStyle.h"
#include "CollectionSymbols.h"
#include "ElidedLabel.h"
#include "PaintedCellsAccessible.h"
#include "zand/widgets/FittedLabel.h"
#include "zand/widgets/KeyboardHandOver.h"
#include "zand/widgets/Symbols.h"

namespace zand {

namespace style = collection_style;
namespace rules = collection_rules;
using Layout = PluginCollection::Layout;

namespace {

QIcon symbolIcon(const QString& name, const QColor& color) {
    QPixmap pixmap(32, 32);
    // Set before the painter opens, so that it works in logical units: 32 pixels at ratio 2 are 16
    // units, and the 16 by 16 square below fills the pixmap.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined, so it has to be cleared before a symbol is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    symbols::paint(painter, name, QRectF(0, 0, 16, 16), color);
    return QIcon(pixmap);
}

// "Name", then "Kind" and "Modified" while the files show as rows; the widths match
// the file rows below them.
class FileHeadings final : public QWidget {
public:
    explicit FileHeadings(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("collectionHeadings"));
        // The extra 2 make room for the top inset of 2 in paintEvent.
        setFixedHeight(QFontMetrics(style::caption(this, QFont::DemiBold)).height() + 2);
    }
    void setGrid(bool grid) {
        grid_ = grid;
        update();
    }
    [[nodiscard]] QStringList shown() const {
        return grid_ ? QStringList{tr("Name")} : QStringList{tr("Name"), tr("Kind"), tr("Modified")};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(style::caption(this, QFont::DemiBold));
        p.setPen(style::secondary(this));
        const QRect inner = rect().adjusted(12, 2, -12, 0);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, tr("Name"));
        if (grid_)
            return;
        // QRect::right() is the last pixel inside, hence the + 1. In a widget 400 wide, inner ends
        // at 387, so "Modified" covers 293 to 387 and "Kind" covers 183 to 282, with a gap of 10
        // between them.
        p.drawText(QRect(inner.right() - 95 + 1, inner.top(), 95, inner.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tr("Modified"));
        p.drawText(QRect(inner.right() - 95 - 10 - 100 + 1, inner.top(), 100, inner.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, tr("Kind"));
    }

private:
    bool grid_ = false;
};

// The selected item's title, its detail (or subtitle) and its action.
class DetailPanel final : public QWidget {
public:
    DetailPanel(const PluginCollectionItem& item, const std::function<void(const PluginAction&)>& tapped,
                QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("collectionDetail"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        // Two lines each at most, the second ending with an ellipsis where the text goes
        // on; the whole text stays the tooltip and the accessible name.
        auto* title = new FittedLabel(style::text(item.title), 2, this);
        title->setObjectName(QStringLiteral("detailTitle"));
        title->setFont(style::callout(this, QFont::DemiBold));
        auto* detail =
            new FittedLabel(style::text(item.detail.empty() ? item.subtitle : item.detail), 2, this);
        detail->setObjectName(QStringLiteral("detailText"));
        detail->setFont(style::caption(this));
        // The placeholder role is the one retone() sets to the secondary tone on the view, so the
        // label takes its colour from the palette and needs no colour of its own.
        detail->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(title);
        column->addWidget(detail);
        row->addLayout(column, 1);
        if (item.action)
            row->addWidget(new CollectionActionButton(*item.action, false, tapped, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, style::white(0.06));
    }
};

} // namespace

PluginCollectionView::PluginCollectionView(PluginCollection collection, Invoke invoke, QWidget* parent)
    : PluginCollectionView(std::move(collection), std::move(invoke), CollectionLocale::current(), parent) {}

PluginCollectionView::PluginCollectionView(PluginCollection collection, Invoke invoke,
                                           CollectionLocale locale, QWidget* parent)
    : QWidget(parent), locale_(std::make_unique<CollectionLocale>(std::move(locale))),
      collection_(std::move(collection)), invoke_(std::move(invoke)) {
    registerCollectionSymbols();
    installPaintedCellsAccessibility();
    setObjectName(QStringLiteral("collectionView"));
    const auto tapped = [this](const PluginAction& action) { tap(action); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    listPage_ = new QWidget(this);
    // The order in this column is relied on elsewhere: toolbar row 0, headings 1, scroll area 2,
    // footer 3. refreshDetail inserts the panel at 3, which pushes the footer down, so a row added
    // above the footer means changing that number.
    auto* column = new QVBoxLayout(listPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    toolbar_ = new QHBoxLayout;
    toolbar_->setSpacing(10);
    search_ = new QLineEdit(listPage_);
    search_->setObjectName(QStringLiteral("collectionSearch"));
    search_->setClearButtonEnabled(true);
    toolbar_->addWidget(search_, 1);
    column->addLayout(toolbar_);
    headings_ = new FileHeadings(listPage_);
    column->addWidget(headings_);
    scroll_ = new QScrollArea(listPage_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is why the horizontal bar can be off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    empty_ = new CollectionEmptyState(content);
    items_ = new CollectionItemList(*locale_, content);
    // A tap on a row only records the id; refresh then marks the row and builds the detail panel
    // from the same state.
    items_->tapped = [this](const std::string& id) {
        state_.selection = id;
        refresh();
    };
    contentColumn->addWidget(empty_);
    contentColumn->addWidget(items_);
    // Takes up the spare height, so a short list stays at the top.
    contentColumn->addStretch(1);
    scroll_->setWidget(content);
    // Must come after setWidget, which turns background filling on for the content widget.
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    auto* footer = new QHBoxLayout;
    count_ = new ElidedLabel(listPage_);
    count_->setObjectName(QStringLiteral("collectionCount"));
    count_->setFont(style::caption(this));
    count_->setForegroundRole(QPalette::PlaceholderText);
    subtitle_ = new ElidedLabel(listPage_, Qt::AlignRight);
    subtitle_->setObjectName(QStringLiteral("collectionSubtitle"));
    subtitle_->setFont(style::caption2(this));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(count_);
    footer->addStretch(1);
    footer->addWidget(subtitle_, 1);
    column->addLayout(footer);
    outer->addWidget(listPage_);

    calendar_ = new CollectionCalendarSurface(*locale_, tapped, this);
    outer->addWidget(calendar_);

    // The card is in no layout, so that it can lie over the page. It is positioned by place(),
    // from setReviewing and from resizeEvent.
    card_ = new CollectionConfirmationCard(this);
    connect(card_, &CollectionConfirmationCard::cancelled, this, [this] { setReviewing(std::nullopt); });
    connect(card_, &CollectionConfirmationCard::confirmed, this, [this] {
        // Copied first, because setReviewing(std::nullopt) clears state_.reviewing. The card is
        // already down when the plugin's code runs, so a callback that replaces the collection or
        // asks for another confirmation starts from a settled state.
        const auto action = state_.reviewing;
        setReviewing(std::nullopt);
        if (action && invoke_)
            invoke_(action->id);
    });

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.query = text.toStdString();
        refresh();
    });

    retone();
    // The toolbar has to exist before the first refresh, which checks the filter segment and gives
    // the sort and mode buttons their text and icon.
    buildToolbar();
    refresh();
}

PluginCollectionView::~PluginCollectionView() = default;

void PluginCollectionView::retone() {
    if (retoning_)
        return;
    // setPalette sends a PaletteChange event, which leads back here through changeEvent. The flag
    // ends that loop after one round.
    retoning_ = true;
    QPalette tones = palette();
    tones.setColor(QPalette::PlaceholderText, style::secondary(this));
    setPalette(tones);
    retoning_ = false;
}

void PluginCollectionView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        retone();
    QWidget::changeEvent(event);
}

void PluginCollectionView::setCollection(PluginCollection collection) {
    // Both versions are kept until the end, since the rules compare old with new to adjust the
    // state, and the toolbar test below needs them too.
    PluginCollection previous = std::move(collection_);
    collection_ = std::move(collection);
    // Noted before the rules run, as they may drop the action under review.
    const auto reviewing = state_.reviewing;
    rules::collectionChanged(state_, previous, collection_);
    // A change of items alone leaves the toolbar standing, so its buttons keep the focus and any
    // press in progress.
    if (previous.layout != collection_.layout || previous.actions != collection_.actions ||
        previous.title != collection_.title)
        buildToolbar();
    refresh();
    // The rules only clear the state; the card itself still has to be hidden. If the action is
    // still under review, the card stays up untouched.
    if (reviewing && !state_.reviewing)
        setReviewing(std::nullopt);
}

void PluginCollectionView::buildToolbar() {
    // The old parts go after the new ones are there, and later, not now: a tapped toolbar
    // button may be what led here, and the control that has the keyboard hands it to its
    // counterpart first.
    const auto oldParts = std::exchange(toolbarParts_, {});
    const QList<QWidget*> leaving(oldParts.begin(), oldParts.end());
    // Made here, before anything is replaced, because it reads which old part has the focus at
    // this moment.
    const KeyboardHandOver handOver(leaving);
    // The group is a child of the view and not of the segments' container, so it would outlive
    // them if it were not deleted here. It goes later, since a click on one of its segments may
    // still be running.
    if (picker_ != nullptr)
        picker_->deleteLater();
    picker_ = nullptr;
    // Cleared because only the files layout makes them again; refresh takes a null sortButton_ to
    // mean there are none.
    sortButton_ = modeButton_ = nullptr;
    const auto tapped = [this](const PluginAction& action) { tap(action); };

    const QString searchName = style::text(rules::searchPlaceholder(collection_, *locale_));
    search_->setPlaceholderText(searchName);
    // A placeholder is no name: a screen reader that lands in the field says what it searches.
    if (search_->accessibleName() != searchName)
        search_->setAccessibleName(searchName);
    const auto choices = rules::filterChoices(collection_.layout);
    if (!choices.empty()) {
        auto* segments = new QWidget(listPage_);
        segments->setObjectName(QStringLiteral("collectionFilter"));
        segments->setAccessibleName(collection_.layout == Layout::inbox ? tr("Messages") : tr("Due date"));
        segments->setFixedWidth(collection_.layout == Layout::inbox ? 140 : 200);
        auto* row = new QHBoxLayout(segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        picker_ = new QButtonGroup(this);
        for (const auto& choice : choices) {
            auto* segment = new QToolButton(segments);
            // The object name is built from the choice and so comes out the same after a rebuild,
            // which lets the hand-over match a segment by name even if its place has moved.
            segment->setObjectName(QStringLiteral("filter:") + style::text(choice));
            segment->setText(style::text(choice));
            segment->setCheckable(true);
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->addWidget(segment);
            picker_->addButton(segment);
            // Connected to clicked and not toggled: refresh sets the checked state from code,
            // which emits no click, so it does not call setFilter again. The choice is captured by
            // value because the loop variable is gone by then.
            connect(segment, &QToolButton::clicked, this, [this, choice] { setFilter(choice); });
        }
        toolbar_->addWidget(segments);
        // Only the container is recorded; the segments are its children and are hidden and deleted
        // with it.
        toolbarParts_.push_back(segments);
    }
    if (collection_.layout == Layout::files) {
        sortButton_ = new QToolButton(listPage_);
        sortButton_->setObjectName(QStringLiteral("sortButton"));
        sortButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        sortButton_->setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down"), style::primary(this)));
        sortButton_->setToolTip(tr("Change file sort order"));
        connect(sortButton_, &QToolButton::clicked, this, [this] {
            state_.sortByName = !state_.sortByName;
            refresh();
        });
        modeButton_ = new QToolButton(listPage_);
        modeButton_->setObjectName(QStringLiteral("viewModeButton"));
        connect(modeButton_, &QToolButton::clicked, this, [this] {
            state_.fileGrid = !state_.fileGrid;
            refresh();
        });
        toolbar_->addWidget(sortButton_);
        toolbar_->addWidget(modeButton_);
        toolbarParts_.push_back(sortButton_);
        toolbarParts_.push_back(modeButton_);
    }
    // The plugin's own actions come last, after the filter or file buttons.
    for (const auto& action : collection_.actions) {
        auto* button = new CollectionActionButton(action, action.symbol.has_value(), tapped, listPage_);
        button->setObjectName(QStringLiteral("action:") + style::text(action.id));
        toolbar_->addWidget(button);
        toolbarParts_.push_back(button);
    }
    // Runs once all new parts are in place and before the old ones are hidden, since Qt moves the
    // focus by itself when the focused widget is hidden. The search field takes it when the new
    // toolbar has no enabled control.
    handOver.handTo(QList<QWidget*>(toolbarParts_.begin(), toolbarParts_.end()), search_);
    for (QWidget* part : leaving) {
        // Hidden at once so that the old part takes no room beside its replacement until the event
        // loop deletes it.
        part->hide();
        part->deleteLater();
    }
}

void PluginCollectionView::setFilter(const std::string& filter) {
    state_.filter = filter;
    refresh();
}

void PluginCollectionView::refresh() {
    const bool calendar = collection_.layout == Layout::calendar;
    listPage_->setVisible(!calendar);
    calendar_->setVisible(calendar);
    // The calendar gets the collection and state unfiltered and the list widgets are left as they
    // were. They are hidden now, and a change back to a list layout passes through refresh again
    // and fills them.
    if (calendar) {
        calendar_->setCollection(collection_, state_);
        return;
    }
    // Worked out afresh for the list, the detail panel and the footer, as each reads it.
    const auto listed = rules::filtered(collection_, state_, *locale_);
    empty_->setVisible(listed.empty());
    items_->setVisible(!listed.empty());
    empty_->present(style::text(rules::emptySymbol(collection_.layout)),
                    style::text(rules::emptyMessage(collection_, state_)));
    items_->setItems(collection_.layout, listed, state_.fileGrid, state_.selection);

    // The filtered list is a temporary that lives until this statement ends, so an item pointer
    // into it holds for the whole call. refreshDetail must not store that pointer.
    refreshDetail(rules::selectedItem(rules::filtered(collection_, state_, *locale_), state_));
    count_->setText(style::text(
        rules::footerCount(collection_.layout, rules::filtered(collection_, state_, *locale_).size())));
    subtitle_->setText(style::text(collection_.subtitle));

    const bool files = collection_.layout == Layout::files;
    headings_->setVisible(files);
    static_cast<FileHeadings*>(headings_)->setGrid(state_.fileGrid);
    if (picker_ != nullptr) {
        // A filter left from another layout selects no segment (and still applies).
        picker_->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is off during
        // this loop. That allows a state in which no segment matches the filter and none is
        // checked.
        for (QAbstractButton* segment : picker_->buttons())
            segment->setChecked(segment->text().toStdString() == state_.filter);
        picker_->setExclusive(true);
    }
    // buildToolbar makes the sort and mode buttons together, so this one test covers both.
    if (sortButton_ != nullptr) {
        // The sort button names the order in force, while the mode button names and pictures the
        // view that a tap would switch to.
        sortButton_->setText(state_.sortByName ? tr("Name") : tr("Recent"));
        const QString next = state_.fileGrid ? tr("List view") : tr("Grid view");
        modeButton_->setIcon(
            symbolIcon(state_.fileGrid ? QStringLiteral("list.bullet") : QStringLiteral("square.grid.2x2"),
                       style::primary(this)));
        modeButton_->setToolTip(next);
        modeButton_->setAccessibleName(next);
    }
}

void PluginCollectionView::refreshDetail(const PluginCollectionItem* item) {
    // The panel is rebuilt on each refresh of the list, so also on each letter typed in the search
    // field.
    QWidget* old = std::exchange(detail_, nullptr);
    // Without an old panel the list holds one null root, which is skipped, and handTo then leaves
    // the focus where it is. If a focused panel goes and no item follows, there are no candidates
    // and the search field takes the focus.
    const KeyboardHandOver handOver({old});
    if (item != nullptr) {
        detail_ = new DetailPanel(
            *item, [this](const PluginAction& action) { tap(action); }, listPage_);
        // Between the scroll area and the footer.
        static_cast<QVBoxLayout*>(listPage_->layout())->insertWidget(3, detail_);
    }
    // The old panel goes after the keyboard left it, and later: its own button may be
    // the one being tapped.
    handOver.handTo({detail_}, search_);
    if (old != nullptr) {
        old->hide();
        old->deleteLater();
    }
}

// The one gate for actions from the toolbar, the detail panel and the calendar. An action that
// needs review waits in state_.reviewing until the card is confirmed, and its id is passed to
// invoke_ there.
void PluginCollectionView::tap(const PluginAction& action) {
    switch (rules::tap(action)) {
    case rules::Tap::nothing:
        return;
    case rules::Tap::review:
        setReviewing(action);
        return;
    case rules::Tap::invoke:
        if (invoke_)
            invoke_(action.id);
        return;
    }
}

// Sets the state and the card together: an action puts the card up, std::nullopt takes it down.
void PluginCollectionView::setReviewing(std::optional<PluginAction> action) {
    state_.reviewing = std::move(action);
    if (!state_.reviewing) {
        card_->hide();
        return;
    }
    // An action without a confirmation sentence of its own is shown by its label.
    card_->setSentence(style::text(state_.reviewing->confirmation.value_or(state_.reviewing->label)));
    card_->show();
    // Placed each time it is shown, because resizeEvent skips a hidden card and the view may have
    // changed size since.
    card_->place();
}

void PluginCollectionView::resizeEvent(QResizeEvent*) {
    if (card_->isVisible())
        card_->place();
}

PluginCollectionView* makeCollectionView(const PluginPanel& panel, PluginCollectionView::Invoke invoke,
                                         QWidget* parent) {
    // Returns null for a panel without a collection, so callers must check. Otherwise the view
    // works on its own copy of the collection, and the panel need not outlive this call.
    if (!panel.collection)
        return nullptr;
    return new PluginCollectionView(*panel.collection, std::move(invoke), parent);
}

} // namespace zand
