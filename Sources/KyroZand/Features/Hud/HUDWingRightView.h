#pragma once

// The right HUD wing: the level as a bar that the user can drag (a plain click counts)
// to set the volume or the brightness right from the notch. An output routed to a
// plugin's control gets one command, at release; the system's own output follows the
// pointer. A drag that began on another output or with another control chosen changes
// nothing.

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kyrozand {

class HUDVolumeManager;
class SneakPeekCoordinator;
class VolumeTargetManager;

class HUDWingRightView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double leadingPadding = 6;
    static constexpr double trailingPadding = 14;

    // Sets the display brightness from a brightness peek's bar; none while the program
    // has no brightness control.
    static std::function<void(float level)>& setBrightness();

    HUDWingRightView(SneakPeekCoordinator& peek, VolumeTargetManager& volume, HUDVolumeManager& hardware,
                     QWidget* parent = nullptr);

    [[nodiscard]] bool isDimmed() const;
    // The bar's usable width, never below 1.
    [[nodiscard]] double usableWidth() const;
    [[nodiscard]] QRectF barRect() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] float fraction(double x) const;
    [[nodiscard]] QStringList context() const;
    [[nodiscard]] bool routed() const;
    void dragChanged(double x);
    void dragEnded(double x);
    void apply(float level);
    void follow();
    // Tells assistive technologies what the bar sets and its level now.
    void describe();

    SneakPeekCoordinator& peek_;
    VolumeTargetManager& volume_;
    HUDVolumeManager& hardware_;
    std::optional<QStringList> volumeContext_;
    bool dragging_ = false;
    // The level drawn: it glides to a new value, except under the pointer.
    double shown_ = 0;
    QVariantAnimation glide_;
};

} // namespace kyrozand
