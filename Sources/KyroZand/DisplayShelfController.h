#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "Support/DisplayIdentity.h"
#include "ZandCore/ShelfLayout.h"

class QVariantAnimation;
class QKeyEvent;
class QScreen;

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class ShelfHostingView;
class ShelfPanel;

// The notch panel of one display: its window, its open, pinned and tab state, its
// frame, and the rules by which the pointer, the wheel and Escape open and close it.
//
// Closed, it is a strip at the top centre of its screen that stays above other
// windows; open, it grows to the open size of its tab and sits at the normal level.
// A panel opens after the pointer has rested on it for the hover delay, on a scroll
// down in its top band, and when something calls `expand`. An open panel that is
// neither pinned nor focused, with no menu, popover or sheet shown, looks every 0.65 s
// whether the pointer has left it (and the closed strip around it) and collapses then.
//
// At most one piece of waiting work exists per panel: the pending hover-open while
// closed, or the collapse check while open. Nothing waits while a panel is closed and
// the pointer is away.
class DisplayShelfController final : public QObject {
    Q_OBJECT
public:
    // The wider closed wing's width until the closed view measures it.
    static constexpr double initialWingWidth = 70;
    static constexpr std::chrono::milliseconds collapseCheckInterval{650};
    static constexpr std::chrono::milliseconds frameAnimation{180};
    static constexpr double scrollThreshold = 12;

    // `keys` are the screen's identifiers, looked up once by the caller.
    DisplayShelfController(QScreen* screen, DisplayIdentity::Keys keys, MainScheduler& scheduler,
                           QObject* parent = nullptr);
    ~DisplayShelfController() override;

    [[nodiscard]] QScreen* screen() const { return screen_; }
    // A fresh screen object for the same display (the panel controller assigns one on
    // each rebuild).
    void setScreen(QScreen* screen, DisplayIdentity::Keys keys);

    [[nodiscard]] bool isExpanded() const { return expanded_; }
    [[nodiscard]] bool isPinned() const { return pinned_; }
    // "Keep this zand open". Pinning stops the waiting work; un-pinning starts the
    // collapse check.
    void setPinned(bool pinned);
    [[nodiscard]] const QString& tab() const { return tab_; }
    // Stores the tab as this display's last tab; an open panel takes the tab's size.
    void setTab(const QString& tab);
    [[nodiscard]] double wingWidth() const { return wingWidth_; }
    void setWingWidth(double width);
    [[nodiscard]] double contentTopInset() const { return contentTopInset_; }

    [[nodiscard]] ShelfPanel* panel() const { return panel_; }
    [[nodiscard]] ShelfHostingView* hostingView() const { return hosting_; }
    [[nodiscard]] const QString& panelKey() const { return keys_.panelKey; }
    [[nodiscard]] const QString& appearanceKey() const { return keys_.appearanceKey; }
    // Whether the panel has the keyboard focus.
    [[nodiscard]] bool isKey() const;

    // Where the panel is placed for its current state, in Qt coordinates.
    [[nodiscard]] QRect targetFrame() const { return targetFrame_; }

    // Works out where the panel goes for its present state (the target frame and the
    // content's inset) and places the window: moves, sizes, restacks and shows it. Asked
    // from the panel's construction, its event filter or views being rebuilt for a new
    // state, the window work waits for one placement pass on the next turn of the event
    // loop: a shown window's pending resize would reach widgets still being made.
    void reposition(bool animated);
    void expand(bool focus);
    void collapse();
    // Whether the pointer rests on a closed-panel control used by dragging.
    [[nodiscard]] bool pointerOnDragControl() const;
    // The pointer came onto the panel or left it; `leftAt`, where a leave the X server
    // reported took place.
    void hoverChanged(bool inside, std::optional<QPoint> leftAt = std::nullopt);
    void scrolled(double deltaY);
    void stop();

    // The user-defaults key under which a display's last tab is kept.
    [[nodiscard]] static QString lastTabKey(const QString& appearanceKey);

Q_SIGNALS:
    void screenChanged();
    void expandedChanged(bool expanded);
    void pinnedChanged(bool pinned);
    void tabChanged(const QString& tab);
    void wingWidthChanged(double width);
    void contentTopInsetChanged(double inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the focused control of the panel takes `key` before the panel does.
    [[nodiscard]] bool focusKeepsKey(const QKeyEvent& key) const;
    void setExpanded(bool expanded);
    // The placement pass: the window work for the target frame last worked out.
    void requestPlacement(bool animated);
    void place(bool animated);
    // While one lives (construction, event filtering, views rebuilding for a new state),
    // placements wait for the next turn of the event loop.
    class DeferredPlacement {
    public:
        explicit DeferredPlacement(DisplayShelfController& owner) : owner_(owner) {
            ++owner_.deferPlacement_;
        }
        ~DeferredPlacement() { --owner_.deferPlacement_; }
        DeferredPlacement(const DeferredPlacement&) = delete;
        DeferredPlacement& operator=(const DeferredPlacement&) = delete;

    private:
        DisplayShelfController& owner_;
    };
    // Brings a panel that was minimised back, closed.
    void unminimize();
    // Lets go of observers, tasks and filters, touching no window.
    void release();
    // Whether the pointer is on the panel as seen or on its closed strip.
    [[nodiscard]] bool pointerOverPanel() const;
    // Whether `place` is over the panel; the pointer's place now when none is given.
    [[nodiscard]] bool overPanel(const std::optional<QPoint>& place) const;
    void scheduleCollapse();
    void runCollapseCheck();
    [[nodiscard]] bool pointerStillOverZand() const;
    [[nodiscard]] bool somethingHoldsItOpen() const;
    [[nodiscard]] bool hasSheet() const;
    [[nodiscard]] bool reduceMotion() const;
    void resignedKey();
    // Asks for the keyboard on the user's behalf, remembering who had it.
    void takeKeyboard();
    // Brings the hover state in line with where the pointer is after the frame changed.
    void followPointer();
    [[nodiscard]] QString initialTab() const;
    [[nodiscard]] zand::ShelfLayout closedLayout() const;

    MainScheduler& scheduler_;
    QPointer<QScreen> screen_;
    DisplayIdentity::Keys keys_;
    bool expanded_ = false;
    bool pinned_ = false;
    QString tab_;
    double wingWidth_ = initialWingWidth;
    double contentTopInset_ = 0;
    QRect targetFrame_;
    ShelfPanel* panel_ = nullptr;
    ShelfHostingView* hosting_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    std::unique_ptr<ScheduledWork> hoverTask_;
    bool pointerInside_ = false;
    bool stopped_ = false;
    bool placementPending_ = false;
    int deferPlacement_ = 0;
    // A pending pass animates only when every request since the last one asked for it.
    bool placementAnimated_ = true;
    bool raiseOnPlacement_ = false;
    bool keyboardOnPlacement_ = false;
    // Collapsed with the pointer on the panel: hover opens it again only after the
    // pointer has left and come back, so a close the user asked for stays closed.
    bool hoverWaitsForLeave_ = false;
    QList<QMetaObject::Connection> observers_;
    // The window that had the focus before the panel took it, to give it back.
    uint32_t focusOwnerBefore_ = 0;
    // The panel has the keyboard because the user asked for it.
    bool keyboardWanted_ = false;
    // The panel asked the window manager for the keyboard and has not had it since.
    bool activationAsked_ = false;
};

} // namespace kyrozand
