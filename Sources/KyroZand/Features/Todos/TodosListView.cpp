/*
 * Lays out, paints and operates the to-do list as one scrolling widget without child widgets for
 * its rows. A change in the store or in the archive setting leads to rebuild, which makes a new
 * vector of entries and compares it by key with the old one to decide what moves, fades in or
 * turns its check mark. Input is matched against the entries' final places, while painting follows
 * the animated ones. After a click or key on an active row the order is held for a while, so that
 * rows do not slide away under the pointer.
 */
#include "Features/Todos/TodosListView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <utility>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Features/Todos/ArchivedTodoRowView.h"
#include "Features/Todos/TodoRowPainting.h"
#include "Features/Todos/TodoRowView.h"
#include "Features/Todos/TodoText.h"
#include "Features/Todos/TodosListAccessible.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/KeyboardFocus.h"
#include "Support/ReduceMotion.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace {

using TodoRowPainting::white;

constexpr double kRowSpacing = 2;
constexpr double kHeaderGap = 6;
constexpr double kEmptyMargin = 22;
constexpr double kEmptySymbol = 22;
constexpr double kEmptySpacing = 6;

struct KeyHash {
    std::size_t operator()(const TodosListView::Key& key) const;
};

std::uint64_t idHash(const zand::Uuid& id) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : id.bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Which copy of its id each item is (0 for the first): ids repeat only in a file edited
// by hand, so this is an open-addressed table of first sightings, cheap for long lists.
std::vector<int> copyNumbers(const std::vector<TodoItem>& items) {
    std::vector<int> copies(items.size(), 0);
    // A power of two lets a mask replace the remainder, and at least twice as many slots as items
    // keeps some empty, so a probe always ends. 20 items need 40 slots and get 64.
    std::size_t size = 16;
    while (size < items.size() * 2)
        size *= 2;
    std::vector<int> table(size, -1); // index of the first item with the id
    std::vector<int> seen(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t slot = idHash(items[i].id) & (size - 1);
        while (table[slot] >= 0 && !(items[static_cast<std::size_t>(table[slot])].id == items[i].id))
            slot = (slot + 1) & (size - 1);
        if (table[slot] < 0) {
            table[slot] = static_cast<int>(i);
        } else {
            const auto first = static_cast<std::size_t>(table[slot]);
            // The counter is kept at the index of the first item with that id: ids A, B, A, A
            // yield 0, 0, 1, 2.
            copies[i] = ++seen[first];
        }
    }
    return copies;
}

std::size_t KeyHash::operator()(const TodosListView::Key& key) const {
    // Kind and copy only spread the hash; equality of keys decides, so a collision costs time and
    // nothing else.
    return static_cast<std::size_t>(idHash(key.id) ^ (static_cast<std::uint64_t>(key.kind) << 8) ^
                                    static_cast<std::uint64_t>(key.copy));
}

double lerp(double from, double to, double t) {
    return from + (to - from) * t;
}

double emptyStateHeight() {
    // Adds up what paintEmptyState steps through: margin, symbol, gap, first line, gap, second
    // line, margin. The fonts must be the same in both places.
    return 2 * kEmptyMargin + kEmptySymbol + 2 * kEmptySpacing +
           QFontMetricsF(panelFont(12, QFont::Medium)).height() + QFontMetricsF(panelFont(11)).height();
}

double archiveHeaderHeight() {
    // The count's capsule is its text plus 2 high, as in paintArchiveHeader, and the taller of
    // title and capsule sets the row's height.
    const double text = std::max(QFontMetricsF(panelFont(11, QFont::Medium)).height(),
                                 QFontMetricsF(panelFont(10, QFont::DemiBold)).height() + 2);
    return std::ceil(text + 10);
}

} // namespace

TodosListView::TodosListView(TodosStore& store, UserDefaults& defaults, QWidget* parent)
    : QAbstractScrollArea(parent), store_(store), defaults_(defaults) {
    setFrameShape(QFrame::NoFrame);
    // The bars are hidden but still hold the offset and range that all coordinates here are
    // computed from.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    // Reached with Tab; the ring goes around the row that has the keyboard, not the list.
    setFocusPolicy(Qt::TabFocus);
    setProperty(ZandStyle::ownFocusRingProperty, true);
    // The rows' description is installed before anything asks Qt to describe the list.
    TodosListAccessible::install();
    setAccessibleName(QStringLiteral("To-dos"));
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(20);

    // These animations only count from 0 to 1 and ask for a repaint. The painting code blends from
    // start values stored elsewhere, so they never need new end points.
    for (QVariantAnimation* animation : {&move_, &chevron_}) {
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(kMoveDurationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    }
    check_.setStartValue(0.0);
    check_.setEndValue(1.0);
    check_.setDuration(kCheckDurationMs);
    check_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&check_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    hover_.setStartValue(0.0);
    hover_.setEndValue(1.0);
    hover_.setDuration(kHoverDurationMs);
    hover_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&hover_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));

    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &TodosListView::releaseRows);

    connect(&store_, &TodosStore::changed, this, &TodosListView::rebuild);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == TodosStore::kShowArchivedKey)
            rebuild();
    });
    // The first layout happens here, after the connections are made, and it is drawn without any
    // movement because built_ is still false.
    rebuild();
}

bool TodosListView::showArchived() const {
    return defaults_.boolean(TodosStore::kShowArchivedKey).value_or(true);
}

void TodosListView::setArchiveExpanded(bool expanded) {
    if (archiveExpanded_ == expanded)
        return;
    // Has to run before archiveExpanded_ changes, since that still names the end the chevron was
    // turning to. A turn reversed at 0.4 starts again from 0.4 instead of jumping to an end.
    chevronFrom_ = chevron_.state() == QAbstractAnimation::Running
                       ? lerp(chevronFrom_, archiveExpanded_ ? 1.0 : 0.0, chevron_.currentValue().toDouble())
                       : (archiveExpanded_ ? 1.0 : 0.0);
    archiveExpanded_ = expanded;
    chevron_.stop();
    if (animations())
        chevron_.start();
    // The rows are rebuilt before the signal goes out, so a listener already finds the new
    // entries.
    rebuild();
    Q_EMIT archiveExpandedChanged(expanded);
}

bool TodosListView::animations() const {
    return !ReduceMotion::shared().isOn();
}

double TodosListView::moveProgress() const {
    // A stopped animation counts as finished. With animations switched off it is never started,
    // and every row stands at its final place at once.
    return move_.state() == QAbstractAnimation::Running ? move_.currentValue().toDouble() : 1.0;
}

double TodosListView::shownTop(const Entry& entry) const {
    return lerp(entry.fromTop, entry.top, moveProgress());
}

void TodosListView::holdRows() {
    // Each call restarts the wait, so a series of quick clicks keeps the order still until the
    // last one has settled. This must come before the store is changed, because the rebuild that
    // follows reads holding_.
    holding_ = true;
    settle_.start();
}

bool TodosListView::pointerOnRows(std::optional<QPointF> at) const {
    if (!viewport()->underMouse())
        return false;
    // During a mouse move the event's own position is passed in; otherwise the cursor is asked.
    // Below the last row counts as off the rows: with a content height of 100, y = 99 is on them
    // and y = 100 is not.
    const QPointF point = at.value_or(QPointF(viewport()->mapFromGlobal(QCursor::pos())));
    const double y = point.y() + verticalScrollBar()->value();
    return viewport()->rect().contains(point.toPoint()) && y >= 0 && y < contentHeight_;
}

void TodosListView::releaseRows() {
    // The order is released only when the wait is over and the pointer has left the rows. The
    // timer, a leave and a mouse move all lead here, so whichever condition is met last triggers
    // the rebuild.
    if (!holding_ || settle_.isActive() || pointerOnRows())
        return;
    holding_ = false;
    rebuild();
}

void TodosListView::rebuild() {
    struct Before {
        double top;
        bool done;
    };
    // Taken before the entries are replaced, because keepCurrent needs the old position of a row
    // that may be gone afterwards.
    const std::ptrdiff_t currentWasAt = indexOf(current_);
    std::unordered_map<Key, Before, KeyHash> before;
    before.reserve(entries_.size());
    // While the rows are held, where each active row stands now.
    std::unordered_map<Key, std::size_t, KeyHash> shownPlace;
    for (const Entry& entry : entries_) {
        // Stores where the row is seen now, not where it was heading, so a rebuild during a move
        // carries on from that place without a jump.
        before.emplace(entry.key, Before{shownTop(entry), entry.item.done});
        if (holding_ && entry.kind == Kind::active)
            shownPlace.emplace(entry.key, shownPlace.size());
    }

    std::vector<Entry> next;
    // Every row of a kind is as high as the others: measured once, not per row.
    const double activeHeight = TodoRowView::height();
    const double archivedHeight = ArchivedTodoRowView::height();
    // The rows in the store's order, sorted by reference: a long list is copied once.
    const auto addItems = [&](const std::vector<TodoItem>& items, Kind kind, auto before) {
        // Holds indices into items rather than copies; sorting moves small numbers, and each to-do
        // is copied once into its entry.
        std::vector<std::uint32_t> order;
        if (kind == Kind::active) {
            order = TodosStore::activeOrder(items);
        } else {
            order.resize(items.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = static_cast<std::uint32_t>(i);
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return before(items[a], items[b]); });
        }
        // Numbered in the store's order, before the display order is applied. Sorting a repeated
        // id differently, say after it is marked done, therefore does not swap its keys.
        const std::vector<int> copies = copyNumbers(items);
        if (!shownPlace.empty() && kind == Kind::active) {
            // Held rows keep their order among themselves; a new row takes its own place.
            std::vector<std::pair<std::size_t, std::uint32_t>> held;
            // Collects the rows already on screen with their old places; the slots they occupy in
            // the new order are refilled below. If A, B, C are shown and the new order is D, B, C,
            // A, the result is D, A, B, C.
            for (std::uint32_t i : order)
                if (const auto it = shownPlace.find(Key{kind, items[i].id, copies[i]});
                    it != shownPlace.end())
                    held.emplace_back(it->second, i);
            std::sort(held.begin(), held.end());
            auto next = held.begin();
            // Visits the same slots as the collecting loop, so there is exactly one held row for
            // each. The test reads i before it is overwritten.
            for (std::uint32_t& i : order)
                if (shownPlace.contains(Key{kind, items[i].id, copies[i]}))
                    i = (next++)->second;
        }
        const double height = kind == Kind::active ? activeHeight : archivedHeight;
        for (std::uint32_t i : order) {
            Entry& entry = next.emplace_back();
            entry.kind = kind;
            entry.key = Key{kind, items[i].id, copies[i]};
            entry.item = items[i];
            entry.height = height;
        }
    };
    // The two extra places are for the empty state and the archive header.
    next.reserve(store_.todos().size() + (archiveExpanded_ ? store_.archived().size() : 0) + 2);
    // While the file is read, an empty list is not yet "All clear": the banner says so.
    if (store_.todos().empty() && !store_.loading())
        next.push_back(Entry{Kind::emptyState, Key{Kind::emptyState, {}, 0}, {}, 0, emptyStateHeight(), 0, false});
    else if (!store_.todos().empty())
        addItems(store_.todos(), Kind::active,
                 [](const TodoItem& a, const TodoItem& b) { return TodosStore::activeBefore(a, b); });
    // The header appears whenever the archive is shown and has items; the rows under it are added
    // only when it is expanded.
    if (showArchived() && !store_.archived().empty()) {
        next.push_back(Entry{
            Kind::archiveHeader, Key{Kind::archiveHeader, {}, 0}, {}, 0, archiveHeaderHeight(), 0, false});
        if (archiveExpanded_)
            addItems(store_.archived(), Kind::archived,
                     [](const TodoItem& a, const TodoItem& b) { return TodosStore::archivedBefore(a, b); });
    }

    double y = 0;
    bool moved = false;
    bool turned = false;
    for (std::size_t i = 0; i < next.size(); ++i) {
        Entry& entry = next[i];
        if (i > 0)
            y += kRowSpacing;
        // Comes on top of the row spacing, so a header below other rows stands 8 apart from them,
        // and one at the very top starts at 6.
        if (entry.kind == Kind::archiveHeader)
            y += kHeaderGap;
        entry.top = y;
        y += entry.height;
        const auto it = before.empty() ? before.end() : before.find(entry.key);
        // The first layout shows where everything is, without moving in.
        entry.appearing = built_ && it == before.end();
        // A new row has no old place, so it starts at its final one and fades in there instead of
        // sliding.
        entry.fromTop = it == before.end() ? entry.top : it->second.top;
        entry.doneChanged = it != before.end() && it->second.done != entry.item.done;
        turned = turned || entry.doneChanged;
        moved = moved || entry.appearing || entry.fromTop != entry.top;
    }
    entries_ = std::move(next);
    contentHeight_ = y;
    built_ = true;
    // Restarting from 0 is smooth because the starting places were just renewed from what was
    // visible. When nothing moves, stopping leaves progress at 1.
    move_.stop();
    if (moved && animations())
        move_.start();
    check_.stop();
    if (turned && animations())
        check_.start();
    // The range must be right before keepCurrent runs: that may scroll to a row, and the scroll
    // bar clamps values to its range.
    updateScrollRange();
    keepCurrent(currentWasAt);
    // A list with no row to take the keyboard (only "All clear") is not a stop; when its
    // last row goes while it has the keyboard, the keyboard goes back to the add field.
    const bool stops = std::any_of(entries_.begin(), entries_.end(),
                                   [](const Entry& entry) { return isKeyboardStop(entry.kind); });
    setFocusPolicy(stops ? Qt::TabFocus : Qt::NoFocus);
    if (!stops && hasFocus()) {
        KeyboardFocus::applyVisualOrder(window());
        focusPreviousChild();
    }
    viewport()->update();
}

void TodosListView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Rounded up so that the last fraction of a row can be reached: content of 250.3 in a viewport
    // of 200 gives a range of 0 to 51. Content that fits gives 0, and the list does not scroll.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - viewport()->height()));
}

void TodosListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TodosListView::scrollContentsBy(int, int) {
    // There are no child widgets to shift; the offset is read from the scroll bar while painting,
    // so a scroll is just a repaint.
    viewport()->update();
}

QRectF TodosListView::entryRect(const Entry& entry) const {
    // The resting place in viewport coordinates, used for hit tests, menus and accessibility.
    // Painting uses shownRect, which follows the move.
    return QRectF(0, entry.top - verticalScrollBar()->value(), viewport()->width(), entry.height);
}

QRectF TodosListView::shownRect(const Entry& entry) const {
    return QRectF(0, shownTop(entry) - verticalScrollBar()->value(), viewport()->width(), entry.height);
}

const TodosListView::Entry* TodosListView::entryAt(const QPointF& point) const {
    for (const Entry& entry : entries_)
        if (entryRect(entry).contains(point))
            return &entry;
    return nullptr;
}

const TodosListView::Entry* TodosListView::find(const Key& key) const {
    for (const Entry& entry : entries_)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

double TodosListView::hoverOf(const Key& key) const {
    // hover_ is one clock for two rows: the entered row fades towards 1 while the left one fades
    // towards 0, each from the strength it had when the change came.
    const double t = hover_.state() == QAbstractAnimation::Running ? hover_.currentValue().toDouble() : 1.0;
    if (key == hovered_)
        return lerp(hoverStartIn_, 1.0, t);
    if (key == unhovered_)
        return lerp(hoverStartOut_, 0.0, t);
    return 0;
}

void TodosListView::setHovered(const std::optional<Key>& key) {
    if (key == hovered_)
        return;
    // Both strengths must be read before the keys are replaced, since hoverOf compares with the
    // old ones. A row left at 0.3 then fades from 0.3 to 0 rather than flashing to full first.
    const double in = key ? hoverOf(*key) : 0;
    const double out = hovered_ ? hoverOf(*hovered_) : 0;
    unhovered_ = hovered_;
    hovered_ = key;
    hoverStartIn_ = in;
    hoverStartOut_ = out;
    hover_.stop();
    if (animations())
        hover_.start();
    viewport()->update();
}

QRectF TodosListView::archiveHeaderHit(const QRectF& rect) const {
    return rect;
}

// The number is a control value of the row class that belongs to the key's kind, so it may be cast
// back only after checking the kind. The header is one single control, numbered 0.
std::optional<std::pair<TodosListView::Key, int>> TodosListView::controlAt(const QPointF& point) const {
    const Entry* entry = entryAt(point);
    if (entry == nullptr)
        return std::nullopt;
    const QRectF rect = entryRect(*entry);
    // Hit tests see the buttons of the row under the pointer, which is the hovered one.
    const double hover = entry->key == hovered_ ? 1.0 : 0.0;
    switch (entry->kind) {
    case Kind::active: {
        const auto control = TodoRowView(entry->item, rect, hover).controlAt(point);
        if (control != TodoRowView::Control::none)
            return std::pair{entry->key, static_cast<int>(control)};
        return std::nullopt;
    }
    case Kind::archived: {
        const auto control =
            ArchivedTodoRowView(entry->item, rect, hover, zand::Date::now()).controlAt(point);
        if (control != ArchivedTodoRowView::Control::none)
            return std::pair{entry->key, static_cast<int>(control)};
        return std::nullopt;
    }
    case Kind::archiveHeader:
        if (archiveHeaderHit(rect).contains(point))
            return std::pair{entry->key, 0};
        return std::nullopt;
    case Kind::emptyState:
        break;
    }
    return std::nullopt;
}

bool TodosListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        setHovered(std::nullopt);
        // After the leave, so the viewport no longer counts as under the pointer.
        QMetaObject::invokeMethod(this, &TodosListView::releaseRows, Qt::QueuedConnection);
        break;
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto control = controlAt(help->pos());
        const Entry* entry = control ? find(control->first) : nullptr;
        QString text;
        if (entry != nullptr && entry->kind == Kind::active)
            text = TodoRowView(entry->item, entryRect(*entry), 1)
                       .toolTip(static_cast<TodoRowView::Control>(control->second));
        else if (entry != nullptr && entry->kind == Kind::archived)
            text = ArchivedTodoRowView(entry->item, entryRect(*entry), 1, zand::Date::now())
                       .toolTip(static_cast<ArchivedTodoRowView::Control>(control->second));
        // Rows without a tip, and points beside a control, end up here with an empty text. A tip
        // still on screen is then hidden, and the event counts as handled either way.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TodosListView::mouseMoveEvent(QMouseEvent* event) {
    const Entry* entry = entryAt(event->position());
    if (entry != nullptr && (entry->kind == Kind::active || entry->kind == Kind::archived))
        setHovered(entry->key);
    else
        setHovered(std::nullopt);
    // Covers a pointer that moves off the rows but stays inside the viewport, below the last one,
    // where no leave event comes.
    if (holding_ && !settle_.isActive() && !pointerOnRows(event->position()))
        releaseRows();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TodosListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The press shows the hover first, so a click on a row that the pointer reached
    // without moving (it moved under the pointer) finds its buttons.
    mouseMoveEvent(event);
    // Only remembered here; the action happens on release, and sliding off the control before
    // letting go cancels it.
    pressed_ = controlAt(event->position());
    event->accept();
}

void TodosListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Cleared before anything else, so one press can lead to one action at most.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    // Key and control number must both match, so a list that changed between press and release
    // does not pass the click to another row.
    if (!pressed || controlAt(event->position()) != pressed)
        return;
    const Entry* entry = find(pressed->first);
    if (entry == nullptr)
        return;
    // The row's copy of its item: the operation below rebuilds the entries.
    const Entry target = *entry;
    switch (target.kind) {
    case Kind::active:
        // The hold is set first because activating a control can change the store and rebuild the
        // list at once. Archived rows and the header are not held.
        holdRows();
        TodoRowView(target.item, entryRect(target), 1)
            .activate(static_cast<TodoRowView::Control>(pressed->second), store_);
        break;
    case Kind::archived:
        ArchivedTodoRowView(target.item, entryRect(target), 1, zand::Date::now())
            .activate(static_cast<ArchivedTodoRowView::Control>(pressed->second), store_);
        break;
    case Kind::archiveHeader:
        setArchiveExpanded(!archiveExpanded_);
        break;
    case Kind::emptyState:
        break;
    }
}

void TodosListView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard, the menu of the row that has it, under that row.
    const Entry* entry = event->reason() == QContextMenuEvent::Keyboard ? find(current_.value_or(Key{}))
                                                                        : entryAt(event->pos());
    // The header and the empty state have no menu, and neither does a gap between rows.
    if (entry == nullptr || (entry->kind != Kind::active && entry->kind != Kind::archived))
        return;
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(entryRect(*entry).bottomLeft().toPoint() + QPoint(8, 0))
                          : event->globalPos();
    popUpMenu(*entry, at);
    event->accept();
}

void TodosListView::popUpMenu(const Entry& entry, const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A choice in the menu changes the row under it: the rows stay while it closes.
    if (entry.kind == Kind::active) {
        // The hold begins as the menu starts to hide, not when it opens, so the settling time is
        // not used up while the user is still choosing.
        connect(menu, &QMenu::aboutToHide, this, &TodosListView::holdRows);
        TodoRowView(entry.item, entryRect(entry), 1).fillMenu(*menu, store_);
    } else
        ArchivedTodoRowView(entry.item, entryRect(entry), 1, zand::Date::now()).fillMenu(*menu, store_);
    menu->popup(globalPos);
}

std::ptrdiff_t TodosListView::indexOf(const std::optional<Key>& key) const {
    if (!key)
        return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == *key)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

void TodosListView::keepCurrent(std::ptrdiff_t wasAt) {
    if (!current_ || indexOf(current_) >= 0)
        return;
    // The row with the keyboard went away: the row that took its place takes it, else
    // the one above.
    std::optional<Key> next;
    // Starts at the old index, or at the last row if the list became shorter, and walks upwards
    // past rows that cannot take the keyboard. If row 4 of five rows goes, the search begins at
    // index 3. With no match, no row is current.
    for (std::ptrdiff_t i = std::min<std::ptrdiff_t>(wasAt, std::ssize(entries_) - 1); i >= 0 && !next; --i)
        if (isKeyboardStop(entries_[static_cast<std::size_t>(i)].kind))
            next = entries_[static_cast<std::size_t>(i)].key;
    current_.reset();
    setCurrent(next);
}

void TodosListView::setCurrent(const std::optional<Key>& key, bool announce) {
    if (key == current_)
        return;
    current_ = key;
    if (const Entry* entry = key ? find(*key) : nullptr) {
        // Scrolled into view, as little as it takes.
        QScrollBar* bar = verticalScrollBar();
        // Scrolls only if the row sticks out: up to its top, or down until its bottom touches the
        // edge. A row at 300 with height 30 in a viewport of 200 needs an offset of 130.
        if (entry->top < bar->value())
            bar->setValue(static_cast<int>(std::floor(entry->top)));
        else if (entry->top + entry->height > bar->value() + viewport()->height())
            bar->setValue(static_cast<int>(std::ceil(entry->top + entry->height - viewport()->height())));
        // A caller can turn the announcement off when it makes its own, as focusInEvent does.
        if (announce && hasFocus())
            TodosListAccessible::announceFocus(this, indexOf(key));
    }
    viewport()->update();
}

void TodosListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // A row remembered from the last visit is kept if it still exists; otherwise the first row
    // that can take the keyboard is chosen. It is not announced here, because that follows in the
    // queued call below.
    if (indexOf(current_) < 0) {
        current_.reset();
        for (const Entry& entry : entries_)
            if (isKeyboardStop(entry.kind)) {
                setCurrent(entry.key, false);
                break;
            }
    }
    // Qt tells assistive technologies that the list took the keyboard once this event
    // has been delivered; the row that has it is told on the next turn, after that, so
    // the row is what a screen reader reads last. By then the keyboard may have moved on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus())
                TodosListAccessible::announceFocus(this, indexOf(current_));
        },
        Qt::QueuedConnection);
    viewport()->update();
}

void TodosListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TodosListView::keyPressEvent(QKeyEvent* event) {
    const std::ptrdiff_t at = indexOf(current_);
    // Passes over rows that are no keyboard stop and does not wrap at the ends. With no current
    // row, at is -1, so Down begins with the first row and Up does nothing.
    const auto step = [&](int by) {
        for (std::ptrdiff_t i = at + by; i >= 0 && i < std::ssize(entries_); i += by)
            if (isKeyboardStop(entries_[static_cast<std::size_t>(i)].kind))
                return setCurrent(entries_[static_cast<std::size_t>(i)].key);
    };
    const Entry* entry = at >= 0 ? &entries_[static_cast<std::size_t>(at)] : nullptr;
    switch (event->key()) {
    case Qt::Key_Up:
        step(-1);
        break;
    case Qt::Key_Down:
        step(+1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (entry == nullptr)
            break;
        // The row's copy of its item: the operation below rebuilds the entries.
        const Entry target = *entry;
        if (target.kind == Kind::active) {
            // As for a click: the row stays where the keyboard left it for a moment, so the
            // next Down reaches the row below it.
            holdRows();
            TodoRowView(target.item, entryRect(target), 1).activate(TodoRowView::Control::checkBox, store_);
        } else if (target.kind == Kind::archived)
            ArchivedTodoRowView(target.item, entryRect(target), 1, zand::Date::now())
                .activate(ArchivedTodoRowView::Control::restore, store_);
        else if (target.kind == Kind::archiveHeader)
            setArchiveExpanded(!archiveExpanded_);
        break;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        if (entry == nullptr)
            break;
        // Copied because removing the item may rebuild the entries that entry points into. No hold
        // is started here; once the row is gone, keepCurrent hands the keyboard to the row now at
        // its index, or to one above.
        const Entry target = *entry;
        if (target.kind == Kind::active)
            TodoRowView(target.item, entryRect(target), 1).activate(TodoRowView::Control::remove, store_);
        else if (target.kind == Kind::archived)
            ArchivedTodoRowView(target.item, entryRect(target), 1, zand::Date::now())
                .activate(ArchivedTodoRowView::Control::removeForever, store_);
        break;
    }
    default:
        // Keys without a meaning here go to the base class and are not accepted by this method.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TodosListView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Shown again, the list is in its order.
    settle_.stop();
    if (std::exchange(holding_, false))
        rebuild();
}

void TodosListView::paintEmptyState(QPainter& painter, const QRectF& rect) const {
    double y = rect.top() + kEmptyMargin;
    PanelSymbols::paint(painter, QStringLiteral("checkmark.seal"),
                        QRectF(rect.center().x() - kEmptySymbol / 2, y, kEmptySymbol, kEmptySymbol),
                        white(0.25));
    y += kEmptySymbol + kEmptySpacing;
    // Each call moves the shared y down by its own height and a gap, so the order of the two calls
    // below is the order on screen.
    const auto line = [&](const QString& text, const QFont& font, double opacity) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(white(opacity));
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()), Qt::AlignCenter, text);
        y += metrics.height() + kEmptySpacing;
    };
    line(QStringLiteral("All clear"), panelFont(12, QFont::Medium), 0.7);
    line(QStringLiteral("Press Return to add a to-do"), panelFont(11), 0.6);
}

void TodosListView::paintArchiveHeader(QPainter& painter, const QRectF& rect) const {
    const QColor color = white(0.65);
    const double midY = rect.center().y();
    double x = rect.left() + 8;
    // The chevron turns with the archive: right when collapsed, down when expanded.
    const double target = archiveExpanded_ ? 1.0 : 0.0;
    const double turn = chevron_.state() == QAbstractAnimation::Running
                            ? lerp(chevronFrom_, target, chevron_.currentValue().toDouble())
                            : target;
    constexpr double chevron = 8;
    painter.save();
    // The origin is moved to the chevron's centre before turning, so it spins in place; halfway
    // through, at turn 0.5, it stands at 45 degrees.
    painter.translate(x + chevron / 2, midY);
    painter.rotate(90 * turn);
    PanelSymbols::paint(painter, QStringLiteral("chevron.right"),
                        QRectF(-chevron / 2, -chevron / 2, chevron, chevron), color);
    painter.restore();
    x += chevron + 5;

    const QFont title = panelFont(11, QFont::Medium);
    const QFontMetricsF titleMetrics(title);
    painter.setFont(title);
    painter.setPen(color);
    // Text is placed by its baseline, so half the difference of ascent and descent centres it.
    // With ascent 11 and descent 3 the baseline lies 4 below the middle, and the text reaches 7 to
    // either side.
    painter.drawText(QPointF(x, midY + (titleMetrics.ascent() - titleMetrics.descent()) / 2),
                     QStringLiteral("Archived"));
    x += titleMetrics.horizontalAdvance(QStringLiteral("Archived")) + 5;

    const QFont countFont = panelFont(10, QFont::DemiBold);
    const QFontMetricsF countMetrics(countFont);
    const QString count = QString::number(store_.archived().size());
    // The 10 added to the width are 5 on each side, matching the inset at which the number is
    // drawn. Measuring with equal digits keeps the capsule from changing width when one digit
    // replaces another.
    const QRectF capsule(x, midY - (countMetrics.height() + 2) / 2,
                         TodoText::tabularWidth(count, countFont) + 10, countMetrics.height() + 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.1));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.restore();
    painter.setFont(countFont);
    painter.setPen(color);
    TodoText::drawTabular(
        painter, count,
        QPointF(capsule.left() + 5, midY + (countMetrics.ascent() - countMetrics.descent()) / 2));
}

void TodosListView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF visible = viewport()->rect();
    const double progress = moveProgress();
    const zand::Date now = zand::Date::now();
    auto first = entries_.begin();
    auto last = entries_.end();
    // While rows move, their shown places may overlap or be out of order, so the binary search
    // does not apply and all entries are visited.
    if (move_.state() != QAbstractAnimation::Running) {
        // At rest the entries lie in order from the top: only those in view are visited.
        const double top = visible.top() + verticalScrollBar()->value();
        const double bottom = visible.bottom() + verticalScrollBar()->value();
        // Skips the rows that end above the view; the second search then starts from here and
        // stops at the first row that begins below it. Both rely on tops and bottoms growing with
        // the index.
        first = std::partition_point(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.top + e.height < top; });
        last = std::partition_point(first, entries_.end(), [&](const Entry& e) { return e.top <= bottom; });
    }
    for (auto it = first; it != last; ++it) {
        const Entry& entry = *it;
        const QRectF rect = shownRect(entry);
        // Sorts out the unseen rows during a move, when the range above covers the whole list.
        if (!rect.intersects(visible))
            continue;
        painter.save();
        if (entry.appearing)
            painter.setOpacity(progress);
        switch (entry.kind) {
        case Kind::active:
            // A row whose done state did not change in the last rebuild gets 1, the finished check
            // mark, even while another row's is still running.
            TodoRowView(entry.item, rect, hoverOf(entry.key),
                        entry.doneChanged && check_.state() == QAbstractAnimation::Running
                            ? check_.currentValue().toDouble()
                            : 1.0)
                .paint(painter);
            break;
        case Kind::archived:
            ArchivedTodoRowView(entry.item, rect, hoverOf(entry.key), now).paint(painter);
            break;
        case Kind::emptyState:
            paintEmptyState(painter, rect);
            break;
        case Kind::archiveHeader:
            paintArchiveHeader(painter, rect);
            break;
        }
        painter.restore();
    }
    // Painted after the rows, so no row covers it, and it uses the shown place, so it travels with
    // a row that is moving.
    if (const Entry* entry = hasFocus() && current_ ? find(*current_) : nullptr) {
        // The one focus ring, inside the list's edge so it is not cut off.
        ZandStyle::paintFocusRing(painter, shownRect(*entry).adjusted(3, 3, -3, -3), 6, palette());
    }
}

} // namespace kyrozand
