#pragma once

// The countdown's display: while no countdown exists, the duration editor (hours,
// minutes and seconds with step buttons, and preset chips); while one runs or is
// paused, the orange ring with the time left; once it has finished, the green "Done"
// ring. The editor writes the configured duration only when the user clicks.

#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>

namespace kyrozand {

class PanelFocusSpot;
class TimerManager;

class TimerDisplay final : public QWidget {
    Q_OBJECT
public:
    explicit TimerDisplay(TimerManager& manager, QWidget* parent = nullptr);

    enum class Unit { hours, minutes, seconds };
    // Where the editor's controls are, for the current size.
    [[nodiscard]] QRectF stepButtonRect(Unit unit, bool up) const;
    [[nodiscard]] QRectF presetChipRect(int index) const;
    // The keyboard's stops on the editor: a field per unit (Up and Down step it) and a
    // stop per preset chip. Shown only while the editor is.
    [[nodiscard]] PanelFocusSpot* fieldSpot(Unit unit) const { return fieldSpots_[int(unit)]; }
    [[nodiscard]] PanelFocusSpot* presetSpot(int index) const { return presetSpots_[index]; }

    // What a screen reader finds where the ring shows: the time left and the line under
    // it, or "Done". Shown only while the ring is.
    [[nodiscard]] QWidget* readout() const { return readout_; }

    // The remaining share of the countdown at a wall instant (0 without a total).
    [[nodiscard]] double fraction(double wallInstant) const;

    [[nodiscard]] QSize sizeHint() const override { return {300, 132}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct EditorLayout {
        std::array<QRectF, 3> values;
        std::array<QRectF, 3> units;
        std::array<QRectF, 3> up;
        std::array<QRectF, 3> down;
        std::array<QRectF, 2> colons;
        std::array<QRectF, 4> chips;
    };
    [[nodiscard]] EditorLayout editorLayout() const;
    void paintEditor(QPainter& painter);
    void paintLive(QPainter& painter);
    void paintDone(QPainter& painter);
    void followPhase();
    void followEditor();
    void followReadout();

    TimerManager& manager_;
    // Redraws the live ring every 0.5 s while it shows.
    QTimer timeline_;
    std::array<PanelFocusSpot*, 3> fieldSpots_{};
    std::array<PanelFocusSpot*, 4> presetSpots_{};
    QWidget* readout_ = nullptr;
};

} // namespace kyrozand
