/*
 * Builds the settings pane and keeps it in step with the shortcuts manager. Clicks go to the
 * manager, and its change signals come back to `refreshContent`, which rewrites the labels, picks
 * one of three stacked pages (failure, empty, list) and hands the filtered rows to the model. The
 * rows are painted by a delegate and have no child widgets, so an event filter on the list's
 * viewport turns mouse positions into star and switch actions. Painting, clicks and tooltips share
 * the same two rectangle helpers and must go on doing so, or a click would miss what is drawn.
 */
#include "Features/Shortcuts/ShortcutsSettingsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "Features/Shortcuts/ShortcutsChipDelegate.h"
#include "Features/Shortcuts/ShortcutsManager.h"
#include "Features/Shortcuts/ShortcutsSettingsRowModel.h"
#include "Features/Shortcuts/ShortcutsTool.h"
#include "Panel/PanelSymbols.h"
#include "Settings/SettingsSection.h"
#include "Support/ItemRowsAccessible.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

using Kind = ShortcutsLoadState::Kind;

namespace {

// Leaves room for the 16-pixel star and the 15-pixel switch; both are placed from the row's
// centre, so a much smaller value would make them spill into the neighbouring rows.
constexpr int kRowHeight = 26;
constexpr QSize kSwitchSize(26, 15);

// The format is fixed to plain text because a QLabel otherwise guesses, and a message or filter
// text that looks like markup would be rendered as such. `secondary` and `caption` are
// independent: the first changes the colour role, the second the font.
QLabel* plainLabel(const QString& text, QWidget* parent, bool secondary = false, bool caption = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (caption)
        label->setFont(ZandStyle::captionFont(label->font()));
    // The secondary text colour of whatever palette the window gives the pane.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One grouped section of the one style: an optional title over a rounded box of rows.
QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent) {
    // `rows` is an output: it comes back pointing at the layout of the new box, and the caller
    // adds its content there.
    return settingsSection::section(heading, rows, parent);
}

// A page of the list area: its section at the top, the room below it left empty, so an
// empty state or a failure stays as tall as its text.
QWidget* page(QWidget* section, QWidget* parent) {
    // The stretch takes the spare height. Without it the box itself would grow to fill the stacked
    // widget, which has the largest stretch in the form.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);
    column->addStretch(1);
    return page;
}

// The star's 16 by 16 square, 4 pixels in from the left and centred on the row. For a row at (0,
// 0) that is 26 high, the integer centre is y = 12, so the star covers y 4 to 19 and x 4 to 19.
QRect starRect(const QRect& row) {
    return QRect(row.left() + 4, row.center().y() - 8, 16, 16);
}

// The switch at the right end of the row. QRect's `right()` is the last pixel inside, so a
// 200-pixel row from x = 0 has `right()` 199 and the switch starts at 199 - 4 - 26 = 169 and ends
// at 194.
QRect switchRect(const QRect& row) {
    return QRect(row.right() - 4 - kSwitchSize.width(), row.center().y() - kSwitchSize.height() / 2,
                 kSwitchSize.width(), kSwitchSize.height());
}

// A row: the star, the name on one line cut at its end, and the switch.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The same size for each index, which the list's uniform item sizes setting depends on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(200, kRowHeight);
    }

    // The pane handles the star's and the switch's clicks itself; the style's check box
    // (where the star is) takes none.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
        return false;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for many rows, so the font, pen and render hint set here are
        // undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        const bool favorite = index.data(ShortcutsSettingsRowModel::favoriteRole).toBool();
        // The switch mirrors the model's check state, on when checked, so the picture agrees with
        // what other readers of the model get.
        const bool shown = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        PanelSymbols::paint(*painter, favorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                            QRectF(starRect(row)).adjusted(2, 2, -2, -2),
                            favorite ? ShortcutsColors::yellow() : secondary);
        const QRect sw = switchRect(row);
        // The name takes what is left between the two controls, with a gap on either side. In a
        // 200-pixel row the star ends at 19 and the switch starts at 169, so the name starts at 26
        // and is 169 - 8 - 19 - 7 = 135 wide.
        const QRect name(starRect(row).right() + 7, row.top(), sw.left() - 8 - starRect(row).right() - 7,
                         row.height());
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        // A line break in a name becomes a space before measuring, so the text that is shortened
        // is the same single line that is drawn.
        QString text = index.data(Qt::DisplayRole).toString();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, name.width()));
        ZandStyle::paintSwitch(*painter, QRectF(sw), shown, option.state & QStyle::State_Enabled,
                               option.palette);
        painter->restore();
    }
};

} // namespace

// Builds the widgets from top to bottom: status box, footer, note, then the stacked pages. The
// manager is held by reference and has to outlive the pane. Signals are connected and the first
// fill is done last, because `refreshContent` touches nearly all of the widgets made here.
ShortcutsSettingsView::ShortcutsSettingsView(ShortcutsManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), model_(new ShortcutsSettingsRowModel(manager, this)) {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(ZandStyle::paneMargin, ZandStyle::paneMargin, ZandStyle::paneMargin,
                             ZandStyle::paneMargin);
    form->setSpacing(ZandStyle::rowSpacing);

    // Status.
    QVBoxLayout* statusRows = nullptr;
    auto* statusBox = section(QString(), statusRows, this);
    auto* first = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Shortcuts widget"), this));
    status_ = plainLabel(QString(), this, true, true);
    titles->addWidget(status_);
    first->addLayout(titles);
    first->addStretch(1);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    // The button goes straight to the manager; the pane changes when the manager's signals arrive,
    // not in answer to the click.
    connect(refresh_, &QPushButton::clicked, &manager_, &ShortcutsManager::refresh);
    progress_ = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage, since the length of
    // a load is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 8);
    first->addWidget(refresh_);
    first->addWidget(progress_);
    statusRows->addLayout(first);
    // The count and its button sit in a widget of their own so that one `setVisible` call hides
    // the whole line.
    hiddenRow_ = new QWidget(this);
    auto* hidden = new QHBoxLayout(hiddenRow_);
    hidden->setContentsMargins(0, 0, 0, 0);
    hiddenCount_ = plainLabel(QString(), hiddenRow_, true);
    showAll_ = new QPushButton(QStringLiteral("Show All"), hiddenRow_);
    connect(showAll_, &QPushButton::clicked, &manager_, &ShortcutsManager::unhideAll);
    hidden->addWidget(hiddenCount_);
    hidden->addStretch(1);
    hidden->addWidget(showAll_);
    statusRows->addWidget(hiddenRow_);
    form->addWidget(statusBox);
    QLabel* footer =
        plainLabel(QStringLiteral("Hiding a shortcut only removes it from the Zand\u2019s widget \u2014 it "
                                  "stays available in the Shortcuts folder."),
                   this, true, true);
    footer->setWordWrap(true);
    form->addWidget(footer);
    listNote_ = plainLabel(QString(), this, true, true);
    listNote_->setObjectName(QStringLiteral("shortcutsListNote"));
    listNote_->setWordWrap(true);
    // Starts hidden; `refreshContent` shows it when the manager has a note to give.
    listNote_->hide();
    form->addWidget(listNote_);

    // The list, the empty state or the failure.
    list_ = new QStackedWidget(this);
    QVBoxLayout* rows = nullptr;
    QWidget* errorBox = section(QString(), rows, list_);
    auto* errorRow = new QHBoxLayout;
    auto* icon = new QWidget(errorBox);
    icon->setFixedSize(16, 16);
    // The icon is a bare widget whose picture is drawn in `eventFilter`, which finds it by the
    // object name set below; changing one name without the other leaves the icon blank. The filter
    // is installed before `rows_` is assigned, which is why `rows_` starts as null and is tested
    // there.
    icon->installEventFilter(this);
    icon->setObjectName(QStringLiteral("warningIcon"));
    error_ = plainLabel(QString(), errorBox, true);
    error_->setWordWrap(true);
    errorRow->addWidget(icon, 0, Qt::AlignTop);
    errorRow->addWidget(error_, 1);
    rows->addLayout(errorRow);
    errorPage_ = page(errorBox, list_);

    // The empty state: its text, and under it the way to add shortcuts.
    QWidget* emptyBox = section(QString(), rows, list_);
    // `rows` has been moved on to the empty state's box by the call above, so these widgets land
    // there and not in the error box.
    rows->addWidget(plainLabel(QStringLiteral("No shortcuts found."), emptyBox, true));
    auto* open = new QPushButton(QStringLiteral("Open Shortcuts Folder"), emptyBox);
    connect(open, &QPushButton::clicked, this, [] { ShortcutsTool::openFolder(); });
    rows->addWidget(open, 0, Qt::AlignLeft);
    emptyPage_ = page(emptyBox, list_);

    // This section goes into the stack without the `page` wrapper, because the list should use the
    // full height and not stay as tall as its content.
    listPage_ = section(QStringLiteral("Shown in widget"), rows, list_);
    filter_ = new QLineEdit(listPage_);
    filter_->setPlaceholderText(QStringLiteral("Filter shortcuts"));
    // Named by its own words, not by the section's title that the list beside it reads.
    filter_->setAccessibleName(QStringLiteral("Filter shortcuts"));
    filter_->setClearButtonEnabled(false);
    // Each edit rebuilds the rows. The slot ignores the signal's text and reads the field again,
    // so edits and manager changes take the same path.
    connect(filter_, &QLineEdit::textChanged, this, &ShortcutsSettingsView::refreshContent);
    rows->addWidget(filter_);
    rows_ = new QListView(listPage_);
    rows_->setAccessibleName(QStringLiteral("Shown in widget"));
    // The star a click toggles is a control of the row, beside the row's own switch.
    ItemRowsAccessible::describe(rows_, {{QStringLiteral("Favorite"), ShortcutsSettingsRowModel::favoriteRole,
                                          starRect, [this](const QModelIndex& row) {
                                              // The row number is turned into a name at the moment
                                              // of activation, because the manager knows shortcuts
                                              // by name and row numbers shift with the filter.
                                              manager_.toggleFavorite(model_->item(row.row()).name());
                                          }}});
    rows_->setModel(model_);
    // The view does not take ownership of a delegate, so the list is given as its parent to have
    // it deleted.
    rows_->setItemDelegate(new RowDelegate(rows_));
    rows_->setUniformItemSizes(true);
    // Selection and editing are off: a row has no state beyond its star and switch, and `clickRow`
    // deals with both.
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // An item view receives its mouse and tooltip events on the viewport, so the filter belongs
    // there and not on the list. The positions are then already in the coordinates that `indexAt`
    // and `visualRect` use.
    rows_->viewport()->installEventFilter(this);
    rows->addWidget(rows_, 1);
    noMatch_ = plainLabel(QString(), listPage_, true);
    rows->addWidget(noMatch_);
    list_->addWidget(errorPage_);
    list_->addWidget(emptyPage_);
    list_->addWidget(listPage_);
    form->addWidget(list_, 1);

    // The three signals share one handler that reads everything afresh, so it does not matter
    // which comes first or whether several arrive for one change.
    for (auto signal : {&ShortcutsManager::loadStateChanged, &ShortcutsManager::shortcutsChanged,
                        &ShortcutsManager::storedNamesChanged})
        connect(&manager_, signal, this, &ShortcutsSettingsView::refreshContent);
    refreshContent();
}

// Whichever of the three pages is on top now, so the result changes with the load state and should
// not be kept.
QWidget* ShortcutsSettingsView::listSection() const {
    return list_->currentWidget();
}

// Runs on each show event and not just once after construction, so reopening the pane asks the
// manager again.
void ShortcutsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    manager_.refreshOnAppear();
}

// One sentence for the load state, and counts once a list is loaded. The states that return early
// do so before the list is looked at.
QString ShortcutsSettingsView::statusLine() const {
    const ShortcutsLoadState& state = manager_.loadState();
    switch (state.kind) {
    case Kind::unavailable:
        return QStringLiteral("Shortcuts CLI not found on this computer");
    case Kind::failed:
        return QStringLiteral("Couldn't read the shortcut list");
    case Kind::idle:
    case Kind::loading:
        return QStringLiteral("Loading shortcut list\u2026");
    case Kind::loaded:
        break;
    }
    // Stored hidden names can include shortcuts that are no longer listed, so the hidden ones are
    // counted against the list. With 5 listed and 3 stored names of which 2 are listed, the result
    // is "3 of 5 shortcuts shown in the widget"; subtracting the stored count would give 2.
    const QSet<QString> hidden = ShortcutsManager::decodeNames(manager_.hiddenJSON());
    const qsizetype total = manager_.allShortcuts().size();
    qsizetype hiddenListed = 0;
    for (const ShortcutsItem& item : manager_.allShortcuts())
        hiddenListed += hidden.contains(item.canonical()) ? 1 : 0;
    // The singular wording depends on the total, not on the number shown: one listed shortcut that
    // is hidden gives "0 of 1 shortcut".
    return (total == 1 ? QStringLiteral("%1 of %2 shortcut shown in the widget")
                       : QStringLiteral("%1 of %2 shortcuts shown in the widget"))
        .arg(total - hiddenListed)
        .arg(total);
}

// Brings the whole pane up to date from the manager. It keeps no record of what changed, so it may
// be called at any time after construction and as often as needed.
void ShortcutsSettingsView::refreshContent() {
    const ShortcutsLoadState& state = manager_.loadState();
    const bool loading = state.is(Kind::loading);
    status_->setText(statusLine());
    // Button and busy bar take turns in the same place, so no refresh can be started from here
    // while a load is running.
    refresh_->setVisible(!loading);
    progress_->setVisible(loading);
    const QSet<QString> hidden = ShortcutsManager::decodeNames(manager_.hiddenJSON());
    // This row counts the stored names, listed or not, so its number can be higher than the
    // difference in the status line. It stays visible for unlisted names too, so that Show All can
    // still clear them.
    hiddenRow_->setVisible(!hidden.isEmpty());
    hiddenCount_->setText(QString::number(hidden.size()) + QStringLiteral(" hidden"));
    listNote_->setText(manager_.listNote());
    // A note describes a list, so it is held back when there is none to describe because the tool
    // is missing or the read failed.
    listNote_->setVisible(!manager_.listNote().isEmpty() && !state.is(Kind::unavailable) &&
                          !state.is(Kind::failed));

    // Failure is tested before emptiness, otherwise a failed read with no shortcuts would be shown
    // as an empty folder. Both early returns leave the model's rows as they were, since the page
    // that shows them is not on top.
    if (state.is(Kind::unavailable) || state.is(Kind::failed)) {
        error_->setText(state.message);
        list_->setCurrentWidget(errorPage_);
        return;
    }
    if (manager_.allShortcuts().isEmpty()) {
        list_->setCurrentWidget(emptyPage_);
        return;
    }
    // The rows come from the manager's list for settings, not from the one for the widget, because
    // a hidden shortcut needs a row here to be shown again.
    const QList<ShortcutsItem> filtered = manager_.matching(manager_.settingsShortcuts(), filter_->text());
    model_->setRows(filtered, ShortcutsManager::decodeNames(manager_.favoritesJSON()), hidden);
    noMatch_->setText(QStringLiteral("No shortcut name contains \u201C") + filter_->text() +
                      QStringLiteral("\u201D."));
    // The list and this message exclude each other: an empty result shows the text in place of a
    // blank list, and the filter field above stays usable.
    noMatch_->setVisible(filtered.isEmpty());
    rows_->setVisible(!filtered.isEmpty());
    list_->setCurrentWidget(listPage_);
}

// Finds the row under the point and then the control within it. A point below the last row gives
// an invalid index and is ignored, and a click on the name does nothing.
void ShortcutsSettingsView::clickRow(const QPoint& position) {
    const QModelIndex index = rows_->indexAt(position);
    if (!index.isValid())
        return;
    const QRect row = rows_->visualRect(index);
    // Taken as a copy: a change signal sent during the manager call would run `refreshContent` and
    // replace the model's items, and a reference into them would be left dangling.
    const ShortcutsItem item = model_->item(index.row());
    // The targets are larger than the pictures. In a 200 by 26 row at (0, 0) the star answers from
    // (2, 0) to (21, 23) and the switch from (165, 1) to (198, 23). The switch passes the present
    // shown state as the new hidden state: a row that is shown gets hidden, and the reverse.
    if (starRect(row).adjusted(-2, -4, 2, 4).contains(position))
        manager_.toggleFavorite(item.name());
    else if (switchRect(row).adjusted(-4, -4, 4, 4).contains(position))
        manager_.setHidden(item.name(), model_->isShown(index.row()));
}

// Serves two kinds of watched object, the list's viewport and the warning icon. Events that match
// none of the cases go to the base class.
bool ShortcutsSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (rows_ != nullptr && watched == rows_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton)
            clickRow(release->position().toPoint());
        // The release is not consumed, so the list still finishes its own handling of the press.
        return false;
    }
    if (rows_ != nullptr && watched == rows_->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = rows_->indexAt(help->pos());
        // The star's tooltip uses the drawn square without the click margin, and its text names
        // what a click would do, which depends on the current favourite state.
        if (index.isValid() && starRect(rows_->visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               model_->isFavorite(index.row()) ? QStringLiteral("Remove from favorites")
                                                               : QStringLiteral("Add to favorites"),
                               rows_->viewport());
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("warningIcon")) {
        auto* icon = static_cast<QWidget*>(watched);
        QPainter painter(icon);
        painter.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(painter, QStringLiteral("exclamationmark.triangle"), QRectF(icon->rect()),
                            QColor(255, 149, 0));
        // The event is consumed because the drawing is complete; the plain widget has nothing to
        // add.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kyrozand
