/*
 * Paints one row of the note list and works out its height: title above relative date, a fill for
 * the selected or hovered state, and a red Delete area that a swipe uncovers. paint reads the
 * model's roles and hands plain values to paintRow, which knows nothing of the model. rowHeight
 * and paintRow rely on the same fonts and spacing constants, so a change to the layout has to be
 * made in both.
 */
#include "Features/Notes/NotesRowView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Features/Notes/NotesRelativeDate.h"
#include "Panel/AppearancePainter.h"
#include "Panel/PanelLabel.h"

namespace kyrozand {

namespace {

constexpr double kTitleSize = 12;
constexpr double kDateSize = 10;
constexpr double kSpacing = 3;
constexpr double kVerticalPadding = 6;
constexpr double kHorizontalPadding = 8;
constexpr double kRadius = 8;
// The list's row insets.
constexpr double kInset = 1;

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

int NotesRowView::rowHeight() {
    const QFontMetricsF title(panelFont(kTitleSize, QFont::Medium));
    const QFontMetricsF date(panelFont(kDateSize));
    // Padding and inset count twice, for top and bottom: font heights of 15 and 12 give 15 + 3 +
    // 12 + 12 + 2 = 44. Rounding up keeps fractional heights from cutting into the text.
    return static_cast<int>(
        std::ceil(title.height() + kSpacing + date.height() + 2 * kVerticalPadding + 2 * kInset));
}

void NotesRowView::paintRow(QPainter& painter, const QRectF& outer, const QString& title, bool blank,
                            const zand::Date& updatedAt, bool isSelected, bool hovering, double swipeOffset) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel off the top and the bottom leaves a gap of two between the fills of neighbouring
    // rows.
    const QRectF rect = outer.adjusted(0, kInset, 0, -kInset);
    if (swipeOffset > 0) {
        // The delete action shows at the trailing edge as the row slides away from it.
        const QRectF action(rect.right() - swipeOffset, rect.top(), swipeOffset, rect.height());
        painter.fillPath(continuousRoundedRect(action, kRadius), QColor(0xFF, 0x3B, 0x30));
        painter.setPen(Qt::white);
        painter.setFont(panelFont(kTitleSize, QFont::Medium));
        painter.drawText(action, Qt::AlignCenter, QStringLiteral("Delete"));
    }
    // Everything below is placed from the moved rectangle, so text and fill slide together. With a
    // right edge at 300 and an offset of 72, the row now ends at 228, just where the Delete area
    // begins.
    const QRectF row = rect.translated(-swipeOffset, 0);
    if (isSelected)
        painter.fillPath(continuousRoundedRect(row, kRadius), white(0.14));
    else if (hovering)
        painter.fillPath(continuousRoundedRect(row, kRadius), white(0.06));

    const QRectF content =
        row.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QFont titleFont = panelFont(kTitleSize, QFont::Medium);
    const QFont dateFont = panelFont(kDateSize);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF dateMetrics(dateFont);

    painter.setFont(titleFont);
    // A note of nothing but whitespace gets the dimmer white of the date line.
    painter.setPen(blank ? white(0.60) : QColor(Qt::white));
    const QRectF titleRect(content.left(), content.top(), content.width(), titleMetrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title, Qt::ElideRight, content.width()));

    painter.setFont(dateFont);
    painter.setPen(white(0.60));
    const QRectF dateRect(content.left(), titleRect.bottom() + kSpacing, content.width(),
                          dateMetrics.height());
    // The wording is worked out against the clock at each paint, so a row keeps its old text until
    // something repaints it.
    painter.drawText(
        dateRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        dateMetrics.elidedText(NotesRelativeDate::string(updatedAt), Qt::ElideRight, content.width()));
    painter.restore();
}

void NotesRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Only the date is taken from the note; the model's notes carry no text, so the title and the
    // blank state come through their own roles.
    const NotesItem note = index.data(NoteRole).value<NotesItem>();
    paintRow(*painter, option.rect, index.data(TitleRole).toString(), index.data(BlankRole).toBool(),
             note.updatedAt, index.data(SelectedRole).toBool(),
             option.state.testFlag(QStyle::State_MouseOver), index.data(SwipeRole).toDouble());
}

QSize NotesRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

} // namespace kyrozand
