/*
 * Shows the dashboards of a display's plugins as a column of cards that follow the plugin store.
 * When the store changes, the stage refreshes the cards it has, or replaces them if the list of
 * plugin ids differs. A card gathers what it is made from into one value, stops if that equals the
 * last one, and otherwise fills its body, its question and its review overlay in that order.
 * Widgets that lose their place are collected in a `leaving` list and go only after the keyboard
 * has been moved off them. Presses travel the other way, to the store as actions, some of them
 * after a question.
 */
#include "Plugins/Views/NativePluginCards.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionReviewView.h"
#include "Plugins/Views/PluginCardParts.h"
#include "Plugins/Views/PluginControlGrid.h"
#include "Plugins/Views/PluginDiagramView.h"
#include "Plugins/Views/PluginFormsView.h"
#include "Plugins/Views/PluginMediaArea.h"
#include "Plugins/Views/PluginPanelPicker.h"
#include "Plugins/Views/PluginStageHooks.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"
#include "zand/widgets/PluginCollectionView.h"

namespace kyrozand {

using namespace PluginCardParts;

namespace {

// Widgets a layout was asked to show on its next turn (made while their parent is on
// screen) are shown now, so that the keyboard can be handed to one of them.
void showPendingControls(QWidget* root) {
    // The attribute is set once a widget has been shown or hidden explicitly. Testing it leaves
    // alone what was hidden on purpose, such as the actions row behind an open question.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isWindow() && widget->isHidden() &&
            !widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->parentWidget() != nullptr &&
            widget->parentWidget()->isVisible())
            widget->show();
    }
}

} // namespace

// --- the stage ------------------------------------------------------------------------

NativePluginCards::NativePluginCards(QString displayID, std::optional<std::string> pluginID,
                                     std::optional<QSizeF> stageSize, NativePluginStore& store,
                                     QWidget* parent)
    : QWidget(parent), displayID_(std::move(displayID)), pluginID_(std::move(pluginID)),
      stageSize_(stageSize), store_(&store) {
    setObjectName(QStringLiteral("nativePluginCards"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    // `changed` follows every change of what the store publishes: one look per change.
    connect(&store, &NativePluginStore::changed, this, &NativePluginCards::rebuild);
    rebuild();
}

// The cards are deleted by QWidget's destructor, and QObject drops its connections only after
// that. A `changed` sent in between would reach an object whose own members are already gone, so
// the connection is cut here.
NativePluginCards::~NativePluginCards() {
    if (store_)
        QObject::disconnect(store_, nullptr, this, nullptr);
}

// Read from the layout and not from the child widgets: cards that rebuild has taken out still
// exist until their deferred deletion and must not be counted.
std::vector<NativePluginCard*> NativePluginCards::cards() const {
    std::vector<NativePluginCard*> found;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* card = qobject_cast<NativePluginCard*>(layout_->itemAt(i)->widget()))
            found.push_back(card);
    return found;
}

void NativePluginCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a given stage size there is nothing to follow. The flag folds several resizes within
    // one turn of the event loop into a single followSize, which reads the size as it is by then.
    if (!stageSize_ || followQueued_)
        return;
    followQueued_ = true;
    QMetaObject::invokeMethod(this, &NativePluginCards::followSize, Qt::QueuedConnection);
}

void NativePluginCards::followSize() {
    followQueued_ = false;
    const QSizeF now(size());
    // Both differences must be under one pixel to be ignored. A stored 600.5 x 300 against a
    // widget of 600 x 300 gives 0.5 and 0, so the cards are left alone; a widget of 602 x 300 is
    // passed on to them.
    if (!stageSize_ || now.isEmpty() ||
        (std::abs(now.width() - stageSize_->width()) < 1 &&
         std::abs(now.height() - stageSize_->height()) < 1))
        return;
    stageSize_ = now;
    for (NativePluginCard* card : cards())
        card->setStageSize(stageSize_);
}

void NativePluginCards::rebuild() {
    if (!store_)
        return;
    std::vector<std::string> ids;
    for (const NativePluginRecord* plugin :
         PluginStageRules::shownPlugins(store_->plugins(), displayID_.toStdString(), pluginID_))
        ids.push_back(plugin->manifest.id);
    // The order counts as well as the ids. With the same list the widgets stay, and with them
    // search text, form values and the keyboard; each card decides for itself whether anything
    // changed.
    if (ids == shown_) {
        for (NativePluginCard* card : cards())
            card->refresh();
        return;
    }
    // Stored before any card is touched, so that a `changed` arriving while cards are hidden or
    // made finds the list current and does not start a second replacement.
    shown_ = ids;
    // Hiding comes before the deferred deletion because it runs the card's hideEvent at once,
    // which tells the plugin that its dashboard is gone before the new cards are made.
    for (NativePluginCard* card : cards()) {
        layout_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    for (const std::string& id : ids)
        layout_->addWidget(new NativePluginCard(displayID_, id, stageSize_, *store_, choices_, this), 1);
}

// --- one card ---------------------------------------------------------------------------

NativePluginCard::NativePluginCard(QString displayID, std::string pluginID, std::optional<QSizeF> stageSize,
                                   NativePluginStore& store, NativePluginCards::Choices& choices,
                                   QWidget* parent)
    : QWidget(parent), displayID_(std::move(displayID)), pluginID_(std::move(pluginID)),
      stageSize_(stageSize), store_(&store), choices_(choices) {
    setObjectName(QStringLiteral("nativePluginCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // The body is what the layout manages. The review overlay is a direct child of the card
    // outside any layout, so that it can lie on top of the body.
    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    header_ = new HeaderRow(
        [this] {
            if (store_)
                store_->action(pluginID_, "configure");
        },
        body_);
    rows->addWidget(header_);
    layout->addWidget(body_);
    refresh();
}

// An unchanged size returns early. Otherwise shown_ is emptied, and since an empty optional never
// equals a value, the comparison in refresh fails and every part is filled with the new size.
void NativePluginCard::setStageSize(std::optional<QSizeF> size) {
    if (stageSize_ == size)
        return;
    stageSize_ = size;
    shown_.reset(); // sizes are not part of what the card was made from
    refresh();
}

void NativePluginCard::refresh() {
    if (!store_)
        return;
    // Holds what the fill methods depend on. A value they read that is missing here would leave
    // the card stale after a change, unless whoever changes it empties shown_, as setStageSize and
    // chooseDiagram do.
    Shown now;
    if (const auto snapshot = store_->snapshots().find(pluginID_); snapshot != store_->snapshots().end())
        now.snapshot = snapshot->second;
    now.status = store_->status(pluginID_);
    now.statusDetails = store_->statusDetails(pluginID_);
    if (const auto panel = choices_.panels.find(pluginID_); panel != choices_.panels.end())
        now.panel = panel->second;
    if (const auto run = PluginStageRules::reviewRun(store_->actionRouter().runs(), pluginID_))
        now.review = run->id;
    if (const NativePluginRecord* record = store_->plugin(pluginID_)) {
        now.name = record->manifest.name;
        now.icon = record->manifest.icon;
    }
    // Form cards follow their runs, which move without a new snapshot.
    if (auto* forms = qobject_cast<PluginFormsView*>(stage_.panel.view.data()))
        forms->refresh();
    if (shown_ == now)
        return;
    // Set before filling, because the fill methods read the snapshot, the status and the review id
    // from shown_.
    shown_ = std::move(now);

    // What no longer has its place stays on screen, out of its layout, until the keyboard
    // has gone from it to its counterpart; then it goes.
    QList<QWidget*> leaving;
    // The body goes first: it may make or remove the actions row, and fillQuestion needs to know
    // whether that row exists, both to keep the question and to place it.
    fillBody(leaving);
    fillQuestion(leaving);
    fillOverlay(leaving);
    if (leaving.isEmpty())
        return;
    // Asked of the window, which remembers its focus widget even while another window is active. A
    // card updated in the background therefore still hands its keyboard place over.
    QWidget* focus = window()->focusWidget();
    const bool lost = focus != nullptr && std::any_of(leaving.begin(), leaving.end(), [&](QWidget* gone) {
                          return gone == focus || gone->isAncestorOf(focus);
                      });
    if (lost) {
        const zand::KeyboardHandOver handOver({this}, leaving);
        showPendingControls(this);
        handOver.handTo({this}, nullptr, leaving);
    }
    for (QWidget* gone : leaving) {
        gone->hide();
        gone->deleteLater();
    }
}

// Fills the header and then one of two bodies: the stage row with the actions when there is a
// snapshot, or the stopped state when there is none. Parts are made when first needed and refilled
// afterwards, so that an update does not cost the user their place.
void NativePluginCard::fillBody(QList<QWidget*>& leaving) {
    auto* rows = static_cast<QVBoxLayout*>(body_->layout());
    const NativePluginRecord* record = store_->plugin(pluginID_);
    const auto& snapshot = shown_->snapshot;
    HeaderRow::Content header;
    if (record != nullptr)
        header.manifestIcon = record->manifest.icon;
    if (snapshot)
        header.picture = snapshot->iconPNG;
    // The snapshot's title wins, then the manifest's name; a plugin known to neither gets an empty
    // title.
    header.title = snapshot ? text(snapshot->title) : (record ? text(record->manifest.name) : QString());
    if (snapshot && snapshot->badge)
        header.badge = text(*snapshot->badge);
    header.settingsEnabled = shown_->status == QStringLiteral("Running");
    header_->fill(header, leaving);

    if (snapshot) {
        // The null checks in this and the following methods count on takeOut accepting a null
        // pointer and clearing the one it is given, while `leaving` keeps the widget for later.
        takeOut(stopped_, rows, leaving);
        fillStageRow(*snapshot, leaving);
        if (snapshot->actions.empty()) {
            takeOut(actions_, rows, leaving);
        } else {
            // Appended after the header and the stage row. The callback receives the button and
            // not an action, because fill may give an existing button another action.
            if (actions_ == nullptr) {
                actions_ = new ActionsRow([this](ActionButton& button) { pressAction(button); }, body_);
                rows->addWidget(actions_);
            }
            actions_->fill(snapshot->actions, stageSize_, leaving);
        }
        return;
    }
    // The stage column and the side column are children of this row, so the pointers to them must
    // go with it. Left in place they would dangle, and the next snapshot would fill deleted
    // widgets.
    if (stageRow_ != nullptr) {
        takeOut(stageRow_, rows, leaving);
        stage_ = {};
        side_ = nullptr;
    }
    takeOut(actions_, rows, leaving);
    if (stopped_ == nullptr) {
        stopped_ = new StoppedState(
            [this] {
                if (store_)
                    store_->restart(pluginID_);
            },
            body_);
        // Index 1 is the place right under the header, which the stage row takes when there is a
        // snapshot.
        rows->insertWidget(1, stopped_, 1);
    }
    stopped_->fill(shown_->status, shown_->statusDetails, leaving);
}

void NativePluginCard::fillStageRow(const zand::PluginSnapshot& snapshot, QList<QWidget*>& leaving) {
    if (stageRow_ == nullptr) {
        stageRow_ = new QWidget(body_);
        auto* items = new QHBoxLayout(stageRow_);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(16);
        static_cast<QVBoxLayout*>(body_->layout())->insertWidget(1, stageRow_, 1);
    }
    auto* items = static_cast<QHBoxLayout*>(stageRow_->layout());
    // The user's choice is only a wish: resolvedPanel decides which panel is shown, and its result
    // may be null, so the code that follows tests it.
    const auto chosen = choices_.panels.find(pluginID_);
    const zand::PluginPanel* panel = PluginStageRules::resolvedPanel(
        snapshot,
        chosen == choices_.panels.end() ? std::nullopt : std::optional<std::string>(chosen->second));
    const bool stage = PluginStageRules::showsStageColumn(snapshot);
    // The picker, the panel's content and the media area all live inside the column, so one
    // assignment forgets them together with it.
    if (!stage && stage_.column != nullptr) {
        takeOut(stage_.column, items, leaving);
        stage_ = {};
    }
    if (stage) {
        if (stage_.column == nullptr) {
            stage_.column = new QWidget(stageRow_);
            stage_.column->setObjectName(QStringLiteral("pluginStageColumn"));
            auto* rows = new QVBoxLayout(stage_.column);
            rows->setContentsMargins(0, 0, 0, 0);
            // Inserted at 0 because the side column may already be in the row and has to stay to
            // the right of the stage.
            items->insertWidget(0, stage_.column, 1, Qt::AlignTop);
        }
        fillStageColumn(snapshot, panel, leaving);
    }
    if (!PluginStageRules::showsSideColumn(panel)) {
        takeOut(side_, items, leaving);
        return;
    }
    if (side_ == nullptr) {
        side_ = new SummaryColumn(stageRow_);
        items->addWidget(side_);
    }
    // Beside the stage at its own width, else the whole row.
    if (stage) {
        // setFixedWidth sets both the minimum and the maximum. When the stage goes, both are
        // undone below, or the summary would keep its narrow width in an otherwise empty row.
        side_->setFixedWidth(int(PluginStageRules::sideColumnWidth(stageSize_)));
    } else {
        side_->setMinimumWidth(0);
        side_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    items->setStretchFactor(side_, stage ? 0 : 1);
    side_->fill(snapshot, leaving);
}

void NativePluginCard::fillStageColumn(const zand::PluginSnapshot& snapshot, const zand::PluginPanel* panel,
                                       QList<QWidget*>& leaving) {
    auto* rows = static_cast<QVBoxLayout*>(stage_.column->layout());
    const int height = int(PluginStageRules::stageHeight(stageSize_));
    const bool panels = snapshot.panels && panel != nullptr;
    // The two layouts of the column share no widgets, so a switch clears both sets, and the code
    // below makes the one it needs from nothing.
    if (panels != stage_.panels) {
        // The column changes between a panel and the media area.
        takeOut(stage_.picker, rows, leaving);
        stage_.panelIDs.clear();
        takeOut(stage_.panel.box, rows, leaving);
        stage_.panel = {};
        takeOut(stage_.media, rows, leaving);
        takeOut(stage_.mediaCaption, rows, leaving);
        stage_.panels = panels;
    }
    if (panels) {
        rows->setSpacing(9);
        const std::vector<zand::PluginPanel>& list = *snapshot.panels;
        if (list.size() < 2) {
            takeOut(stage_.picker, rows, leaving);
            stage_.panelIDs.clear();
        } else {
            if (stage_.picker == nullptr) {
                stage_.picker = new PluginPanelPicker(stage_.column);
                stage_.picker->setObjectName(QStringLiteral("panelPicker"));
                stage_.picker->setAccessibleName(QStringLiteral("Dashboard panel"));
                stage_.picker->setExpanding(false);
                stage_.picker->setDrawBase(false);
                // Choosing a panel refreshes the card, which may change or remove this very
                // picker, so the choice waits until the tab bar has finished with its signal. The
                // id is copied now, since panelIDs may be refilled before then. The range test
                // also covers the -1 that Qt sends when no tab is left.
                connect(stage_.picker, &QTabBar::currentChanged, this, [this](int index) {
                    if (index >= 0 && std::size_t(index) < stage_.panelIDs.size())
                        QMetaObject::invokeMethod(
                            this, [this, id = stage_.panelIDs[std::size_t(index)]] { choosePanel(id); },
                            Qt::QueuedConnection);
                });
                rows->insertWidget(0, stage_.picker, 0, Qt::AlignLeft);
            }
            // The tabs follow the panels in place; only the user's choice is a choice.
            const QSignalBlocker quiet(stage_.picker);
            // Surplus tabs go from the end and the rest are renamed. Going from four panels to two
            // removes the tabs at 3 and 2, then the loop below sets the titles of 0 and 1.
            while (stage_.picker->count() > int(list.size()))
                stage_.picker->removeTab(stage_.picker->count() - 1);
            // Refilled in the order of the tabs, because currentChanged delivers a tab's index and
            // this list turns it into a panel id.
            stage_.panelIDs.clear();
            int current = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const QString title = zand::controlText(text(list[i].title));
                if (int(i) < stage_.picker->count()) {
                    if (stage_.picker->tabText(int(i)) != title)
                        stage_.picker->setTabText(int(i), title);
                } else {
                    stage_.picker->addTab(title);
                }
                stage_.panelIDs.push_back(list[i].id);
                if (list[i].id == panel->id)
                    current = int(i);
            }
            // The blocker above keeps this from counting as a choice. Without it, a panel picked
            // by resolvedPanel would be stored as if the user had asked for it.
            if (stage_.picker->currentIndex() != current)
                stage_.picker->setCurrentIndex(current);
        }
        fillPanel(snapshot, *panel, leaving);
        return;
    }
    rows->setSpacing(7);
    fillMedia(snapshot, height, rows, stage_.media, stage_.mediaCaption);
}

// The two pointers come in by reference, so the same code serves the column without panels and a
// panel of the media kind. The area and its caption are made together, which is why one null check
// covers both.
void NativePluginCard::fillMedia(const zand::PluginSnapshot& snapshot, int height, QVBoxLayout* rows,
                                 PluginMediaArea*& media, ElidedLabel*& caption) {
    // A snapshot without media still gets an area, with a waiting text and a general caption.
    const QString status =
        snapshot.media ? text(snapshot.media->status) : QStringLiteral("Waiting for video");
    if (media == nullptr) {
        media = new PluginMediaArea(*store_, pluginID_, status, height, rows->parentWidget());
        rows->addWidget(media);
        caption = fitted(QString(), 10, QFont::Normal, secondary(), rows->parentWidget(), 1);
        rows->addWidget(caption);
    }
    media->setStatus(status);
    media->setFixedHeight(height);
    caption->setFullText(snapshot.media ? text(snapshot.media->label) : QStringLiteral("Video"));
}

void NativePluginCard::fillPanel(const zand::PluginSnapshot& snapshot, const zand::PluginPanel& panel,
                                 QList<QWidget*>& leaving) {
    using Kind = PluginStageRules::PanelKind;
    const int height = int(PluginStageRules::stageHeight(stageSize_));
    const PluginStageHooks& hooks = PluginStageHooks::shared();
    std::optional<std::filesystem::path> root;
    bool hasViewRoot = false;
    // hasViewRoot has three outcomes: false without a custom view, the result of the lookup when
    // both hooks are set, and true when either is missing. In the last case root stays empty,
    // which leads to the empty place further down.
    if (panel.customView) {
        // Until the web surface is installed a custom view keeps its place, empty.
        if (hooks.viewRoot && hooks.customView) {
            root = hooks.viewRoot(*store_, pluginID_);
            hasViewRoot = root.has_value();
        } else {
            hasViewRoot = true;
        }
    }
    const Kind kind = PluginStageRules::panelKind(panel, hasViewRoot);
    // The folder is part of what the content is. If a plugin's view root moves from one folder to
    // another, the strings differ and the view is made anew, even though panel and kind are the
    // same.
    const std::string identity = root ? root->string() : std::string();
    PanelPart& part = stage_.panel;
    auto* column = static_cast<QVBoxLayout*>(stage_.column->layout());
    // The callback holds a guarded store pointer and a copy of the id instead of the card, so a
    // call after the store is gone does nothing.
    QPointer<NativePluginStore> store = store_;
    const auto invoke = [store, id = pluginID_](const std::string& actionID) {
        if (store)
            store->action(id, actionID);
    };
    // Another panel, another kind of content or another view folder: the panel's content
    // is made anew, with a fresh view (search text, form values and page start over).
    // Otherwise the view it has follows the newer panel.
    const bool fresh =
        part.box == nullptr || part.panel != panel.id || part.kind != kind || part.identity != identity;
    if (fresh) {
        takeOut(part.box, column, leaving);
        // Everything in the part belonged to the old box, so it is cleared as a whole. The cases
        // below then find null pointers and make their widgets.
        part = {};
        part.panel = panel.id;
        part.kind = kind;
        part.identity = identity;
        part.box = new QWidget(stage_.column);
        auto* rows = new QVBoxLayout(part.box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(7);
        column->addWidget(part.box, 1);
    }
    auto* rows = static_cast<QVBoxLayout*>(part.box->layout());
    // The collection, forms, controlCards and diagrams cases read the matching optional of the
    // panel without a test, so panelKind must name those kinds only for a panel that holds such
    // content.
    switch (kind) {
    case Kind::collection: {
        // part.view is shared by several kinds. The cast gives null both for a part just made and
        // for a view that has been destroyed since, and in either case a new view is made.
        auto* view = qobject_cast<zand::PluginCollectionView*>(part.view.data());
        if (view == nullptr) {
            view = zand::makeCollectionView(panel, invoke, part.box);
            part.view = view;
            rows->addWidget(view, 1);
        } else {
            view->setCollection(*panel.collection);
        }
        // The stage's height, as every other kind of panel has: the row that holds the
        // column gives it no more than it asks for.
        view->setMinimumHeight(height);
        break;
    }
    case Kind::customView: {
        // The hook runs when there is no view yet or the panel's custom view has changed. It is
        // given the current view and may return that one or another; only another one replaces it
        // in the layout.
        if (root && (!part.view || part.customView != panel.customView)) {
            QWidget* view = hooks.customView(*store_, pluginID_, *root, panel, part.view, part.box);
            if (view != part.view.data()) {
                QWidget* old = part.view.data();
                takeOut(old, rows, leaving);
                rows->insertWidget(0, view, 1);
                part.view = view;
            }
            // Remembered so that the next refresh with an equal custom view leaves the running
            // view alone.
            part.customView = panel.customView;
        } else if (!root && !part.view) {
            // With no root there is nothing to load, so an empty widget holds the space. It is
            // made once and kept by later refreshes.
            auto* place = new QWidget(part.box);
            place->setObjectName(QStringLiteral("pluginCustomViewPlace"));
            part.view = place;
            rows->addWidget(place, 1);
        }
        if (part.view)
            part.view->setMinimumHeight(height);
        break;
    }
    case Kind::forms: {
        auto* view = qobject_cast<PluginFormsView*>(part.view.data());
        if (view == nullptr) {
            view = makeFormsView(panel, pluginID_, store_->formHost(), part.box);
            view->setObjectName(QStringLiteral("pluginForms"));
            part.view = view;
            rows->addWidget(view, 1);
        } else {
            view->setContent(*panel.forms, panel.sections);
        }
        view->setMinimumHeight(height);
        break;
    }
    case Kind::controlCards: {
        auto* grid = qobject_cast<PluginControlGrid*>(part.view.data());
        if (grid == nullptr) {
            grid = makeControlGrid(panel, invoke, part.box);
            grid->setObjectName(QStringLiteral("pluginControlGrid"));
            part.view = grid;
            rows->addWidget(grid, 1);
            part.status = fitted(QString(), 10, QFont::Normal, secondary(), part.box, 2);
            part.status->setObjectName(QStringLiteral("pluginGridStatus"));
            rows->addWidget(part.status);
        } else {
            grid->setCards(*panel.cards);
        }
        grid->setMinimumHeight(height);
        // The status belongs to the snapshot and not to the panel, so it is set on each fill, even
        // when the cards are the same.
        part.status->setFullText(text(snapshot.status));
        break;
    }
    case Kind::diagrams: {
        // The choice is kept per plugin and panel, so two panels with diagrams remember theirs
        // separately.
        const PluginStageRules::DiagramKey key{pluginID_, panel.id};
        const auto chosen = choices_.diagrams.find(key);
        const zand::PluginDiagram* diagram = PluginStageRules::selectedDiagram(
            panel, chosen == choices_.diagrams.end() ? std::nullopt : std::optional(chosen->second));
        if (fresh) {
            // The stretch splits the row: the title or picker is inserted at 0, before it, and the
            // progress is added after it, which puts them at opposite ends.
            part.diagramHeader = new QHBoxLayout;
            part.diagramHeader->setContentsMargins(0, 0, 0, 0);
            part.diagramHeader->addStretch(1);
            rows->addLayout(part.diagramHeader);
        }
        // One diagram: its title; two or more: the picker.
        const bool picking = panel.diagrams->size() >= 2;
        auto* picker = qobject_cast<QComboBox*>(part.diagramTitle);
        // True when the widget at hand is of the wrong type. Going from one diagram to three, the
        // title is a label, so picking is true while picker is null, and the label makes way for a
        // picker. From three to two nothing is swapped.
        if (part.diagramTitle != nullptr && picking != (picker != nullptr)) {
            takeOut(part.diagramTitle, part.diagramHeader, leaving);
            picker = nullptr;
        }
        if (!picking) {
            if (part.diagramTitle == nullptr) {
                part.diagramTitle = fitted(QString(), 10, QFont::DemiBold, Qt::white, part.box, 1);
                part.diagramTitle->setObjectName(QStringLiteral("diagramTitle"));
                part.diagramHeader->insertWidget(0, part.diagramTitle);
            }
            static_cast<ElidedLabel*>(part.diagramTitle)->setFullText(text(diagram->title));
        } else {
            if (picker == nullptr) {
                picker = new QComboBox(part.box);
                picker->setObjectName(QStringLiteral("diagramPicker"));
                picker->setAccessibleName(QStringLiteral("Diagram view"));
                picker->setMaximumWidth(220);
                // `activated` is sent for the user's choices and not for changes made in code. The
                // id is read at once, because the entries may be different when the queued call
                // runs, and the call is queued because the refresh it causes may remove this
                // picker. The key can be captured, since another panel gets a new picker.
                connect(picker, &QComboBox::activated, this, [this, picker, key](int index) {
                    const std::string id = picker->itemData(index).toString().toStdString();
                    QMetaObject::invokeMethod(
                        this, [this, key, id] { chooseDiagram(key, id); }, Qt::QueuedConnection);
                });
                part.diagramTitle = picker;
                part.diagramHeader->insertWidget(0, picker);
            }
            // The entries follow the diagrams in place.
            const QSignalBlocker quiet(picker);
            while (picker->count() > int(panel.diagrams->size()))
                picker->removeItem(picker->count() - 1);
            for (std::size_t i = 0; i < panel.diagrams->size(); ++i) {
                const zand::PluginDiagram& each = (*panel.diagrams)[i];
                if (int(i) < picker->count()) {
                    if (picker->itemText(int(i)) != text(each.title))
                        picker->setItemText(int(i), text(each.title));
                    picker->setItemData(int(i), text(each.id));
                } else {
                    picker->addItem(text(each.title), text(each.id));
                }
            }
            // Looked up by id and not by the old index, because the diagrams may have been
            // reordered or shortened.
            const int current = picker->findData(text(diagram->id));
            if (picker->currentIndex() != current)
                picker->setCurrentIndex(current);
        }
        const auto progress = PluginStageRules::progressText(snapshot);
        if (!progress) {
            takeOut(part.diagramProgress, part.diagramHeader, leaving);
        } else {
            if (part.diagramProgress == nullptr) {
                part.diagramProgress = label(QString(), 10, QFont::Normal, secondary(), part.box, false);
                part.diagramProgress->setObjectName(QStringLiteral("diagramProgress"));
                part.diagramHeader->addWidget(part.diagramProgress);
            }
            if (part.diagramProgress->text() != *progress)
                part.diagramProgress->setText(*progress);
        }
        auto* view = qobject_cast<PluginDiagramView*>(part.view.data());
        if (view == nullptr) {
            view = new PluginDiagramView(*diagram, part.box);
            view->setObjectName(QStringLiteral("pluginDiagram"));
            part.view = view;
            rows->addWidget(view, 1);
        } else {
            view->setDiagram(*diagram);
        }
        view->setMinimumHeight(height);
        break;
    }
    case Kind::media: {
        fillMedia(snapshot, height, rows, part.media, part.mediaCaption);
        break;
    }
    case Kind::sections: {
        if (part.sections == nullptr) {
            part.sections = new SectionGrid(part.box);
            rows->addWidget(part.sections);
        }
        // The 32 is the card's margin of 16 on both sides. Without a stage size the width is 668,
        // as for a stage 700 wide.
        const double width = stageSize_ ? stageSize_->width() - 32 : 668;
        // Each column counts as 165 plus 10. A width of 668 gives (668 - 20 + 10) / 175 = 3.76, so
        // three columns. A stage 100 wide leaves 68 and gives 0.33, which max raises to one.
        const int columns = std::max(1, int((width - 20 + 10) / (165 + 10)));
        part.sections->fill(panel.sections, columns, height,
                            PluginStageRules::sectionCaption(panel, snapshot), leaving);
        break;
    }
    }
}

void NativePluginCard::fillOverlay(QList<QWidget*>& leaving) {
    // The review card stays while it is for the same run (with its own error line); a
    // run of its own replaces it.
    if (overlay_ != nullptr && overlay_->run().id == shown_->review)
        return;
    // Reached with an overlay for another run or with none. If there is no run to review, the old
    // overlay goes and no new one is made.
    takeOut(overlay_, nullptr, leaving);
    if (const auto run = PluginStageRules::reviewRun(store_->actionRouter().runs(), pluginID_)) {
        overlay_ = new PluginActionReviewView(*run, *store_, zand::RouterClock::system(), this);
        // Placed by hand before it is shown, so that it does not appear at a default position
        // first. A child made while its parent is on screen stays hidden until shown explicitly,
        // and raise puts it above the body.
        placeOverlay();
        overlay_->setHidden(false);
        overlay_->raise();
    }
}

void NativePluginCard::pressAction(ActionButton& button) {
    // The action the button stands for now, whatever it was made for.
    const zand::PluginAction& action = button.action();
    if (!store_ || !action.enabled)
        return;
    // An action without a confirmation goes straight to the store; the others wait for the user's
    // answer.
    if (!action.confirmation) {
        store_->action(pluginID_, action.id);
        return;
    }
    // A copy, because the button may be given another action or be deleted while the question is
    // open, and fillQuestion compares this copy with what the plugin offers by then.
    asking_ = action;
    QList<QWidget*> leaving;
    // Called directly and not through refresh: asking_ is not part of shown_, so refresh would
    // find nothing changed and return before reaching the question.
    fillQuestion(leaving);
    for (QWidget* gone : leaving) {
        gone->hide();
        gone->deleteLater();
    }
}

// Brings the question in line with asking_: it opens or updates the question and hides the actions
// row, or closes the question and brings the row back. It runs after a press, after an answer and
// on a refresh that found a change, and the caller disposes of what lands in `leaving`.
void NativePluginCard::fillQuestion(QList<QWidget*>& leaving) {
    const zand::PluginSnapshot* snapshot = shown_ && shown_->snapshot ? &*shown_->snapshot : nullptr;
    // A dashboard that changes the action, disables it or drops it withdraws the question:
    // what the user would answer is no longer what the plugin offers.
    if (asking_ && (actions_ == nullptr || snapshot == nullptr ||
                    snapshot->enabledDisplayAction(asking_->id) != asking_))
        asking_.reset();
    auto* rows = static_cast<QVBoxLayout*>(body_->layout());
    if (!asking_) {
        if (question_ == nullptr)
            return;
        QWidget* focus = window()->focusWidget();
        const bool hadKeyboard = focus != nullptr && question_->isAncestorOf(focus);
        // asking_ is already empty here, so the id comes from the property that was set when the
        // question was filled. It leads the keyboard back to the button that was pressed.
        const std::string asked = question_->property("actionID").toString().toStdString();
        // The row is shown before the focus is set, since a hidden button cannot take the keyboard
        // at once. The focus moves only if it was inside the question, so that closing it does not
        // take the keyboard from elsewhere.
        if (actions_ != nullptr) {
            actions_->show();
            if (hadKeyboard)
                focusAction(asked);
        }
        takeOut(question_, rows, leaving);
        return;
    }
    if (question_ == nullptr) {
        question_ = new ActionQuestion([this] { answer(false); }, [this] { answer(true); }, body_);
        // Right below the actions row it stands in for. The row exists here, because a missing one
        // has already emptied asking_ above.
        rows->insertWidget(rows->indexOf(actions_) + 1, question_);
    }
    question_->setProperty("actionID", text(asking_->id));
    question_->setAction(*asking_);
    // isVisibleTo asks whether the row would show if the card did, so the switch also works while
    // the card is off screen. When the question is already open the row is hidden, and the user's
    // focus within the question is left alone.
    if (actions_->isVisibleTo(this)) {
        // The keyboard goes with the press to the question, "Cancel" first, before the row
        // it was in is hidden (left to Qt, it would move on along the Tab chain).
        QWidget* focus = window()->focusWidget();
        if (focus != nullptr && actions_->isAncestorOf(focus)) {
            question_->show();
            question_->cancelButton()->setFocus(Qt::OtherFocusReason);
        }
        actions_->hide();
    }
}

// Runs from one of the question's own buttons, which is why the question is deleted later and not
// at once. The answer is copied before asking_ is emptied, since the empty asking_ is what makes
// fillQuestion close the question. The store is told last, so a refresh it causes finds no open
// question.
void NativePluginCard::answer(bool send) {
    if (!asking_)
        return;
    const zand::PluginAction action = *asking_;
    asking_.reset();
    QList<QWidget*> leaving;
    fillQuestion(leaving);
    for (QWidget* gone : leaving) {
        gone->hide();
        gone->deleteLater();
    }
    // Sent only while the dashboard still offers the action as it was asked about.
    if (send && store_ && shown_ && shown_->snapshot &&
        shown_->snapshot->enabledDisplayAction(action.id) == action)
        store_->action(pluginID_, action.id);
}

void NativePluginCard::focusAction(const std::string& id) {
    if (actions_ == nullptr)
        return;
    ActionButton* target = nullptr;
    // The first enabled button is kept as a fallback until the wanted one turns up. With a and c
    // enabled and b disabled, asking for c gives c, and asking for b gives a. If none is enabled
    // the focus stays where it is.
    for (ActionButton* button : actions_->buttons()) {
        if (button->action().id == id && button->isEnabled()) {
            target = button;
            break;
        }
        if (target == nullptr && button->isEnabled())
            target = button;
    }
    if (target != nullptr)
        target->setFocus(Qt::OtherFocusReason);
}

void NativePluginCard::placeOverlay() {
    if (overlay_ == nullptr)
        return;
    // At most 420 x 320, with at least 8 pixels left on each side of a smaller card. A card of 600
    // x 400 gets the full size at (90, 40); one of 300 x 200 gets 284 x 184 at (8, 8).
    const QSize wanted(std::min(width() - 16, 420), std::min(height() - 16, 320));
    overlay_->setGeometry(
        QRect(QPoint((width() - wanted.width()) / 2, (height() - wanted.height()) / 2), wanted));
}

// No reset of shown_ is needed, because the chosen panel is part of what refresh compares.
// Choosing the same panel again therefore changes nothing.
void NativePluginCard::choosePanel(const std::string& panelID) {
    choices_.panels[pluginID_] = panelID;
    refresh();
}

void NativePluginCard::chooseDiagram(const PluginStageRules::DiagramKey& key, const std::string& diagramID) {
    // Stored under the key from the time of the click, so a late call still records the choice for
    // the panel it was made in.
    choices_.diagrams[key] = diagramID;
    shown_.reset(); // the choice is not part of what the card was made from
    refresh();
}

void NativePluginCard::present(bool visible) {
    presented_ = visible;
    if (store_)
        store_->setPresented(pluginID_, displayID_.toStdString(), visible);
}

void NativePluginCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onScreen_ = true;
    // The plugin learns that its dashboard is shown, whatever the panel shows: its own
    // view, a collection or a form as much as its media.
    present(true);
}

void NativePluginCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Also the way a card that goes for good leaves: whatever takes a stage away hides
    // it first, so the plugin is told here, while the card and its stage are whole.
    if (!onScreen_)
        return;
    // Cleared first, so that a second hide event does not report again. The store hears that the
    // card is gone only after it has heard that it was shown.
    onScreen_ = false;
    present(false);
}

void NativePluginCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to be centred again whenever the card's size
    // changes.
    placeOverlay();
}

void NativePluginCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    // White at an opacity of 18 out of 255, about 7 percent, which lets whatever lies behind the
    // card show through.
    painter.fillPath(shape, QColor(255, 255, 255, 18));
}

} // namespace kyrozand
