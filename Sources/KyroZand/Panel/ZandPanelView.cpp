#include "Panel/ZandPanelView.h"

#include "ShelfPanel.h"
#include "Support/Ewmh.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "Panel/AppearancePainter.h"
#include "Panel/ClosedNotchView.h"
#include "Panel/DashboardView.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelHeader.h"
#include "Panel/PanelHost.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Support/ColorText.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace {

constexpr int contentSpacing = 12;
constexpr int sideInset = 18;

// The closed content as one pressable element whose press opens the panel.
class ClosedPanelAccessible final : public QAccessibleWidget {
public:
    explicit ClosedPanelAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<ClosedPanelContent*>(widget())->activate();
    }
};

QAccessibleInterface* closedPanelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(ClosedPanelContent::staticMetaObject.className()) &&
        object->isWidgetType())
        return new ClosedPanelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The accent glow, over the content; clicks pass through it to the panel.
class BorderGlowOverlay final : public QWidget {
public:
    BorderGlowOverlay(ZandPanelView& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const ZandAppearance appearance = panel_.appearance();
        ZandBorderGlow{panel_.cornerRadius(), colorFromHex(appearance.accentHex)}.paint(painter,
                                                                                        QRectF(rect()));
    }

private:
    ZandPanelView& panel_;
};

std::function<void(const QString&)>& applicationOpenWindow() {
    static std::function<void(const QString&)> action;
    return action;
}

std::function<QMenu*()>& applicationGearMenu() {
    static std::function<QMenu*()> provider;
    return provider;
}

bool isAppearanceKey(const QString& key) {
    return key.startsWith(QLatin1String("appearance.")) || key == SettingsStore::kOpenCornerRadius ||
           key == SettingsStore::kShowBorderGlow;
}

} // namespace

ClosedPanelContent::ClosedPanelContent(PanelHost& host, SettingsStore& settings, WingProviders& wings,
                                       MainScheduler& scheduler, QWidget* parent)
    : QWidget(parent), host_(host), view_(new ClosedNotchView(host, settings, wings, scheduler, this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(closedPanelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_NoSystemBackground);
    const auto label = [this] {
        setAccessibleName(QStringLiteral("Open KyroZand on ") + host_.displayName());
    };
    label();
    connect(&host_, &PanelHost::screenChanged, this, label);
}

void ClosedPanelContent::activate() {
    host_.expand(true);
}

void ClosedPanelContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
}

void ClosedPanelContent::mousePressEvent(QMouseEvent* event) {
    // Anywhere in the rectangle, transparent corners included.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        activate();
        return;
    }
    QWidget::mousePressEvent(event);
}

ZandPanelView::ZandPanelView(PanelHost& host, SettingsStore& settings, MainScheduler& scheduler,
                             QWidget* parent)
    : ZandPanelView(host, settings, scheduler, WingProviders::shared(), PanelWidgetProviders::shared(),
                    parent) {}

ZandPanelView::ZandPanelView(PanelHost& host, SettingsStore& settings, MainScheduler& scheduler,
                             WingProviders& wings, PanelWidgetProviders& widgets, QWidget* parent)
    : QWidget(parent), host_(host), settings_(settings), scheduler_(scheduler), wings_(wings),
      widgets_(widgets) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    glow_ = new BorderGlowOverlay(*this, this);

    connect(&host_, &PanelHost::expandedChanged, this, &ZandPanelView::showState);
    connect(&host_, &PanelHost::tabChanged, this, [this] {
        if (dashboard_)
            dashboard_->setTab(host_.tab());
    });
    connect(&host_, &PanelHost::contentTopInsetChanged, this, &ZandPanelView::placeOpenContent);
    connect(&host_, &PanelHost::screenChanged, this, &ZandPanelView::appearanceChanged);
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (isAppearanceKey(key))
            appearanceChanged();
    });
    // The artwork's tint is part of the background, so the colour that reads on it is
    // chosen again with it, not only repainted.
    connect(&widgets_, &PanelWidgetProviders::artworkTintChanged, this, [this] { appearanceChanged(); });

    appearanceChanged();
    showState();
}

void ZandPanelView::setApplicationOpenWindow(std::function<void(const QString& identifier)> action) {
    applicationOpenWindow() = std::move(action);
}

void ZandPanelView::setApplicationGearMenu(std::function<QMenu*()> provider) {
    applicationGearMenu() = std::move(provider);
}

ClosedPanelContent* ZandPanelView::closedContent() const {
    return closed_;
}

PanelHeader* ZandPanelView::header() const {
    return header_;
}

DashboardView* ZandPanelView::dashboard() const {
    return dashboard_;
}

ZandAppearance ZandPanelView::appearance() const {
    return appearance_;
}

double ZandPanelView::cornerRadius() const {
    return host_.isExpanded() ? appearance().cornerRadius : closedRadius;
}

void ZandPanelView::appearanceChanged() {
    appearance_ = settings_.appearance(host_.appearanceKey());
    const ZandAppearance& current = appearance_;
    // The one dark look of the program; the panel's own text and symbols take the
    // colour that reads on its background (white, or black on a light one), and the
    // cards keep theirs. The accent tints what the controls highlight.
    ZandBackground background;
    background.appearance = current;
    background.artworkTint = widgets_.artworkTint ? widgets_.artworkTint() : std::nullopt;
    background.reduceTransparency = reduceTransparencyEnabled();
    QPalette palette = ZandStyle::palette(colorFromHex(current.accentHex));
    PanelForeground::apply(palette, background.foreground(), background.faintestForeground());
    const auto [shownStart, shownEnd] = background.shownEnds();
    PanelForeground::setBackground(*this, shownStart, shownEnd);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Window, QColor(0x1C, 0x1C, 0x1E));
    setPalette(palette);
    glow_->setVisible(current.borderGlow);
    glow_->update();
    update();
}

void ZandPanelView::showState() {
    const bool expanded = host_.isExpanded();
    if (built_ && expanded == shownExpanded_) {
        update();
        return;
    }
    built_ = true;
    shownExpanded_ = expanded;

    // A collapse in a panel window shrinks the frame from the open size: until it comes
    // to rest the panel shows its open content as last drawn, which the shrinking frame
    // cuts, never an empty background of the open size.
    closingPicture_ = QPixmap();
    if (!expanded && open_ && openDrawn_ && isVisible() && window() != this) {
        closingPicture_ = open_->grab();
        closingFrom_ = size();
    }
    // The old content may be the sender of this change (a click on the closed panel).
    if (closed_) {
        closed_->hide();
        closed_->deleteLater();
        closed_ = nullptr;
    }
    if (open_) {
        open_->hide();
        open_->deleteLater();
        open_ = nullptr;
        header_ = nullptr;
        dashboard_ = nullptr;
    }

    if (!expanded) {
        closed_ = new ClosedPanelContent(host_, settings_, wings_, scheduler_, this);
        closed_->setGeometry(rect());
        closed_->setVisible(closingPicture_.isNull());
    } else {
        open_ = new QWidget(this);
        openDrawn_ = false;
        open_->setAttribute(Qt::WA_NoSystemBackground);
        auto* stack = new QVBoxLayout(open_);
        stack->setSpacing(contentSpacing);
        header_ = new PanelHeader(host_, settings_, open_);
        header_->openWindow = [this](const QString& identifier) {
            if (openWindow)
                openWindow(identifier);
            else if (applicationOpenWindow())
                applicationOpenWindow()(identifier);
        };
        header_->gearMenu = [] { return applicationGearMenu() ? applicationGearMenu()() : nullptr; };
        dashboard_ = new DashboardView(host_.tab(), host_.appearanceKey(), widgets_, open_);
        stack->addWidget(header_);
        stack->addWidget(dashboard_, 1);
        placeOpenContent();
        open_->show();
    }
    glow_->raise();
    glow_->setGeometry(rect());
    update();
}

void ZandPanelView::placeOpenContent() {
    if (!open_)
        return;
    const int top = static_cast<int>(std::lround(host_.contentTopInset())) + contentSpacing;
    open_->layout()->setContentsMargins(sideInset, top, sideInset, sideInset);
    open_->setGeometry(rect());
}

void ZandPanelView::endClosingPicture() {
    closingPicture_ = QPixmap();
    if (closed_)
        closed_->show();
    update();
}

void ZandPanelView::endClosingPictureAtRest() {
    // At rest the window lies exactly around the panel again (an animation keeps a
    // larger room); the frame has then left the open size. The window may reach that
    // size after this view does, so both sizes are watched; a panel window's size is
    // the one last asked for, not one the window passes through on the way there.
    const auto* panel = qobject_cast<ShelfPanel*>(window());
    const QSize room = panel != nullptr ? panel->windowFrame().size() : window()->size();
    if (!closingPicture_.isNull() && room == size() && size() != closingFrom_)
        endClosingPicture();
}

void ZandPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    endClosingPictureAtRest();
    if (closed_)
        closed_->setGeometry(rect());
    placeOpenContent();
    glow_->setGeometry(rect());
    // In a panel window the shape follows the picture of the frame, not the layout.
    if (qobject_cast<ShelfPanel*>(window()) == nullptr)
        shapeWindow();
}

void ZandPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Installing again only moves the filter to the front: one per window.
    if (window() != this)
        window()->installEventFilter(this);
    if (auto* panel = qobject_cast<ShelfPanel*>(window())) {
        connect(panel, &ShelfPanel::frameAboutToShow, this, &ZandPanelView::narrowShape,
                Qt::UniqueConnection);
        connect(panel, &ShelfPanel::frameShown, this, &ZandPanelView::shapeWindow, Qt::UniqueConnection);
    }
    // While the panel's frame animates, the view that holds this one moves within the
    // window, and the shape goes with it.
    if (parentWidget() != nullptr && parentWidget() != window())
        parentWidget()->installEventFilter(this);
}

bool ZandPanelView::eventFilter(QObject* watched, QEvent* event) {
    // What the window's events ask for is done on the next turn, never inside their
    // delivery: the window is in the middle of changing.
    // A view that draws through OpenGL (a web view) joining the shown panel makes Qt
    // make the window's native window anew, and the new one has no shape yet.
    if (watched == window() && event->type() == QEvent::WinIdChange)
        requestShape();
    // Only this view's own content changes here (the closed content replaces the
    // picture of the open one, at the window's new size): nothing of the window.
    else if (watched == window() && event->type() == QEvent::Resize)
        endClosingPictureAtRest();
    // A move that comes with a new size is shaped once, by this view's resize that
    // follows it; each shaping asks the X server whether a compositor runs.
    else if (watched == parentWidget() && event->type() == QEvent::Move && parentWidget()->size() == size() &&
             qobject_cast<ShelfPanel*>(window()) == nullptr)
        requestShape();
    return QWidget::eventFilter(watched, event);
}

void ZandPanelView::requestShape() {
    if (shapePending_)
        return;
    shapePending_ = true;
    QTimer::singleShot(0, this, [this] {
        shapePending_ = false;
        shapeWindow();
    });
}

// The window's shape goes with this view: whoever takes the view out of its window
// (the panel's hosting view) clears the shape, not this destructor.
ZandPanelView::~ZandPanelView() = default;

// Without a compositing manager the see-through parts of the window would be drawn
// black, so the window takes the panel's own shape instead, on every size change and
// so on every frame of an animation. With one, those parts are see-through; while the
// window is larger than the panel (an animation keeps the room of all its frames), the
// room outside the panel only takes no clicks.
//
// The shape is the native window's, not a widget mask: a widget mask also clips what Qt
// paints, so no frame would be the whole window, and every frame that is not is copied
// before it is sent (see the panel window). What lies outside the shape is never shown.
void ZandPanelView::shapeWindow() {
    QWidget* panelWindow = window();
    QWindow* handle = panelWindow == this ? nullptr : panelWindow->windowHandle();
    if (handle == nullptr)
        return;
    const QRect area(mapTo(panelWindow, QPoint(0, 0)), size());
    const bool composited = ewmh::compositorRunning(handle);
    // A compositor shows a window's new room as soon as the window grows, before the
    // panel is drawn in it: left to the X server, that room is opaque black, a black
    // panel for a moment. Cleared, it is see-through until drawn. Without a compositor
    // the room is outside the shape until drawn, and the old picture stays best.
    if (composited != clearBackground_ || handle->winId() != backgroundSetOn_) {
        ewmh::setClearBackground(handle, composited);
        clearBackground_ = composited;
        backgroundSetOn_ = handle->winId();
    }
    if (composited) {
        if (!handle->mask().isEmpty())
            handle->setMask(QRegion());
        const bool whole = area == panelWindow->rect();
        if (!whole || inputArea_) {
            ewmh::setInputArea(handle, whole ? std::nullopt : std::optional<QRect>(area));
            inputArea_ = !whole;
        }
        return;
    }
    handle->setMask(outlineInWindow());
}

QRegion ZandPanelView::outlineInWindow() const {
    const QPolygon outline = panelShape(QRectF(rect()), cornerRadius()).toFillPolygon().toPolygon();
    return QRegion(outline.translated(mapTo(window(), QPoint(0, 0))));
}

void ZandPanelView::narrowShape() {
    QWidget* panelWindow = window();
    QWindow* handle = panelWindow == this ? nullptr : panelWindow->windowHandle();
    // No shape: a compositor shows the see-through parts as they are.
    if (handle == nullptr || handle->mask().isEmpty())
        return;
    const QRegion outline = outlineInWindow();
    const QRegion shared = handle->mask().intersected(outline);
    // A frame that shares nothing with the old shape (the window moved under the panel)
    // takes its own shape at once: the old one holds none of the new picture, and an
    // empty region would be no shape at all, the whole window shown.
    const QRegion narrowed = shared.isEmpty() ? outline : shared;
    if (narrowed != handle->mask())
        handle->setMask(narrowed);
}

void ZandPanelView::paintEvent(QPaintEvent*) {
    openDrawn_ = openDrawn_ || open_ != nullptr;
    BackgroundKey key{appearance_,
                      widgets_.artworkTint ? widgets_.artworkTint() : std::nullopt,
                      reduceTransparencyEnabled(),
                      size(),
                      cornerRadius(),
                      devicePixelRatioF()};
    if (key != backgroundKey_) {
        background_ = QImage((QSizeF(size()) * key.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        background_.setDevicePixelRatio(key.ratio);
        background_.fill(Qt::transparent);
        QPainter layer(&background_);
        const QRectF area(rect());
        ZandBackground background;
        background.appearance = key.appearance;
        background.artworkTint = key.tint;
        background.reduceTransparency = key.reduceTransparency;
        background.paint(layer, panelShape(area, key.cornerRadius), area);
        backgroundKey_ = std::move(key);
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), background_);
    if (!closingPicture_.isNull()) {
        // The frame shrinks towards the top centre: the content stays where it was on
        // the screen, cut by the panel's shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(panelShape(QRectF(rect()), cornerRadius()));
        const qreal left = (width() - closingFrom_.width()) / 2.0;
        painter.drawPixmap(QPointF(left, 0), closingPicture_);
    }
}

} // namespace kyrozand
