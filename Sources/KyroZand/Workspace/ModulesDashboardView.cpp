/*
 * Runs the module workspace in one of two modes fixed at construction: a stage for the active
 * module with a rail that slides over it, or an editor beside a fixed rail, with drag and drop.
 * Signals from the stores and neighbours are gathered into one queued refresh(), which reads the
 * sources, derives the lists of choices and the active one from them, and then updates the child
 * widgets. Clicks and drops go to the stage store, whose signals lead back to refresh(). Several
 * children exist in one mode only, so methods open to both test the mode before touching them.
 */
#include "Workspace/ModulesDashboardView.h"
#include "Support/ShownText.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/AppearancePainter.h"
#include "Panel/PanelCard.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/ZandHomeView.h"
#include "Plugins/Views/PluginArtwork.h"
#include "ShelfController.h"
#include "Support/DisplayIdentity.h"
#include "Support/ReduceMotion.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Workspace/ModuleCardView.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceEditor.h"
#include "Workspace/WorkspaceLabels.h"
#include "Workspace/WorkspaceNotifications.h"
#include "Workspace/WorkspaceRail.h"
#include "Workspace/WorkspaceRailStrip.h"
#include "Workspace/WorkspaceStageLayout.h"
#include "Workspace/WorkspaceStyle.h"
#include "ZandCore/ModuleStageGeometry.h"
#include "zand/widgets/PluginIconView.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;
namespace geometry = zand::ModuleStageGeometry;

// Room around the rail panel for its shadow, which reaches at most 16 points of spread plus 5 of
// offset, 21 in all. A larger spread or offset needs a larger margin, or the shadow is cut off at
// the holder's edge.
constexpr int kShadowMargin = 24;
constexpr double kCardRadius = 14;
constexpr double kEditorRailWidth = 196;

// The dragged item, 28 points above the pointer, taking no clicks.
class DragPreview final : public QWidget {
public:
    explicit DragPreview(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString());
        hide();
    }

    // Hides QWidget::show() by name, so it is reached only through a DragPreview pointer. The
    // width is margin, icon, gap, text and margin: a text of 100 points gives 160, while one of
    // 400 would give 460 and is held at 320, which leaves 260 for the elided name.
    void show(const ModulesDashboardView::Choice& item, QPointF center) {
        item_ = item;
        const QFontMetricsF metrics(style::callout(QFont::DemiBold));
        const double width =
            std::min(10 + 32 + 8 + std::ceil(metrics.horizontalAdvance(item.name)) + 10, 320.0);
        resize(static_cast<int>(width), 52);
        // With the pointer at y 200 the top edge is at 200 - 28 - 26 = 146, so the 52 point high
        // preview is centred on 172 and ends just above the pointer.
        move(QPoint(static_cast<int>(center.x() - width / 2),
                    static_cast<int>(center.y() - 28 - height() / 2.0)));
        QWidget::show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(44, 44, 50, 235));
        painter.drawPath(continuousRoundedRect(QRectF(rect()), 12));
        ModulesDashboardView::paintChoiceIcon(painter, item_, QRectF(10, 10, 32, 32));
        painter.setFont(style::callout(QFont::DemiBold));
        painter.setPen(style::primary());
        const QRectF room(50, 0, width() - 60, height());
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(painter.font())
                             .elidedText(ShownText::outside(item_.name), Qt::ElideRight, room.width()));
    }

private:
    ModulesDashboardView::Choice item_;
};

// The empty state's texts wrap and stand centred.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = workspaceLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Holds the rail panel over the stage and casts its shadow: black at 0.4, about 16
// points soft, offset 5 points away from the rail's side. The shadow is drawn here
// rather than by an effect, so that the fade can be the holder's one effect.
class RailHost final : public QWidget {
public:
    explicit RailHost(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

    void setShadowOffset(double x) {
        offset_ = x;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The shadow follows the child named "rail"; without a child of that name nothing is
        // drawn.
        const QWidget* panel = findChild<QWidget*>(QStringLiteral("rail"));
        if (panel == nullptr)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF base = QRectF(panel->geometry()).translated(offset_, 0);
        constexpr int steps = 16;
        // Paints from the widest outline to the narrowest, so the faint layers add up towards the
        // panel. At i = 1 the strength is 16/17 and the alpha 22; at i = 16 it is 1/17 and the
        // alpha truncates to 0. The corner radius grows with the spread to keep the outlines
        // evenly spaced round the corners.
        for (int i = steps; i >= 1; --i) {
            const double spread = i;
            const double strength = 1.0 - static_cast<double>(i) / (steps + 1);
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.4 * strength * strength / 4)));
            painter.drawPath(
                continuousRoundedRect(base.adjusted(-spread, -spread, spread, spread), 14 + spread));
        }
    }

private:
    double offset_ = 5;
};

} // namespace

ModulesDashboardView::Services ModulesDashboardView::Services::shared() {
    // Motion is passed as a function and not as a value, so the setting is asked again whenever
    // the rail opens or closes.
    return Services{SettingsStore::shared(),        ModuleStore::shared(),
                    ModuleStageStore::shared(),     WorkspaceNeighbours::shared(),
                    PanelWidgetProviders::shared(), [] { return ReduceMotion::shared().isOn(); }};
}

ModulesDashboardView::ModulesDashboardView(const QString& displayID, bool editingInWindow, Services services,
                                           QWidget* parent)
    : QWidget(parent), displayID_(displayID), editingInWindow_(editingInWindow),
      services_(std::move(services)) {
    setAttribute(Qt::WA_NoSystemBackground, !editingInWindow);
    railHideTask_.setSingleShot(true);
    railHideTask_.setInterval(railHideDelayMs);
    // Only the hover ends here; a latched rail stays open, because showRail() shows it for either
    // reason.
    connect(&railHideTask_, &QTimer::timeout, this, [this] {
        railHovered_ = false;
        showRail();
        Q_EMIT refreshed();
    });

    if (editingInWindow_) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        rail_ = new WorkspaceRail(*this, false, this);
        rail_->setFixedWidth(static_cast<int>(kEditorRailWidth));
        row->addWidget(rail_);
        auto* card = new PanelCard(kCardRadius, 18, this);
        editor_ = new WorkspaceEditor(*this, card);
        card->setContent(editor_);
        row->addWidget(card, 1);
        setMinimumSize(820, 560);
    } else {
        strip_ = new WorkspaceRailStrip(*this, this);
        stage_ = new QWidget(this);
        stage_->setObjectName(QStringLiteral("stage"));
        status_ = new PanelLabel(QString(), style::caption(), QColor(), 0, this);
        // Under the stage, on the panel's own background.
        status_->setForegroundOpacity(style::secondary().alphaF());
        railHost_ = new RailHost(this);
        railHost_->setObjectName(QStringLiteral("railOverlay"));
        auto* hostLayout = new QVBoxLayout(railHost_);
        hostLayout->setContentsMargins(kShadowMargin, 0, kShadowMargin, kShadowMargin);
        rail_ = new WorkspaceRail(*this, true, railHost_);
        hostLayout->addWidget(rail_);
        // placeStage() casts this effect back without a test, so the holder must keep it and take
        // no other.
        railHost_->setGraphicsEffect(new QGraphicsOpacityEffect(railHost_));
        railHost_->hide();
        railAnimation_ = new QVariantAnimation(this);
        railAnimation_->setDuration(railAnimationMs);
        railAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(railAnimation_, &QVariantAnimation::valueChanged, this, [this] { placeStage(); });
        // The holder has to stay visible until the fade-out is over. The same signal ends a
        // fade-in, and the state test keeps the rail on screen then.
        connect(railAnimation_, &QVariantAnimation::finished, this, [this] {
            if (!railShownState_)
                railHost_->hide();
        });
    }
    preview_ = new DragPreview(this);

    connect(&services_.stage, &ModuleStageStore::selectionsChanged, this,
            &ModulesDashboardView::scheduleRefresh);
    connect(&services_.stage, &ModuleStageStore::orderChanged, this, &ModulesDashboardView::scheduleRefresh);
    connect(&services_.stage, &ModuleStageStore::hiddenChanged, this, &ModulesDashboardView::scheduleRefresh);
    connect(&services_.stage, &ModuleStageStore::pinnedWorkflowsChanged, this,
            &ModulesDashboardView::scheduleRefresh);
    connect(&services_.modules, &ModuleStore::modulesChanged, this, &ModulesDashboardView::scheduleRefresh);
    connect(&services_.neighbours, &WorkspaceNeighbours::changed, this,
            &ModulesDashboardView::scheduleRefresh);
    // The settings store speaks before it writes; the side is read once it has.
    connect(&services_.settings, &SettingsStore::objectWillChange, this,
            &ModulesDashboardView::scheduleRefresh);
    // Runs last because it uses the rail, the preview and, on the stage, the strip and status
    // label without testing them. The view is not visible yet, so this pass does not reconcile the
    // selection.
    refresh();
}

ModulesDashboardView::~ModulesDashboardView() = default;

QString ModulesDashboardView::statusLine() const {
    return WorkspaceChoices::statusLine(active_, sources_, services_.modules.modules());
}

QString ModulesDashboardView::displayName() const {
    // Falls through to the fixed text when no connected screen has this ID, for instance after the
    // display was unplugged.
    for (QScreen* screen : QGuiApplication::screens())
        if (ShelfController::appearanceID(screen) == displayID_)
            return DisplayIdentity::displayName(screen);
    return QStringLiteral("Saved display");
}

bool ModulesDashboardView::railOnRight() const {
    return WorkspaceStageLayout::railOnRightSide(services_.settings.modulePickerSide());
}

QColor ModulesDashboardView::accent() const {
    return style::accent(services_.settings);
}

// Tries the plugin's drawn icon, then its PNG, then the symbol. A PNG that yields no image falls
// through to the symbol, so the box is not left blank for want of a picture.
void ModulesDashboardView::paintChoiceIcon(QPainter& painter, const Choice& item, const QRectF& box) {
    // A plugin's manifest icon is its tile, at the box's size (32 in the rail and the
    // drag preview, 36 in the widget tiles).
    if (item.nativeID && item.icon) {
        const double size = std::min(box.width(), box.height());
        zand::PluginIconView::paint(painter, *item.icon,
                                    QPointF(box.center().x() - size / 2, box.center().y() - size / 2), size);
        return;
    }
    if (item.nativeID && item.iconPNG) {
        if (const auto picture = PluginArtwork::image(zand::Bytes{item.iconPNG->toStdString()})) {
            // Fits the picture without distorting it: 64 by 32 in a 32 point box becomes 32 by 16,
            // centred with 8 points free above and below.
            const QSizeF fitted = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatio);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(box.center().x() - fitted.width() / 2,
                                     box.center().y() - fitted.height() / 2, fitted.width(), fitted.height()),
                              *picture);
            painter.restore();
            return;
        }
    }
    // The symbol is drawn smaller than a picture would be: a 32 point box gives a side of about
    // 20.
    const double side = std::min(box.width(), box.height()) * 0.63;
    PanelSymbols::paint(painter, item.symbol,
                        QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                        style::secondary());
}

// However many signals arrive before the event loop runs the queued call, one refresh answers them
// all. The queueing also means that refresh() does not run inside the store call that sent the
// signal.
void ModulesDashboardView::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &ModulesDashboardView::refresh, Qt::QueuedConnection);
}

void ModulesDashboardView::refresh() {
    // Cleared before the work, so a change signalled while this runs queues another refresh and is
    // not lost.
    refreshPending_ = false;
    sources_ = services_.neighbours.read();
    auto& stage = services_.stage;
    // The order matters: the shown and hidden lists are picked from all_, and the active choice
    // from shown_.
    all_ = WorkspaceChoices::all(sources_, services_.modules.visible(displayID_.toStdString()), displayID_);
    shown_ = WorkspaceChoices::shown(all_, stage, displayID_);
    hidden_ = WorkspaceChoices::hidden(all_, stage, displayID_);
    active_ = WorkspaceChoices::active(shown_, stage, displayID_);
    if (!editingInWindow_ && isVisible()) {
        const QStringList ids = WorkspaceChoices::ids(shown_);
        // Reconciles once per showing and again only when the shown ids change. If reconciling
        // itself signals a change, the refresh that follows finds the same ids and does not repeat
        // it. The separate flag is needed because a first list that is empty would equal the empty
        // reconciledIDs_. Both fields are set before the call for the same reason.
        if (!reconciledOnce_ || ids != reconciledIDs_) {
            reconciledOnce_ = true;
            reconciledIDs_ = ids;
            stage.reconcile(displayID_, ids);
        }
    }
    if (!editingInWindow_) {
        const QString line = statusLine();
        status_->setText(line);
        status_->setAccessibleName(QStringLiteral("Module status: ") + line);
        rebuildStage();
        placeStage();
    }
    rail_->refresh();
    if (editor_) {
        editor_->refresh();
        if (isVisible())
            window()->setWindowTitle(QStringLiteral("Customize Workspace — ") + displayName());
    }
    updatePreview();
    Q_EMIT refreshed();
}

void ModulesDashboardView::placeStage() {
    if (editingInWindow_)
        return;
    const auto layout = WorkspaceStageLayout::compute(QSizeF(size()), services_.settings.modulePickerSide());
    // Rounded outwards, so that the strip covers the whole of its fractional area.
    strip_->setGeometry(layout.strip.toAlignedRect());
    strip_->setRightSide(layout.railOnRight);
    stage_->setGeometry(layout.stageFrame.toRect());
    if (stageContent_)
        stageContent_->setGeometry(stage_->rect());
    status_->setGeometry(layout.status.toRect());

    // The rail panel slides in from its own edge while it fades in.
    const double progress = railAnimation_->state() == QAbstractAnimation::Running
                                ? railAnimation_->currentValue().toDouble()
                                : (railShownState_ ? 1.0 : 0.0);
    // The distance still to go, towards the rail's own edge: at progress 0.25 a right-hand rail
    // stands three quarters of its width further right, a left-hand one as far to the left, and at
    // 1 both are in place.
    const double travel = (1 - progress) * geometry::railWidth * (layout.railOnRight ? 1 : -1);
    const QRectF rail = layout.rail.translated(travel, 0);
    // Grows the holder by the same margins its layout has, left, right and below, so the panel
    // inside lands exactly on the computed rail.
    railHost_->setGeometry(rail.adjusted(-kShadowMargin, 0, kShadowMargin, kShadowMargin).toRect());
    static_cast<QGraphicsOpacityEffect*>(railHost_->graphicsEffect())->setOpacity(progress);
    static_cast<RailHost*>(railHost_)->setShadowOffset(layout.railOnRight ? -5 : 5);
    // The order of the two calls puts the rail above the stage and the drag preview above the
    // rail.
    railHost_->raise();
    preview_->raise();
}

// Replaces the stage's content only when its key changes, so a refresh for some other reason keeps
// the present widget with its scroll position and inner state. A module that has gone from the
// store gets an "empty:" key under the same id, which swaps its card for the empty state, and
// swaps it back if the module returns.
void ModulesDashboardView::rebuildStage() {
    QString key = QStringLiteral("empty");
    if (active_) {
        key = active_->id;
        if (active_->localID && services_.modules.module(active_->localID->toStdString()) == nullptr)
            key = QStringLiteral("empty:") + active_->id;
    }
    if (stageContent_ && key == stageKey_)
        return;
    stageKey_ = key;
    if (stageContent_) {
        // Hidden at once so that old and new content are not seen together; the deletion waits for
        // the event loop, since the old widget may still be handling an event.
        stageContent_->hide();
        stageContent_->deleteLater();
    }
    stageContent_ = makeStageContent();
    stageContent_->setParent(stage_);
    stageContent_->setGeometry(stage_->rect());
    // A widget given a new parent is hidden by Qt and has to be shown explicitly.
    stageContent_->show();
}

// Takes the first kind that the active choice matches. Each path returns a widget, which
// rebuildStage() relies on when it sets the parent without a test.
QWidget* ModulesDashboardView::makeStageContent() {
    auto card = [this](int inset, QWidget* content) {
        auto* surface = new PanelCard(kCardRadius, inset, stage_);
        surface->setContent(content);
        return surface;
    };
    if (!active_)
        return makeEmptyState();
    if (active_->workflow) {
        const auto& make = services_.neighbours.workflowCard;
        return card(14, make ? make(*active_->workflow, nullptr) : nullptr);
    }
    if (active_->builtin) {
        const QString& which = *active_->builtin;
        auto& widgets = services_.widgets;
        QWidget* view = nullptr;
        if (which == QStringLiteral("media")) {
            if (widgets.mediaPlayerCard)
                view = widgets.mediaPlayerCard(142, nullptr);
        } else if (which == QStringLiteral("calendar")) {
            if (widgets.calendar)
                view = widgets.calendar(nullptr);
        } else if (which == QStringLiteral("automations")) {
            if (widgets.automations)
                view = widgets.automations(nullptr);
        } else {
            // Any built-in name other than the three above shows the home view.
            view = new ZandHomeView(services_.settings, widgets);
        }
        return card(12, view);
    }
    if (active_->nativeID) {
        const auto& make = services_.neighbours.pluginStage;
        // A plugin's view is placed without a card round it. A plain widget stands in when there
        // is no factory or it returns null.
        QWidget* view = make ? make(displayID_, *active_->nativeID, QSizeF(stage_->size()), stage_) : nullptr;
        return view != nullptr ? view : new QWidget(stage_);
    }
    // The same lookup as in rebuildStage(); the two must agree, or the empty state would be kept
    // under the module's key and stay after the module came back.
    if (active_->localID && services_.modules.module(active_->localID->toStdString()) != nullptr) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("moduleScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAttribute(Qt::WA_NoSystemBackground);
        scroll->viewport()->setAutoFillBackground(false);
        auto* cardView = new ModuleCardView(services_.modules, *active_->localID, true);
        // QScrollArea::setWidget() turns the widget's background filling on, so the call that
        // turns it off must come after this one.
        scroll->setWidget(cardView);
        // The card's own surface shows through the list.
        cardView->setAutoFillBackground(false);
        return card(16, scroll);
    }
    return makeEmptyState();
}

QWidget* ModulesDashboardView::makeEmptyState() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    column->addWidget(new WorkspaceSymbolLabel(QStringLiteral("puzzlepiece.extension"), 40, content), 0,
                      Qt::AlignHCenter);
    column->addWidget(
        plainLabel(QStringLiteral("Your modules"), style::title2(QFont::Bold), style::primary(), content));
    column->addWidget(plainLabel(QStringLiteral("Install or enable a module for this screen."),
                                 style::callout(), style::secondary(), content));
    auto* add = new WorkspaceButton(QStringLiteral("Add widgets"), content);
    add->setObjectName(QStringLiteral("addWidgets"));
    add->setFont(style::callout(QFont::Medium));
    add->setHighlight(style::white(0.14), 6);
    add->setPadding(QMarginsF(12, 5, 12, 5));
    connect(add, &QAbstractButton::clicked, this, &ModulesDashboardView::openCustomizer);
    column->addSpacing(4);
    column->addWidget(add, 0, Qt::AlignHCenter);
    auto* surface = new PanelCard(kCardRadius, 16, stage_);
    surface->setContent(content);
    return surface;
}

void ModulesDashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeStage();
}

void ModulesDashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes each showing reconcile afresh, even when the ids are those of the last time. The
    // refresh is called directly and not queued, so the view is up to date before it is first
    // painted.
    reconciledOnce_ = false;
    refresh();
}

void ModulesDashboardView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    resetTransientState();
}

// Drops what should not outlive a showing: hover, latch, fade and a drag in progress. The stored
// selection is not touched.
void ModulesDashboardView::resetTransientState() {
    railHideTask_.stop();
    railHovered_ = false;
    railLatched_ = false;
    draggedID_.reset();
    dropTarget_.reset();
    if (!editingInWindow_) {
        // Stopping does not emit finished(), so the holder is hidden by hand below. The state is
        // cleared before placeStage(), which then puts the rail at progress 0.
        railAnimation_->stop();
        railShownState_ = false;
        railHost_->hide();
        placeStage();
    }
    updatePreview();
}

// --- the rail --------------------------------------------------------------------

void ModulesDashboardView::showRail() {
    if (editingInWindow_)
        return;
    const bool shown = railHovered_ || railLatched_;
    if (shown == railShownState_)
        return;
    railShownState_ = shown;
    railAnimation_->stop();
    // An unset reduceMotion counts as motion allowed. Without animation, or while the view is not
    // visible, placeStage() below moves the rail straight to its end state.
    const bool animate = !(services_.reduceMotion && services_.reduceMotion()) && isVisible();
    if (shown)
        railHost_->show();
    if (animate) {
        railAnimation_->setStartValue(shown ? 0.0 : 1.0);
        railAnimation_->setEndValue(shown ? 1.0 : 0.0);
        railAnimation_->start();
    } else if (!shown) {
        railHost_->hide();
    }
    placeStage();
}

// Entering acts at once, leaving only starts the delay. Coming back before it runs out stops the
// timer, so a brief slip off the rail does not close it.
void ModulesDashboardView::hoverRail(bool inside) {
    railHideTask_.stop();
    if (inside) {
        railHovered_ = true;
        showRail();
    } else {
        railHideTask_.start();
    }
}

void ModulesDashboardView::toggleRailLatch() {
    // Releasing the latch does not close the rail while the pointer is still over it.
    railLatched_ = !railLatched_;
    showRail();
}

void ModulesDashboardView::hideRail() {
    railLatched_ = false;
    railHovered_ = false;
    showRail();
}

void ModulesDashboardView::rowClicked(const Choice& item) {
    if (editingInWindow_)
        return;
    // The new selection is not applied here; it comes back through the store's signal and the
    // queued refresh. The rail loses its latch but stays for as long as it is hovered.
    services_.stage.select(item.id, displayID_);
    railLatched_ = false;
    showRail();
}

void ModulesDashboardView::openCustomizer() {
    railHideTask_.stop();
    railLatched_ = false;
    railHovered_ = false;
    showRail();
    if (openWindow)
        openWindow(QStringLiteral("workspace-editor"), displayID_);
}

void ModulesDashboardView::openSettings() {
    // Stored before the notification goes out, so a receiver that reads the flag finds it set.
    services_.settings.defaults().setBoolean(WorkspaceNotifications::openModulesKey, true);
    WorkspaceNotifications::shared().postShowModuleSettings();
    if (openWindow)
        openWindow(QStringLiteral("workbench"), std::nullopt);
}

// --- dragging ------------------------------------------------------------------------

WorkspaceDropFrames::Frames ModulesDashboardView::dropFrames() const {
    return WorkspaceDropFrames::collect(this);
}

// The location is in this view's coordinates, as the preview, a direct child, is moved by it. The
// drop frames are collected again on each move, so the target fits the present layout.
void ModulesDashboardView::dragChanged(const QString& item, QPointF location) {
    if (!editingInWindow_)
        return;
    draggedID_ = item;
    dragLocation_ = location;
    dropTarget_ = WorkspaceDropFrames::target(location, dropFrames());
    updatePreview();
    editor_->updateHighlights();
}

void ModulesDashboardView::dragEnded(const QString& item, QPointF location) {
    if (editingInWindow_) {
        // The target is worked out from the release point and not taken from dropTarget_, which
        // belongs to the last move. The drop gets the ids of all choices, hidden ones included.
        const auto target = WorkspaceDropFrames::target(location, dropFrames());
        WorkspaceDropFrames::drop(services_.stage, item, target, displayID_, WorkspaceChoices::ids(all_));
    }
    // Cleared in both modes, so a finished drag leaves no preview behind.
    draggedID_.reset();
    dropTarget_.reset();
    updatePreview();
    if (editor_)
        editor_->updateHighlights();
}

void ModulesDashboardView::updatePreview() {
    auto* preview = static_cast<DragPreview*>(preview_);
    // Looked up again on each call, so an item that leaves the list in mid-drag makes the preview
    // disappear at the next refresh.
    const Choice* item = draggedID_ ? WorkspaceChoices::find(all_, *draggedID_) : nullptr;
    if (item == nullptr) {
        preview->hide();
        return;
    }
    preview->show(*item, dragLocation_);
}

} // namespace kyrozand
