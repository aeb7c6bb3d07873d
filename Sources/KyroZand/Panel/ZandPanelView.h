#pragma once

// The root view of a notch panel. Closed, it shows the wings around the notch and opens
// the panel on a click anywhere in its rectangle; open, it shows the header above the
// content of the panel's tab. In both states it draws the display's background in the
// panel's shape (square above, rounded below: 12 points closed, the appearance's
// radius open) with the optional accent glow over everything.
//
// It keeps no state of its own: it follows the display panel, the settings store and
// the playing media's artwork colour.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

#include "Support/ZandAppearance.h"

class QMenu;

namespace kyrozand {

class ClosedNotchView;
class MainScheduler;
class DashboardView;
class PanelHeader;
class PanelHost;
class PanelWidgetProviders;
class SettingsStore;
class WingProviders;

// The closed panel's content: the wings, as one element that opens the panel, labelled
// "Open KyroZand on " and the display's name for assistive technologies.
class ClosedPanelContent final : public QWidget {
    Q_OBJECT
public:
    ClosedPanelContent(PanelHost& host, SettingsStore& settings, WingProviders& wings,
                       MainScheduler& scheduler, QWidget* parent);
    [[nodiscard]] ClosedNotchView* notchView() const { return view_; }
    // What a click does: open the panel with keyboard focus.
    void activate();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PanelHost& host_;
    ClosedNotchView* view_;
};

class ZandPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double closedRadius = 12;

    ZandPanelView(PanelHost& host, SettingsStore& settings, MainScheduler& scheduler, WingProviders& wings,
                  PanelWidgetProviders& widgets, QWidget* parent = nullptr);
    // With the shared providers.
    ZandPanelView(PanelHost& host, SettingsStore& settings, MainScheduler& scheduler,
                  QWidget* parent = nullptr);
    ~ZandPanelView() override;

    // The open-window action ("workbench" for the settings window). A panel without
    // one of its own uses the application's, which the application sets at its start.
    std::function<void(const QString& identifier)> openWindow;
    static void setApplicationOpenWindow(std::function<void(const QString& identifier)> action);
    // The menu the gear of every panel shows instead of opening the settings window
    // while the provider gives one (the application's, on a desktop without a tray).
    static void setApplicationGearMenu(std::function<QMenu*()> provider);

    // The appearance of the panel's display: its own, else the shared one; normalized.
    [[nodiscard]] ZandAppearance appearance() const;
    // The radius of the panel's lower corners in its present state.
    [[nodiscard]] double cornerRadius() const;

    [[nodiscard]] ClosedPanelContent* closedContent() const;
    [[nodiscard]] PanelHeader* header() const;
    [[nodiscard]] DashboardView* dashboard() const;
    [[nodiscard]] QWidget* glowOverlay() const { return glow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void appearanceChanged();
    void placeOpenContent();
    // Gives the panel's window the panel's shape when no compositor draws its
    // see-through parts, and keeps clicks out of the room around the panel while an
    // animation keeps the window larger than it.
    void shapeWindow();
    // Before a new frame's picture goes out: narrows the window's shape to the part it
    // shares with the new frame's (or, sharing nothing, gives it the new frame's).
    void narrowShape();
    // The panel's outline where it lies in its window.
    [[nodiscard]] QRegion outlineInWindow() const;
    // Shapes the window on the next turn, once.
    void requestShape();
    // Shows the closed content once a collapse's frame has come to rest.
    void endClosingPicture();
    void endClosingPictureAtRest();

    PanelHost& host_;
    SettingsStore& settings_;
    MainScheduler& scheduler_;
    WingProviders& wings_;
    PanelWidgetProviders& widgets_;
    QPointer<ClosedPanelContent> closed_;
    QPointer<QWidget> open_;
    QPointer<PanelHeader> header_;
    QPointer<DashboardView> dashboard_;
    QWidget* glow_ = nullptr;
    // The background drawn once per look and size: content that animates repaints only
    // its own rectangle, and the layer behind it would cost a whole-panel fill each time.
    struct BackgroundKey {
        ZandAppearance appearance;
        std::optional<QColor> tint;
        bool reduceTransparency = false;
        QSize size;
        double cornerRadius = 0;
        qreal ratio = 1;
        friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
    };
    // Read again only when a setting of the look or the display changes: reading it
    // parses the stored table of display looks, too much for every frame of the bars.
    ZandAppearance appearance_;
    std::optional<BackgroundKey> backgroundKey_;
    QImage background_;
    bool shownExpanded_ = false;
    // While the panel's frame shrinks after a collapse, the open content as it was last
    // drawn, so no frame of the shrinking panel is an empty background; `closingFrom_`
    // is the size it was taken at.
    QPixmap closingPicture_;
    QSize closingFrom_;
    // Whether the open content has been drawn since it was built: a panel closed before
    // its window grew (a window manager that had not yet given the open room) never
    // showed it, and would rest at the size its closing began with, the picture kept.
    bool openDrawn_ = false;
    bool built_ = false;
    // The window takes input only within the panel (set while the window is larger).
    bool inputArea_ = false;
    bool shapePending_ = false;
    // Whether the window's undrawn room is see-through, and on which native window.
    bool clearBackground_ = false;
    WId backgroundSetOn_ = 0;
};

} // namespace kyrozand
