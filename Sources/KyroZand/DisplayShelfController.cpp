#include "DisplayShelfController.h"

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/DisplayPanelHost.h"
#include "ShelfPanel.h"
#include "Support/DisplayIdentity.h"
#include "Support/Ewmh.h"
#include "Support/MainScheduler.h"
#include "Support/PopupTracker.h"
#include "Support/ReduceMotion.h"
#include "Support/ScreenCoordinates.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/X11.h"

#include "ZandCore/ModuleStageGeometry.h"
#include "ZandCore/NotchGeometry.h"
#include "ZandCore/ShelfGeometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace kyrozand {
namespace {

// Linux has no menu bar of the system's own; a desktop's top bar is already outside
// the screen's available area, which the geometry takes into account.
constexpr double menuBarHeight = 0;

QRect primaryGeometry(const QScreen* fallback) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry() : fallback->geometry();
}

QRect toQtFrame(const zand::Rect& frame, const QScreen* screen) {
    const QRectF r = ScreenCoordinates::toQt(frame, primaryGeometry(screen));
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

bool isStageTab(const QString& tab) {
    return tab == QLatin1String("Zand") || tab == QLatin1String("Modules") || tab == QLatin1String("Google");
}

} // namespace

QString DisplayShelfController::lastTabKey(const QString& appearanceKey) {
    return QStringLiteral("display.lastTab.") + appearanceKey;
}

DisplayShelfController::DisplayShelfController(QScreen* screen, DisplayIdentity::Keys keys,
                                               MainScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler), screen_(screen), keys_(std::move(keys)) {
    const DeferredPlacement whileMade(*this);
    x11::keepPointerLeavePlaces();
    panel_ = new ShelfPanel(screen);
    tab_ = initialTab();
    // Without a kept tab the installed modules decide, and they arrive after the first
    // paint: the choice is made again then, unless the panel was used meanwhile.
    if (ModuleStore::shared().loading()) {
        connect(&ModuleStore::shared(), &ModuleStore::loaded, this, [this, chosen = tab_] {
            if (tab_ != chosen || expanded_)
                return;
            if (const QString tab = initialTab(); tab != tab_) {
                tab_ = tab;
                Q_EMIT tabChanged(tab);
            }
        });
    }

    const QString title = QStringLiteral("KyroZand \u2014 ") + keys_.name;
    panel_->setWindowTitle(title);
    panel_->setAccessibleName(title);

    hosting_ = new ShelfHostingView(panel_);
    panel_->setContentView(hosting_);
    hosting_->setRootView(makeZandPanelView(*this, scheduler_));
    QPointer<DisplayShelfController> self(this);
    hosting_->onScroll = [self](double delta) {
        if (self)
            self->scrolled(delta);
    };

    // The pointer's entering and leaving, Escape, the scroll band and clicks on text
    // inputs are seen at the window, before any view of the panel gets them.
    panel_->windowHandle()->installEventFilter(this);
    // A view that needs typing (the notes editor) asks the panel for the keyboard.
    connect(panel_, &ShelfPanel::keyboardRequested, this, &DisplayShelfController::takeKeyboard);
    // The window manager's close (Alt+F4, a task bar's or pager's Close) closes what the
    // user sees of the panel, as Escape does: an open panel collapses, and a closed one,
    // which is all there is of it on its display, stays.
    connect(panel_, &ShelfPanel::closeRequested, this, [this] {
        if (expanded_ && !stopped_)
            collapse();
    });
    // Minimised by a task bar or pager, the panel would be gone from its display just
    // as after a close: it comes back at once, closed. On the next turn, not inside the
    // report of the change.
    observers_.append(
        connect(panel_->windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state == Qt::WindowMinimized)
                QMetaObject::invokeMethod(this, &DisplayShelfController::unminimize, Qt::QueuedConnection);
        }));
    // The window manager's own record decides too: a minimise that Qt read together with
    // the restore before it (a task bar's second minimise at once) changes nothing in
    // Qt's window state, and the panel would stay minimised, gone from its display.
    observers_.append(connect(panel_, &ShelfPanel::windowManagerStateChanged, this,
                              &DisplayShelfController::unminimize, Qt::QueuedConnection));
    observers_.append(connect(panel_->windowHandle(), &QWindow::activeChanged, this, [this] {
        if (panel_ == nullptr)
            return;
        if (panel_->windowHandle()->isActive()) {
            activationAsked_ = false;
            return;
        }
        // Qt reports a loss of the keyboard some time after the X server's focus event,
        // and reports some that are none (the focus gone and back within a moment). The
        // X server decides: a panel that has the keyboard there has not lost it. While
        // the window manager has not yet answered the panel's own request for the
        // keyboard, a loss came before the request (a close a moment ago let the
        // keyboard go): it must not undo the open that asked.
        if (!activationAsked_ && !ewmh::hasInputFocus(panel_->windowHandle()))
            resignedKey();
    }));

    PopupTracker& popups = PopupTracker::shared();
    observers_.append(
        connect(&popups, &PopupTracker::menuTrackingBegan, this, [this] { hoverTask_.reset(); }));
    observers_.append(
        connect(&popups, &PopupTracker::menuTrackingEnded, this, [this] { scheduleCollapse(); }));
    observers_.append(connect(&popups, &PopupTracker::popoverShown, this, [this] { hoverTask_.reset(); }));
    observers_.append(connect(&popups, &PopupTracker::popoverClosed, this, [this] { scheduleCollapse(); }));
    // A drag out of the panel takes the pointer away over other windows: the panel
    // waits for the drop, then looks where the pointer is, as after a menu.
    observers_.append(connect(&popups, &PopupTracker::dragBegan, this, [this] {
        if (PopupTracker::shared().dragSourceWindow() == panel_)
            hoverTask_.reset();
    }));
    observers_.append(connect(&popups, &PopupTracker::dragEnded, this, [this] {
        followPointer();
        scheduleCollapse();
    }));

    // Where the panel goes is worked out now; the window is placed and shown on the next
    // turn, once this panel and everything it holds is whole.
    reposition(false);
}

DisplayShelfController::~DisplayShelfController() {
    // Only letting go here: the window goes with its widgets, and nothing is placed,
    // hidden or reshaped while this object is taken apart.
    stopped_ = true;
    release();
    delete panel_;
}

QString DisplayShelfController::initialTab() const {
    // Native plugins are not hosted yet, so the installed modules alone decide.
    const bool hasWorkspaceContent = ModuleStore::shared().hasVisible(keys_.appearanceKey.toStdString());
    const std::optional<QString> stored = UserDefaults::shared().text(lastTabKey(keys_.appearanceKey));
    QString value;
    if (stored)
        value = *stored;
    else if (hasWorkspaceContent)
        value = QStringLiteral("Modules");
    else
        value = SettingsStore::shared().defaultTabRaw();
    if (value == QLatin1String("Google"))
        ModuleStageStore::shared().select(WorkspaceItem::google, keys_.appearanceKey);
    if (value == QLatin1String("Google") || value == QLatin1String("Modules"))
        return QStringLiteral("Zand");
    if (value == QLatin1String("Tools"))
        return QStringLiteral("Automations");
    return value;
}

void DisplayShelfController::setScreen(QScreen* screen, DisplayIdentity::Keys keys) {
    screen_ = screen;
    keys_ = std::move(keys);
    if (panel_ != nullptr && screen != nullptr && panel_->screen() != screen)
        panel_->setScreen(screen);
    Q_EMIT screenChanged();
}

void DisplayShelfController::setPinned(bool pinned) {
    pinned_ = pinned;
    Q_EMIT pinnedChanged(pinned);
    if (pinned)
        hoverTask_.reset();
    else
        scheduleCollapse();
}

void DisplayShelfController::setTab(const QString& tab) {
    tab_ = tab;
    UserDefaults::shared().setText(lastTabKey(keys_.appearanceKey), tab);
    {
        const DeferredPlacement whileViewsChange(*this);
        Q_EMIT tabChanged(tab);
    }
    if (expanded_)
        reposition(true);
}

void DisplayShelfController::setWingWidth(double width) {
    wingWidth_ = width;
    Q_EMIT wingWidthChanged(width);
}

void DisplayShelfController::setExpanded(bool expanded) {
    expanded_ = expanded;
    // The views build their content for the new state now; what they ask of the
    // window waits for the next turn.
    const DeferredPlacement whileViewsChange(*this);
    Q_EMIT expandedChanged(expanded);
}

bool DisplayShelfController::isKey() const {
    return panel_ != nullptr && panel_->windowHandle() != nullptr && panel_->windowHandle()->isActive();
}

zand::ShelfLayout DisplayShelfController::closedLayout() const {
    const zand::ScreenFacts facts = ScreenCoordinates::screenFacts(*screen_);
    zand::ShelfGeometry::LayoutRequest request;
    request.screen = facts.frame;
    request.safeTop = facts.safeAreaTop;
    request.notchWidth = zand::NotchGeometry::forScreen(facts).notchWidth;
    request.expanded = false;
    request.openWidth = 620;
    request.openHeight = 264;
    request.wingWidth = std::max(wingWidth_, 40.0);
    request.menuBarHeight = 0;
    return zand::ShelfGeometry::layout(request);
}

void DisplayShelfController::reposition(bool animated) {
    if (panel_ == nullptr || screen_ == nullptr || stopped_)
        return;
    const ZandAppearance appearance = SettingsStore::shared().appearance(keys_.appearanceKey);
    const zand::ScreenFacts facts = ScreenCoordinates::screenFacts(*screen_);
    const double topInset = zand::ShelfGeometry::expandedTopInset(facts.frame, facts.visibleFrame,
                                                                  facts.safeAreaTop, menuBarHeight);
    const zand::Size stage = zand::ModuleStageGeometry::size(facts.frame.size(), topInset, appearance.width);
    const bool onStage = isStageTab(tab_);

    zand::ShelfGeometry::LayoutRequest request;
    request.screen = facts.frame;
    request.safeTop = facts.safeAreaTop;
    request.notchWidth = zand::NotchGeometry::forScreen(facts).notchWidth;
    request.expanded = expanded_;
    request.openWidth = onStage ? stage.width : appearance.width;
    request.openHeight = onStage ? stage.height : appearance.height;
    request.wingWidth = std::max(wingWidth_, 40.0);
    request.visibleFrame = facts.visibleFrame;
    request.menuBarHeight = menuBarHeight;
    const zand::ShelfLayout layout = zand::ShelfGeometry::layout(request);

    if (contentTopInset_ != layout.contentTopInset) {
        contentTopInset_ = layout.contentTopInset;
        Q_EMIT contentTopInsetChanged(contentTopInset_);
    }
    targetFrame_ = toQtFrame(layout.frame, screen_);
    if (deferPlacement_ > 0) {
        requestPlacement(animated);
        return;
    }
    // Placed now: a pass still waiting would only repeat this one.
    placementPending_ = false;
    place(animated);
}

void DisplayShelfController::requestPlacement(bool animated) {
    placementAnimated_ = placementPending_ ? (placementAnimated_ && animated) : animated;
    if (placementPending_)
        return;
    placementPending_ = true;
    // A posted call, not a timer: it comes before the repaint of whatever the change
    // rebuilt (repaints are posted at a lower priority), so no picture of the new
    // content is drawn in the old frame.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!std::exchange(placementPending_, false))
                return;
            const bool animated = std::exchange(placementAnimated_, true);
            place(animated);
        },
        Qt::QueuedConnection);
}

void DisplayShelfController::place(bool animated) {
    if (panel_ == nullptr || stopped_)
        return;
    panel_->setStaysOnTop(!expanded_);

    if (animation_ != nullptr) {
        animation_->stop();
        delete animation_;
        animation_ = nullptr;
    }
    const QRect from = panel_->shownFrame();
    if (animated && panel_->isVisible() && !reduceMotion() && from != targetFrame_) {
        // The window takes the room of the whole animation at once; the panel's frame
        // moves within it.
        const QRect bounds = from.united(targetFrame_);
        panel_->setFrames(from, bounds);
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(static_cast<int>(frameAnimation.count()));
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        animation_->setStartValue(from);
        animation_->setEndValue(targetFrame_);
        connect(animation_, &QVariantAnimation::valueChanged, this,
                [this, bounds](const QVariant& frame) { panel_->setFrames(frame.toRect(), bounds); });
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            panel_->setFrame(targetFrame_);
            followPointer();
        });
        // Nothing is drawn until the window manager has given the window that room: a
        // late one (a busy machine) would otherwise see the animation's time run out
        // unseen, and the panel stand still and then jump to its end. The animation
        // starts when the room is there, or when the panel stops waiting for it.
        if (panel_->isSettling())
            connect(
                panel_, &ShelfPanel::windowSettled, animation_,
                [animation = animation_] { animation->start(); }, Qt::SingleShotConnection);
        else
            animation_->start();
    } else {
        panel_->setFrame(targetFrame_);
        QPointer<DisplayShelfController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->followPointer();
        });
    }
    if (!panel_->isVisible())
        panel_->show();
    if (std::exchange(raiseOnPlacement_, false))
        panel_->raise();
    if (std::exchange(keyboardOnPlacement_, false))
        takeKeyboard();
}

void DisplayShelfController::expand(bool focus) {
    if (panel_ == nullptr)
        return;
    hoverTask_.reset();
    hoverWaitsForLeave_ = false;
    // Haptic feedback has no counterpart on Linux desktops, so opening is silent.
    setExpanded(true);
    raiseOnPlacement_ = true;
    // The keyboard is asked for once the window is placed, shown and raised: a window
    // not shown yet cannot take it, and a window manager judges the request by the
    // window's state at the moment it arrives.
    if (focus)
        keyboardOnPlacement_ = true;
    reposition(true);
}

void DisplayShelfController::takeKeyboard() {
    if (panel_ == nullptr || stopped_)
        return;
    if (!isKey())
        focusOwnerBefore_ = ewmh::activeWindow(panel_->windowHandle());
    keyboardWanted_ = true;
    // Asked of the X server, not of Qt, whose word lags behind: a panel that has the
    // keyboard already gets no focus event for the request below.
    activationAsked_ = !ewmh::hasInputFocus(panel_->windowHandle());
    panel_->setAcceptsFocus(true);
    panel_->activateWindow();
    // Qt asks as an application, which a window manager may refuse when another window
    // of ours was just used (focus-stealing prevention); the panel would then close
    // itself as soon as the pointer was found away. The user asked for the panel, so
    // the request goes as a pager's, which window managers obey, as the hand-back does.
    if (QWindow* window = panel_->windowHandle())
        ewmh::activate(window, static_cast<uint32_t>(window->winId()));
}

void DisplayShelfController::collapse() {
    if (panel_ == nullptr)
        return;
    hoverTask_.reset();
    setExpanded(false);
    setPinned(false);
    keyboardWanted_ = false;
    activationAsked_ = false;
    if (isKey() || panel_->acceptsFocus()) {
        // A closed panel never holds the keyboard: it goes back to where it was before
        // the panel took it, else to no window at all.
        panel_->setAcceptsFocus(false);
        // The remembered window may be gone, or be no window a window manager would
        // activate, so the panel lets go first and then asks for that window.
        const uint32_t previous = focusOwnerBefore_;
        focusOwnerBefore_ = 0;
        if (isKey())
            ewmh::focusNone(panel_->windowHandle());
        if (previous != 0 && previous != static_cast<uint32_t>(panel_->winId()))
            ewmh::activate(panel_->windowHandle(), previous);
    }
    keyboardOnPlacement_ = false;
    reposition(true);
    // The user closed the panel: a pointer resting on it must not open it again.
    hoverWaitsForLeave_ = pointerOverPanel();
}

bool DisplayShelfController::pointerOverPanel() const {
    if (panel_ == nullptr)
        return false;
    const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel_);
    if (!pointer)
        return pointerInside_;
    return overPanel(pointer);
}

bool DisplayShelfController::overPanel(const std::optional<QPoint>& place) const {
    if (!place)
        return pointerOverPanel();
    return panel_ != nullptr && (panel_->shownFrame().contains(*place) || targetFrame_.contains(*place));
}

void DisplayShelfController::hoverChanged(bool inside, std::optional<QPoint> leftAt) {
    pointerInside_ = inside;
    hoverTask_.reset();
    if (!inside) {
        // Judged by where the pointer was when it left, as the X server reported it,
        // else by where it is now: a window shrinking or reshaped under a resting
        // pointer may report a leave that never happened. Not by where it is now when
        // the report is known: on a busy machine the leave is told late, and a pointer
        // that left and came back in the meantime kept the panel from opening on its
        // return.
        if (hoverWaitsForLeave_ && !overPanel(leftAt))
            hoverWaitsForLeave_ = false;
        scheduleCollapse();
        return;
    }
    const SettingsStore& settings = SettingsStore::shared();
    if (!settings.openOnHover() || expanded_ || hoverWaitsForLeave_)
        return;
    const double delay = std::max(settings.hoverDelay(), 0.05);
    QPointer<DisplayShelfController> self(this);
    hoverTask_ = scheduler_.after(std::chrono::milliseconds(qRound64(delay * 1000)), [self] {
        if (!self || !self->pointerInside_)
            return;
        // Crossing events reach a busy program late, and a frame that changed under a
        // pointer that did not move may send none: the pointer's place decides.
        const std::optional<QPoint> pointer = x11::pointerOnScreenOf(self->panel_);
        if (pointer && !self->panel_->shownFrame().contains(*pointer)) {
            self->pointerInside_ = false;
            return;
        }
        // A control dragged in the closed panel (the HUD's level bar) keeps it closed
        // while the pointer rests on it; moving off it opens the panel as usual.
        if (self->pointerOnDragControl()) {
            self->hoverChanged(true);
            return;
        }
        if (ModuleStageStore::shared().selections().contains(self->keys_.appearanceKey))
            self->setTab(QStringLiteral("Zand"));
        self->expand(false);
    });
}

bool DisplayShelfController::pointerOnDragControl() const {
    if (panel_ == nullptr)
        return false;
    const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel_);
    if (!pointer)
        return false;
    for (const QWidget* w = panel_->childAt(panel_->mapFromGlobal(*pointer)); w != nullptr;
         w = w->parentWidget())
        if (w->property("kyrozandDragControl").toBool())
            return true;
    return false;
}

void DisplayShelfController::scrolled(double deltaY) {
    if (deltaY < -scrollThreshold)
        expand(false);
    else if (deltaY > scrollThreshold)
        collapse();
}

bool DisplayShelfController::hasSheet() const {
    if (panel_ == nullptr || panel_->windowHandle() == nullptr)
        return false;
    // Asked from the popup tracker's signals and the collapse check, which may come
    // while a dialog of the panel is being taken apart: only the program's top-level
    // windows are looked at, never the panel's widgets.
    const QWindow* own = panel_->windowHandle();
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [own](const QWindow* window) {
        if (window == own || !window->isVisible() || window->modality() == Qt::NonModal)
            return false;
        for (const QWindow* parent = window->transientParent(); parent != nullptr;
             parent = parent->transientParent()) {
            if (parent == own)
                return true;
        }
        return false;
    });
}

bool DisplayShelfController::somethingHoldsItOpen() const {
    const PopupTracker& popups = PopupTracker::shared();
    // Focus counts only when the user gave it (opening with focus, a click in a text
    // input); a panel the window manager merely left active does not stay open.
    return pinned_ || (keyboardWanted_ && isKey()) || popups.isTrackingMenu() || popups.openPopovers() > 0 ||
           hasSheet() || (panel_ != nullptr && popups.dragSourceWindow() == panel_);
}

void DisplayShelfController::scheduleCollapse() {
    if (!expanded_ || pointerInside_ || somethingHoldsItOpen())
        return;
    QPointer<DisplayShelfController> self(this);
    hoverTask_ = scheduler_.after(collapseCheckInterval, [self] {
        if (self)
            self->runCollapseCheck();
    });
}

void DisplayShelfController::runCollapseCheck() {
    if (!expanded_ || somethingHoldsItOpen()) {
        hoverTask_.reset();
        return;
    }
    if (!pointerStillOverZand()) {
        collapse();
        return;
    }
    QPointer<DisplayShelfController> self(this);
    hoverTask_ = scheduler_.after(collapseCheckInterval, [self] {
        if (self)
            self->runCollapseCheck();
    });
}

bool DisplayShelfController::pointerStillOverZand() const {
    if (pointerInside_)
        return true;
    const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel_);
    if (!pointer)
        return false;
    const QRect primary = primaryGeometry(screen_);
    return zand::ShelfGeometry::keepsHoverOpen(
        pointerInside_, ScreenCoordinates::fromQt(QPointF(*pointer), primary),
        ScreenCoordinates::fromQt(QRectF(panel_->shownFrame()), primary), closedLayout().frame);
}

void DisplayShelfController::followPointer() {
    if (panel_ == nullptr || stopped_ || !panel_->isVisible())
        return;
    const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel_);
    if (!pointer)
        return;
    // The frame changed under a pointer that may not have moved: no crossing event is
    // certain to come, so the pointer's place decides.
    const bool inside = panel_->shownFrame().contains(*pointer);
    // A panel that shrank away from the pointer has been left, as if the pointer had
    // moved off it.
    if (!inside && hoverWaitsForLeave_ && !targetFrame_.contains(*pointer))
        hoverWaitsForLeave_ = false;
    if (inside != pointerInside_)
        hoverChanged(inside);
}

bool DisplayShelfController::reduceMotion() const {
    return ReduceMotion::shared().isOn();
}

void DisplayShelfController::resignedKey() {
    panel_->setAcceptsFocus(false);
    focusOwnerBefore_ = 0;
    keyboardWanted_ = false;
    scheduleCollapse();
}

bool DisplayShelfController::eventFilter(QObject* watched, QEvent* event) {
    if (panel_ == nullptr || watched != panel_->windowHandle())
        return false;
    // What the window's events change (Escape, the band's wheel) is placed on the next
    // turn, never inside their delivery.
    const DeferredPlacement whileFiltering(*this);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->position().y() >= ShelfHostingView::scrollBandHeight)
            return false;
        if (hosting_->onScroll)
            hosting_->onScroll(ShelfHostingView::scrollDelta(*wheel));
        return true; // the band's scrolls never reach the content
    }
    case QEvent::KeyPress: {
        // While a menu of the panel is open (the gear's, a row's), the key is the menu's:
        // it closes the menu, not the panel. A control that keeps Escape for itself (the
        // note editor's exit command lets go of the keyboard) has it first; the next
        // Escape collapses.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && QApplication::activePopupWidget() == nullptr &&
            !focusKeepsKey(*key)) {
            collapse();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        // A text input needs the keyboard: only then does a click give the panel focus.
        const auto* press = static_cast<QMouseEvent*>(event);
        QWidget* target = panel_->childAt(press->position().toPoint());
        if (target != nullptr && target->testAttribute(Qt::WA_InputMethodEnabled) && !isKey())
            takeKeyboard();
        return false;
    }
    case QEvent::Enter:
        hoverChanged(true);
        return false;
    case QEvent::Leave:
        hoverChanged(false, x11::takePointerLeavePlace(panel_));
        return false;
    default:
        return false;
    }
}

void DisplayShelfController::unminimize() {
    if (panel_ == nullptr || stopped_ || !panel_->isVisible())
        return;
    const bool minimizedForQt = panel_->isMinimized();
    if (!minimizedForQt && !ewmh::iconic(panel_->windowHandle()))
        return;
    if (expanded_)
        collapse();
    // Qt maps the window again only when it knows it minimised; otherwise the panel does.
    if (minimizedForQt)
        panel_->setWindowState(panel_->windowState() & ~Qt::WindowMinimized);
    else
        ewmh::restore(panel_->windowHandle());
}

bool DisplayShelfController::focusKeepsKey(const QKeyEvent& key) const {
    // Asked as Qt asks a control before it lets a shortcut take a key: a control that
    // wants the key accepts the question.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != panel_)
        return false;
    QKeyEvent question(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text());
    question.ignore();
    QCoreApplication::sendEvent(focus, &question);
    return question.isAccepted();
}

void DisplayShelfController::release() {
    for (const QMetaObject::Connection& connection : observers_)
        disconnect(connection);
    observers_.clear();
    hoverTask_.reset();
    if (animation_ != nullptr) {
        animation_->stop();
        delete animation_;
        animation_ = nullptr;
    }
    if (panel_ != nullptr) {
        if (QWindow* window = panel_->windowHandle())
            window->removeEventFilter(this);
        hosting_->onScroll = nullptr;
    }
}

void DisplayShelfController::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    release();
    if (panel_ != nullptr) {
        panel_->hide();
        hosting_->setRootView(nullptr);
    }
}

} // namespace kyrozand
