#pragma once

// Paints one shortcut chip: its name, its fill and border by hover and outcome, the
// trailing mark, star or nothing, and the overlay while it runs.

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

#include "Features/Shortcuts/ShortcutsManager.h"

namespace kyrozand {

class ShortcutsChipDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double chipHeight = 34;
    static constexpr double radius = 10;

    // What the chip of a name shows, from the manager and the view.
    struct ChipState {
        std::optional<ShortcutsRunOutcome> outcome;
        bool running = false;
        bool favorite = false;
        bool hovering = false;
        // Colours on their way to those of the state, while they change.
        std::optional<QColor> fill;
        std::optional<QColor> border;
    };
    using StateOf = std::function<ChipState(const QModelIndex& index)>;

    ShortcutsChipDelegate(StateOf stateOf, QObject* parent = nullptr);

    void setSpinnerPhase(int phase) { phase_ = phase; }
    // The width of the grid's columns, which every chip takes.
    void setChipWidth(int width) { chipWidth_ = width; }
    [[nodiscard]] int chipWidth() const { return chipWidth_; }

    // The chip inside the view's cell, and its star's square within the chip.
    [[nodiscard]] static QRectF chipRect(const QRect& cell);
    [[nodiscard]] static QRectF starRect(const QRectF& chip);
    // Whether the chip in this state shows its star, which then takes clicks.
    [[nodiscard]] static bool showsStar(const ChipState& state);

    [[nodiscard]] static QColor fillColor(const ChipState& state);
    [[nodiscard]] static QColor borderColor(const ChipState& state);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    StateOf stateOf_;
    int phase_ = 0;
    int chipWidth_ = 118;
};

// The platform's standard named colours.
namespace ShortcutsColors {
[[nodiscard]] QColor green(double opacity = 1);
[[nodiscard]] QColor red(double opacity = 1);
[[nodiscard]] QColor yellow(double opacity = 1);
[[nodiscard]] QColor white(double opacity = 1);
[[nodiscard]] QColor black(double opacity = 1);
} // namespace ShortcutsColors

} // namespace kyrozand
