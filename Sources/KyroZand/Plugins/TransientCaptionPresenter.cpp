/*
 * Keeps at most one plugin caption on screen and takes it down when its time is up. A received
 * caption picks a screen, fills the lazily made panel, records the sending plugin as owner and
 * arms a timed wait. That wait ends in expire(), which either waits again or goes through hide(),
 * the same path that a dismiss takes. The owner decides whose dismiss counts, and the deadline
 * decides whether a finished wait was long enough.
 */
#include "Plugins/TransientCaptionPresenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <ctime>

#include "Plugins/CaptionPanel.h"
#include "Plugins/TransientCaptionRules.h"
#include "Support/DisplayIdentity.h"
#include "Support/MainScheduler.h"

namespace kyrozand {

TransientCaptionPresenter::TransientCaptionPresenter(QObject* parent)
    : TransientCaptionPresenter(MainScheduler::system(), &TransientCaptionPresenter::bootClock,
                                &DisplayIdentity::outputNumber, parent) {}

// The scheduler is kept by reference, so it must outlive the presenter.
TransientCaptionPresenter::TransientCaptionPresenter(MainScheduler& scheduler, Clock clock,
                                                     ScreenNumber screenNumber, QObject* parent)
    : QObject(parent), scheduler_(scheduler), clock_(std::move(clock)),
      screenNumber_(std::move(screenNumber)) {}

TransientCaptionPresenter::~TransientCaptionPresenter() {
    stop();
}

std::chrono::milliseconds TransientCaptionPresenter::bootClock() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(now.tv_sec) +
                                                                 std::chrono::nanoseconds(now.tv_nsec));
}

void TransientCaptionPresenter::receive(const zand::PluginTransientCaption& caption,
                                        const std::string& pluginID) {
    // A dismiss from a plugin whose caption has since been replaced changes nothing, because
    // hide() compares the owner first.
    if (caption.phase == zand::PluginTransientCaption::Phase::dismiss) {
        hide(pluginID);
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<caption_rules::Screen> described;
    const QPoint pointer = QCursor::pos();
    for (QScreen* screen : screens)
        described.push_back({screenNumber_(screen), screen->geometry().contains(pointer),
                             screen == QGuiApplication::primaryScreen()});
    const auto chosen = caption_rules::chooseScreen(described, caption.displayNumber);
    // Without a screen the new caption is dropped before any state changes, so an earlier caption
    // keeps its owner and deadline.
    if (!chosen)
        return;
    QScreen* screen = screens.at(static_cast<qsizetype>(*chosen));

    if (!panel_)
        panel_ = new CaptionPanel;
    owner_ = pluginID;
    panel_->setCaption(caption);
    const QRect available = screen->availableGeometry();
    const auto frame =
        caption_rules::frame({available.x(), available.y(), available.width(), available.height()});
    // The panel has no window handle until its native window exists, hence the null check before
    // moving a reused panel to another screen.
    if (panel_->windowHandle() != nullptr && panel_->windowHandle()->screen() != screen)
        panel_->windowHandle()->setScreen(screen);
    panel_->setGeometry(frame.x, frame.y, frame.width, frame.height);
    panel_->show();
    panel_->raise();

    const auto lifetime = caption_rules::lifetime(caption.phase);
    // An active caption received at 10,000 ms is due at 14,000; if its wait ends at 13,000,
    // expire() waits another 1,000.
    deadline_ = clock_() + lifetime;
    expiry_ = scheduler_.after(lifetime, [this] { expire(); });
}

// The scheduler's wait stops while the machine sleeps; the boot clock does not. A wait
// that ends early on the boot clock is taken up again for what is left.
void TransientCaptionPresenter::expire() {
    const auto left = deadline_ - clock_();
    if (left > std::chrono::milliseconds(0)) {
        expiry_ = scheduler_.after(left, [this] { expire(); });
        return;
    }
    if (owner_) {
        // hide() resets owner_, so passing *owner_ itself would leave its reference parameter
        // pointing at a destroyed string.
        const std::string owner = *owner_;
        hide(owner);
    }
}

void TransientCaptionPresenter::hide(const std::string& pluginID) {
    if (!owner_ || *owner_ != pluginID)
        return;
    expiry_.reset();
    if (panel_) {
        panel_->hide();
        panel_->clear();
    }
    owner_.reset();
}

void TransientCaptionPresenter::stop() {
    expiry_.reset();
    if (panel_) {
        panel_->hide();
        panel_->clear();
        delete panel_.data();
    }
    panel_ = nullptr;
    owner_.reset();
}

} // namespace kyrozand
