/*
 * Draws a shortcut chip in layers: fill and border, then the trailing mark or star, the name in
 * the room that is left, the overlay of a running chip and last the focus ring. Each paint asks
 * stateOf_ for the row's state, while the name comes from the model, so nothing about a single
 * chip is kept here. Only the spinner phase and the chip width are held between paints, both set
 * from outside. The static geometry and colour functions use nothing but their arguments, so a
 * caller can test clicks or ease colours with the values paint uses.
 */
#include "Features/Shortcuts/ShortcutsChipDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "Features/Shortcuts/ShortcutsChipModel.h"
#include "Features/Shortcuts/ShortcutsSpinner.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace ShortcutsColors {
namespace {
QColor with(QColor c, double opacity) {
    c.setAlphaF(opacity);
    return c;
}
} // namespace
QColor green(double opacity) {
    return with(QColor(52, 199, 89), opacity);
}
QColor red(double opacity) {
    return with(QColor(255, 59, 48), opacity);
}
QColor yellow(double opacity) {
    return with(QColor(255, 204, 0), opacity);
}
QColor white(double opacity) {
    return with(QColor(255, 255, 255), opacity);
}
QColor black(double opacity) {
    return with(QColor(0, 0, 0), opacity);
}
} // namespace ShortcutsColors

using namespace ShortcutsColors;

ShortcutsChipDelegate::ShortcutsChipDelegate(StateOf stateOf, QObject* parent)
    : QStyledItemDelegate(parent), stateOf_(std::move(stateOf)) {}

// With a cell 126 wide at x 0 the chip is 118 wide and starts at x 4. A cell of 8 or less gives a
// chip of no width rather than a negative one. The height is chipHeight whatever the cell's
// height.
QRectF ShortcutsChipDelegate::chipRect(const QRect& cell) {
    // The grid's cell holds the chip with half a gap on either side and the row's gap
    // below it.
    const double width = std::min<double>(cell.width(), std::max<double>(0, cell.width() - 8));
    return QRectF(cell.x() + (cell.width() - width) / 2, cell.y(), width, chipHeight);
}

// Keeps 10 free at the chip's right edge and centres the square vertically. For a chip from x 4 to
// 122 the star spans 96 to 112.
QRectF ShortcutsChipDelegate::starRect(const QRectF& chip) {
    return QRectF(chip.right() - 10 - 16, chip.center().y() - 8, 16, 16);
}

// An outcome mark or the running overlay takes the star's place, even on a favourite. Otherwise a
// favourite shows it all the time and other chips only under the pointer.
bool ShortcutsChipDelegate::showsStar(const ChipState& state) {
    return !state.outcome && !state.running && (state.hovering || state.favorite);
}

// An outcome outranks hover and running. A running chip does not brighten its fill under the
// pointer, though its border still does.
QColor ShortcutsChipDelegate::fillColor(const ChipState& state) {
    if (state.outcome)
        return *state.outcome == ShortcutsRunOutcome::failure ? red(0.24) : green(0.22);
    return white(state.hovering && !state.running ? 0.14 : 0.07);
}

QColor ShortcutsChipDelegate::borderColor(const ChipState& state) {
    if (state.outcome)
        return *state.outcome == ShortcutsRunOutcome::failure ? red(0.65) : green(0.65);
    return white(state.hovering ? 0.14 : 0.06);
}

// The 8 added here is what chipRect takes off again, so the two must change together: the default
// 118 asks for 126 and is painted 118 wide.
QSize ShortcutsChipDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(chipWidth_ + 8, int(chipHeight));
}

void ShortcutsChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // stateOf_ must hold a callable, as calling an empty std::function throws.
    const ChipState state = stateOf_(index);
    const QString name = index.data(ShortcutsChipModel::nameRole).toString();
    const QRectF chip = chipRect(option.rect);

    // The painter is the view's and goes on to other cells, so the pen, brush, font and hints set
    // below are undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(chip, radius, radius);
    // A fill or border given in the state is a colour partway through a change and wins over the
    // state's final colour.
    painter->fillPath(shape, state.fill.value_or(fillColor(state)));
    // The border lies wholly inside the chip's edge.
    painter->setPen(QPen(state.border.value_or(borderColor(state)), 1));
    painter->setBrush(Qt::NoBrush);
    // A pen of width 1 straddles its path, so the path moves in by half of that, and the radius
    // shrinks equally to stay parallel to the fill's corner.
    painter->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    // The accessory's room: a mark, a star or an empty square of 12, none without any.
    double accessoryWidth = 0;
    if (state.outcome) {
        accessoryWidth = 12;
        const bool failed = *state.outcome == ShortcutsRunOutcome::failure;
        PanelSymbols::paint(
            *painter, failed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("checkmark.circle.fill"),
            QRectF(chip.right() - 10 - 12, chip.center().y() - 6, 12, 12), failed ? red() : green());
    } else if (state.running) {
        // Nothing is drawn, but the room equals that of an outcome mark, so the name keeps its
        // width when the run ends with one.
        accessoryWidth = 12;
    } else if (showsStar(state)) {
        accessoryWidth = 16;
        const QRectF star = starRect(chip);
        // The glyph is 11 wide inside the square of 16 that starRect reports.
        PanelSymbols::paint(*painter, state.favorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                            star.adjusted(2.5, 2.5, -2.5, -2.5), state.favorite ? yellow(0.92) : white(0.5));
    }

    const QFont font = panelFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    // The name starts 10 from the left. On a chip of 118 it gets 98 without an accessory, 78
    // beside a mark and 74 beside a star; the max below keeps a very narrow chip from giving a
    // negative width.
    const double nameRight = chip.right() - 10 - (accessoryWidth > 0 ? accessoryWidth + 6 + 2 : 0);
    const QRectF nameRect(chip.left() + 10, chip.top(), std::max(0.0, nameRight - chip.left() - 10),
                          chip.height());
    painter->setFont(font);
    painter->setPen(white(state.running ? 0.5 : 0.92));
    // One line of plain text: a line break in a name never starts a second line.
    QString line = name;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(line, Qt::ElideRight, nameRect.width()));

    if (state.running) {
        // Painted after the name and any mark, so it darkens them too; the spinner and play symbol
        // come later and stay bright. Their row is 27 wide and centred: with the chip's centre at
        // 63 it starts at 49.5, and the symbol at 67.5.
        painter->fillPath(shape, black(0.35));
        const double rowWidth = 12 + 6 + 9;
        const double left = chip.center().x() - rowWidth / 2;
        ShortcutsSpinner::paint(*painter, QPointF(left + 6, chip.center().y()), 6, white(), phase_);
        PanelSymbols::paint(*painter, QStringLiteral("play.fill"),
                            QRectF(left + 12 + 6, chip.center().y() - 4.5, 9, 9), white(0.85));
    }
    // The chip that has the keyboard: the one ring, on the chip's edge so the view's
    // margin never cuts it.
    if (option.state & QStyle::State_HasFocus)
        ZandStyle::paintFocusRing(*painter, chip.adjusted(2, 2, -2, -2), radius - 2, option.palette);
    painter->restore();
}

} // namespace kyrozand
