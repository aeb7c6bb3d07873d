/*
 * Shows the mirror as either a live preview with its controls or a status pane with a notice,
 * chosen from the manager's readiness, access status and device list. Each change signal from the
 * manager runs refresh(), which picks the part, fills it and lays out the children. Show and hide
 * events keep the manager's count of visible views, and that count lets several mirrors share one
 * session: a view coming on screen asks for a start when access is authorized, and the last one
 * leaving stops it. The flag counted_ ensures a view is counted in and out once per showing.
 */
#include "Features/Mirror/MirrorView.h"

#include "Features/Mirror/MirrorCameraPreview.h"
#include "Features/Mirror/MirrorManager.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"
#include "zand/widgets/ControlText.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace kyrozand {
namespace {

constexpr double kCornerRadius = 16;
constexpr double kControlPadding = 8;

// Takes an opacity from 0 to 1 and rounds it to an alpha value, so 0.15 gives 38 (from 38.25).
QColor white(double opacity) {
    return QColor(255, 255, 255, int(std::lround(255 * opacity)));
}

// The notice's capsule button: 12-point semibold white label, 14 by 6 points of
// padding, white at 15 % (28 % while held) with a 20 % border.
class PillButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    QSize sizeHint() const override {
        const QFontMetricsF metrics(panelFont(12, QFont::DemiBold));
        // The padding counts twice in each direction: 2 × 14 = 28 across and 2 × 6 = 12 down. It
        // uses the same font as paintEvent(); a change to one needs the other.
        return QSizeF(metrics.horizontalAdvance(text()) + 28, metrics.height() + 12).toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset keeps the one-unit border, which is centred on the outline, inside
        // the widget instead of clipped at its edge.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = capsule.height() / 2;
        painter.setPen(QPen(white(0.2), 1));
        painter.setBrush(white(isDown() ? 0.28 : 0.15));
        painter.drawRoundedRect(capsule, radius, radius);
        painter.setFont(panelFont(12, QFont::DemiBold));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The flip toggle: a 26-point circle, black at 45 % with a 15 % white border, holding
// the left-and-right arrow.
class FlipButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(white(0.15), 1));
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.45)));
        painter.drawEllipse(circle);
        // The symbol's box is 13 wide and high, so going back 6.5 from the centre puts it in the
        // middle of the circle.
        PanelSymbols::paint(painter, QStringLiteral("arrow.left.and.right"),
                            QRectF(circle.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), Qt::white);
    }
};

// The camera menu's label: the video symbol and a chevron on a black capsule.
class CameraPickerButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // From left to right: padding 8, camera 12, gap 4, chevron 9, padding 8, 41 in all.
    // paintEvent() places the symbols by the same numbers.
    QSize sizeHint() const override { return {8 + 12 + 4 + 9 + 8, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(white(0.15), 1));
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.45)));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        const double middle = height() / 2.0;
        PanelSymbols::paint(painter, QStringLiteral("video.fill"), QRectF(8, middle - 6, 12, 12), Qt::white);
        PanelSymbols::paint(painter, QStringLiteral("chevron.down"), QRectF(8 + 12 + 4, middle - 4.5, 9, 9),
                            Qt::white);
    }
};

} // namespace

MirrorStatusPane::MirrorStatusPane(QWidget* parent) : QWidget(parent) {
    // The painted title and message are read as text: the title its name, the message
    // its description.
    AccessibleControls::setRole(this, QAccessible::StaticText);
    button_ = new PillButton(this);
    button_->hide();
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

// The button appears only when it has both a title and an action. Its text and visibility must be
// set before placeButton(), because the content height depends on both.
void MirrorStatusPane::setContent(const QString& icon, const QString& title, const QString& message,
                                  const QString& buttonTitle, std::function<void()> action) {
    icon_ = icon;
    title_ = title;
    message_ = message;
    setAccessibleName(title);
    setAccessibleDescription(message);
    action_ = std::move(action);
    button_->setText(buttonTitle);
    button_->setVisible(!buttonTitle.isEmpty() && action_);
    placeButton();
    update();
}

// Adds up the stack of icon, gaps, title, wrapped message and, if wanted, button. With a 16-high
// title, a 15-high message and a 28-high button that is 26 + 10 + 16 + 10 + 15 = 77, plus 10 + 2 +
// 28 = 117. The spacing is repeated in paintEvent() and has to stay equal there.
double MirrorStatusPane::contentHeight(double width) const {
    const QFontMetricsF titleMetrics(panelFont(13, QFont::DemiBold));
    const QFontMetricsF messageMetrics(panelFont(12));
    const QRectF message =
        messageMetrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, message_);
    double height = 26 + 10 + titleMetrics.height() + 10 + message.height();
    // Whether it is to be shown, not whether it shows now: the pane is often still hidden
    // while its content is set.
    if (!button_->isHidden())
        height += 10 + 2 + button_->sizeHint().height();
    return height;
}

void MirrorStatusPane::placeButton() {
    // A button shown while the pane is hidden is placed too, not left where it was made.
    if (button_->isHidden())
        return;
    // The text keeps a margin of 20 on each side; a pane narrower than 40 gives zero instead of a
    // negative width.
    const double inner = std::max(0.0, width() - 40.0);
    const double top = (height() - contentHeight(inner)) / 2;
    const QSize hint = button_->sizeHint();
    // The button sits at the bottom of the centred stack. In a pane 200 high with content of 117,
    // the stack starts at 41.5 and the button at 41.5 + 117 - 28 = 130.5.
    const double y = top + contentHeight(inner) - hint.height();
    button_->setGeometry(QRectF((width() - hint.width()) / 2.0, y, hint.width(), hint.height()).toRect());
}

void MirrorStatusPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButton();
}

void MirrorStatusPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(white(0.08), 1));
    painter.setBrush(white(0.05));
    painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);

    // Starts from the same inner width and content height as placeButton(), so the painted text
    // and the real button line up as one centred block.
    const double inner = std::max(0.0, width() - 40.0);
    double y = (height() - contentHeight(inner)) / 2;
    PanelSymbols::paint(painter, icon_, QRectF(width() / 2.0 - 13, y, 26, 26), white(0.45));
    y += 26 + 10;
    const QFont titleFont = panelFont(13, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    const QFontMetricsF titleMetrics(titleFont);
    // The title stays on one line and is cut with an ellipsis, which is why contentHeight() counts
    // a single line for it, while the message may wrap.
    painter.drawText(QRectF(20, y, inner, titleMetrics.height()), Qt::AlignCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, inner));
    y += titleMetrics.height() + 10;
    const QFont messageFont = panelFont(12);
    painter.setFont(messageFont);
    painter.setPen(white(0.55));
    painter.drawText(QRectF(20, y, inner, height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     message_);
}

MirrorView::MirrorView(MirrorManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    status_ = new MirrorStatusPane(this);
    preview_ = new MirrorCameraPreview(manager_.frames(), this);
    flip_ = new FlipButton(this);
    picker_ = new CameraPickerButton(this);
    picker_->setToolTip(QStringLiteral("Choose camera"));
    picker_->setAccessibleName(picker_->toolTip());
    connect(flip_, &QAbstractButton::clicked, this, [this] { manager_.setMirrored(!manager_.isMirrored()); });
    connect(picker_, &QAbstractButton::clicked, this, &MirrorView::showCameraMenu);
    connect(&manager_, &MirrorManager::changed, this, &MirrorView::refresh);
    refresh();
}

MirrorView::~MirrorView() {
    // A view deleted while shown (its parent went without hiding it first) still lets the
    // camera go, but on the manager's next turn: nothing the manager does may reach the
    // views around this one while they are taken apart.
    if (!counted_)
        return;
    counted_ = false;
    // The lambda captures the manager's address and not this view, which is gone by the time it
    // runs. With the manager as context object, Qt drops the call if the manager is destroyed
    // first.
    QMetaObject::invokeMethod(
        &manager_, [manager = &manager_] { countOut(*manager); }, Qt::QueuedConnection);
}

MirrorView::Part MirrorView::shownPart() const {
    // Until the camera stack is ready the mirror is a preview whose session has not
    // started: the black area with its spinner.
    if (!manager_.isReady())
        return Part::preview;
    switch (manager_.authStatus()) {
    case MirrorAuthStatus::denied:
    case MirrorAuthStatus::restricted:
        return Part::denied;
    case MirrorAuthStatus::notDetermined:
        return Part::permissionPrompt;
    case MirrorAuthStatus::authorized:
        break;
    }
    // The empty list counts as a missing camera only here, after readiness and authorization are
    // settled; before that the list is empty for other reasons.
    return manager_.devices().empty() ? Part::noCamera : Part::preview;
}

void MirrorView::refresh() {
    const Part part = shownPart();
    switch (part) {
    case Part::denied:
        // No desktop page grants access to a camera device, so there is no button.
        status_->setContent(QStringLiteral("video.slash"), QStringLiteral("Camera access is off"),
                            QStringLiteral("Allow camera access for KyroZand to use the mirror."), QString(),
                            {});
        break;
    case Part::permissionPrompt:
        status_->setContent(QStringLiteral("camera"), QStringLiteral("Camera access needed"),
                            QStringLiteral("KyroZand uses the camera only to show this mirror."),
                            QStringLiteral("Enable Camera"), [this] { manager_.requestAccess(); });
        break;
    case Part::noCamera:
        status_->setContent(QStringLiteral("video"), QStringLiteral("No camera found"),
                            QStringLiteral("Connect a webcam."), QString(), {});
        break;
    case Part::preview:
        break;
    }
    // Exactly one of the status pane and the preview is visible. The pane's text is left as it was
    // while the preview shows.
    const bool showsPreview = part == Part::preview;
    status_->setVisible(!showsPreview);
    preview_->setVisible(showsPreview);
    flip_->setVisible(showsPreview);
    // A choice makes sense from two cameras on; with one, the picker stays hidden.
    picker_->setVisible(showsPreview && manager_.devices().size() >= 2);
    preview_->setMirrored(manager_.isMirrored());
    preview_->setSessionRunning(manager_.isSessionRunning());
    flip_->setToolTip(manager_.isMirrored() ? QStringLiteral("Show unmirrored")
                                            : QStringLiteral("Show mirrored"));
    // Read out as what a press does, as its tooltip says.
    flip_->setAccessibleName(flip_->toolTip());
    layoutParts();
}

void MirrorView::layoutParts() {
    status_->setGeometry(rect());
    preview_->setGeometry(rect());
    const QSize flipSize = flip_->sizeHint();
    // Both controls keep 8 from the edges. In a view of 300 by 200 the flip button lands at 266,
    // 166 (300 - 8 - 26 and 200 - 8 - 26) and the 41-wide picker at 251, 8.
    flip_->setGeometry(width() - kControlPadding - flipSize.width(),
                       height() - kControlPadding - flipSize.height(), flipSize.width(), flipSize.height());
    const QSize pickerSize = picker_->sizeHint();
    picker_->setGeometry(width() - kControlPadding - pickerSize.width(), kControlPadding, pickerSize.width(),
                         pickerSize.height());
    // The preview covers the whole view, so the buttons must lie above it to be seen and clicked.
    flip_->raise();
    picker_->raise();
}

void MirrorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void MirrorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (counted_)
        return;
    // The view is counted before anything else, so one shown before the camera stack is ready is
    // found by the manager's becomeReady(), which then starts the session. The guard keeps a
    // second show event from counting it twice.
    counted_ = true;
    manager_.setVisibleViewCount(manager_.visibleViewCount() + 1);
    manager_.refreshAuthStatus();
    if (manager_.authStatus() == MirrorAuthStatus::authorized)
        manager_.startSession();
}

void MirrorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    countOut();
}

// Clearing the flag first makes a later hide event or the destructor find nothing left to undo.
void MirrorView::countOut() {
    if (!counted_)
        return;
    counted_ = false;
    countOut(manager_);
}

// Needs nothing but the manager, so the destructor's queued call can use it after the view is
// gone. With two mirrors shown, the first to leave brings 2 down to 1 and the session goes on; the
// second reaches 0 and stops it.
void MirrorView::countOut(MirrorManager& manager) {
    const int remaining = manager.visibleViewCount() - 1;
    manager.setVisibleViewCount(std::max(remaining, 0));
    if (remaining <= 0)
        manager.stopSession();
}

void MirrorView::showCameraMenu() {
    auto* menu = new QMenu(this);
    // The menu is shown without blocking and outlives this function, so it deletes itself on
    // closing instead of piling up under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<CameraDevice> active = manager_.activeDevice();
    for (const CameraDevice& device : manager_.devices()) {
        // One line, elided; an "&" in a camera's name is no shortcut marker.
        QAction* item = menu->addAction(
            zand::controlText(menu->fontMetrics().elidedText(device.localizedName, Qt::ElideRight, 320)));
        item->setCheckable(true);
        // The check mark follows the camera in use, which can be the first one when the saved
        // camera is not connected.
        item->setChecked(active && active->uniqueID == device.uniqueID);
        // The id is copied because the manager may replace its device list while the menu is open,
        // which would leave a reference into the old list dangling.
        const QString id = device.uniqueID;
        connect(item, &QAction::triggered, this, [this, id] { manager_.setSelectedCameraID(id); });
    }
    menu->popup(picker_->mapToGlobal(QPoint(0, picker_->height() + 2)));
}

} // namespace kyrozand
