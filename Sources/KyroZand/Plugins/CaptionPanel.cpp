#include "Plugins/CaptionPanel.h"

#include <QWindow>

#include "Plugins/TransientCaptionRules.h"
#include "Plugins/TransientCaptionView.h"
#include "Support/Ewmh.h"

namespace kyrozand {

CaptionPanel::CaptionPanel(QWidget* parent)
    // Outside the window manager's care: a managed window gets a frame that would catch
    // the clicks this window must let through. It still carries the states that say
    // "every desktop, not in the task bar" for tools that read them.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                          Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("captionPanel"));
    setWindowTitle(QStringLiteral("KyroZand Caption"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    resize(caption_rules::width, caption_rules::height);
    // The states go into the window's properties before its first map.
    winId();
    ewmh::makePanelWindow(windowHandle());
}

void CaptionPanel::setCaption(const zand::PluginTransientCaption& caption) {
    clear();
    view_ = new TransientCaptionView(caption, this);
    view_->setGeometry(rect());
    view_->show();
}

void CaptionPanel::clear() {
    if (view_ != nullptr) {
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
    }
}

void CaptionPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_ != nullptr)
        view_->setGeometry(rect());
}

} // namespace kyrozand
