/*
 * Shows an icon, a title, a message and an optional button as one centred column. The column is
 * painted here except for the button, a child widget that placeButton positions. Both painting and
 * placing work from shown, which decides what fits the current size, and from contentHeight, so
 * the button lines up with the painted parts. A change of content or size must therefore place the
 * button again.
 */
#include "Features/Shortcuts/ShortcutsEmptyStateView.h"

#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "zand/widgets/ControlText.h"

namespace kyrozand {

namespace {

constexpr double kIconSize = 26;
constexpr double kSpacing = 8;
constexpr double kMessageWidth = 320;
constexpr int kMessageLines = 3;

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

// The message laid out centred in at most three lines, the last cut with an ellipsis.
struct MessageLines {
    QStringList lines;
    double lineHeight = 0;
};

// QTextLayout finds the line breaks, and the last line allowed takes all the remaining text,
// elided to the width. With maxLines 1 that is already the first line. An empty list is not an
// error for callers, which then leave out the message.
MessageLines layoutMessage(const QString& message, double width, int maxLines = kMessageLines) {
    MessageLines result;
    const QFont font = panelFont(11);
    const QFontMetricsF metrics(font);
    result.lineHeight = metrics.lineSpacing();
    // One line of plain text: line breaks in the message are spaces here.
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout layout(text, font);
    layout.beginLayout();
    qsizetype consumed = 0;
    while (result.lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it is set before textLength is read.
        line.setLineWidth(width);
        if (result.lines.size() == maxLines - 1) {
            result.lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            consumed = text.size();
            break;
        }
        // The space at a break belongs to the line before it and would push the centred text off
        // the middle.
        result.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return result;
}

} // namespace

ShortcutsEmptyStateView::ShortcutsEmptyStateView(QWidget* parent)
    : QWidget(parent), button_(new PanelButton(this)) {
    button_->setFont(panelFont(12, QFont::Medium));
    button_->setPadding(QMarginsF(12, 5, 12, 5));
    button_->setHighlight(white(0.12), 8);
    // Hidden explicitly, so showing the parent does not reveal it before show has given it an
    // action.
    button_->hide();
    // action_ is looked up at the click, so this one connection serves whatever action show stored
    // last.
    connect(button_, &PanelButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

// Replaces everything on display; the button appears only with both a title and a callable action.
// Its text and visibility are set before placeButton, which measures them.
void ShortcutsEmptyStateView::show(const QString& icon, const QString& title, const QString& message,
                                   const QString& actionTitle, std::function<void()> action,
                                   bool messageIsReason) {
    icon_ = icon;
    title_ = title;
    message_ = message;
    messageIsReason_ = messageIsReason;
    // Holds the whole message, which may be cut or left out when painted.
    setToolTip(message);
    action_ = std::move(action);
    const bool hasAction = !actionTitle.isEmpty() && action_;
    button_->setText(zand::controlText(actionTitle));
    button_->setAccessibleName(actionTitle);
    button_->setVisible(hasAction);
    placeButton();
    update();
}

// Puts the spacing between parts, none before the first, and 2 more above the button. An icon of
// 26, a title of 17, two lines of 14 and a button of 25 give 26 + 8 + 17 + 8 + 28 + 8 + 27 = 122.
double ShortcutsEmptyStateView::contentHeight(const Shown& parts) const {
    double height = 0;
    const auto add = [&height](double part) { height += height > 0 ? kSpacing + part : part; };
    if (parts.icon)
        add(kIconSize);
    if (parts.title)
        add(QFontMetricsF(panelFont(13, QFont::DemiBold)).height());
    if (!parts.messageLines.isEmpty())
        add(parts.messageLines.size() * parts.lineHeight);
    // isHidden tells the button's own state; isVisible would also be false while the parent is not
    // yet shown.
    if (!button_->isHidden())
        add(2 + button_->sizeHint().height());
    return height;
}

// Drops parts until the column fits, the least needed first: the icon, then message lines from the
// bottom, then the title if there is a button to keep. A message that is a reason is first cut to
// one line and outlasts the title. The button is never dropped, and without one an ordinary title
// stays even if it does not fit.
ShortcutsEmptyStateView::Shown ShortcutsEmptyStateView::shown() const {
    Shown parts;
    const MessageLines message = layoutMessage(message_, std::min<double>(kMessageWidth, width()));
    parts.messageLines = message.lines;
    parts.lineHeight = message.lineHeight;
    // Captures parts by reference, so each call measures what is left after the cuts so far.
    const auto fits = [&] { return contentHeight(parts) <= height(); };
    if (!fits())
        parts.icon = false;
    if (messageIsReason_ && !fits() && !parts.messageLines.isEmpty()) {
        // The reason, cut to one line with an ellipsis, before the title.
        parts.messageLines = layoutMessage(message_, std::min<double>(kMessageWidth, width()), 1).lines;
        if (!fits())
            parts.title = false;
    }
    while (!fits() && !parts.messageLines.isEmpty())
        parts.messageLines.removeLast();
    if (!fits() && !button_->isHidden())
        parts.title = false;
    return parts;
}

void ShortcutsEmptyStateView::placeButton() {
    if (button_->isHidden())
        return;
    const QSize size = button_->sizeHint();
    const double content = contentHeight(shown());
    // The button ends where the column ends. In a height of 200 a column of 122 starts at 39, so a
    // button of 25 has its top at 136 and its bottom at 161.
    const double top = std::max(0.0, (height() - content) / 2) + content - size.height();
    button_->setGeometry(QRect(QPoint(int((width() - size.width()) / 2), int(top)), size));
}

void ShortcutsEmptyStateView::resizeEvent(QResizeEvent*) {
    // The width changes how the message wraps and the height which parts fit, and both move the
    // button.
    placeButton();
}

void ShortcutsEmptyStateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Shown parts = shown();
    // A column taller than the widget starts at the top, so only its lower end is cut off.
    double y = std::max(0.0, (height() - contentHeight(parts)) / 2);
    if (parts.icon) {
        PanelSymbols::paint(painter, icon_, QRectF((width() - kIconSize) / 2, y, kIconSize, kIconSize),
                            white(0.4));
        y += kIconSize + kSpacing;
    }

    if (parts.title) {
        const QFont titleFont = panelFont(13, QFont::DemiBold);
        const QFontMetricsF titleMetrics(titleFont);
        painter.setFont(titleFont);
        painter.setPen(white(0.85));
        painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         titleMetrics.elidedText(title_, Qt::ElideRight, width()));
        y += titleMetrics.height() + kSpacing;
    }

    painter.setFont(panelFont(11));
    painter.setPen(white(0.5));
    for (const QString& line : parts.messageLines) {
        painter.drawText(QRectF(0, y, width(), parts.lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += parts.lineHeight;
    }
}

} // namespace kyrozand
