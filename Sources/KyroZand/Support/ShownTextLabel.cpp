/*
 * Draws plain text labels from finished text layouts held in one process-wide cache. Size queries,
 * painting and mouse hits turn a widget width into a text width and ask for the layout at that
 * width, so equal widths give the same wrapping, height and hit positions. A label tries the
 * layout it used last, then the cache, and only then shapes the text. The selection is a pair of
 * positions in the text, moved by mouse and keys and painted as a highlight over an unchanged
 * layout.
 */
#include "Support/ShownTextLabel.h"

#include <QApplication>
#include <QCache>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace kyrozand {

// A finished layout with the text, font and width it was made for, which laid() compares to tell
// whether it still fits. It is shared as const because several labels may draw from it.
struct ShownTextLabel::Laid {
    QString text;
    QFont font;
    int width = 0;
    QTextLayout layout;
    int height = 0;
    int naturalWidth = 0;
};

namespace {

// The text laid out without a width: its natural width on one line per paragraph.
constexpr int kUnbounded = -1;
constexpr double kWidest = 1'000'000;

// Characters of laid-out text kept, about 40 bytes each: every text of the largest
// module page at a few widths, for a handful of modules.
constexpr int kKeptCharacters = 200'000;

// The cache deletes its entries itself. Holding a shared pointer in each means that eviction drops
// only the cache's share, and a label still drawing keeps the layout alive.
struct Kept {
    std::shared_ptr<const ShownTextLabel::Laid> laid;
};

QCache<QString, Kept>& kept() {
    static QCache<QString, Kept> cache(kKeptCharacters);
    return cache;
}

std::shared_ptr<const ShownTextLabel::Laid> layOut(const QString& text, const QFont& font, int width) {
    // The text comes last in the key, so a separator character inside it cannot be mistaken for
    // those before it.
    QString key = font.key();
    key += QChar(0x1F);
    key += QString::number(width);
    key += QChar(0x1F);
    key += text;
    if (const Kept* found = kept().object(key))
        return found->laid;

    auto laid = std::make_shared<ShownTextLabel::Laid>();
    laid->text = text;
    laid->font = font;
    laid->width = width;
    // A text layout breaks lines at the line separator, not at a newline. The swap is one
    // character for one, so a position in the layout is the same position in text(), on which the
    // cursor and selection rely.
    QString prepared = text;
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    laid->layout.setText(prepared);
    laid->layout.setFont(font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(width == kUnbounded ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid->layout.setTextOption(option);
    // The shaped glyphs stay with the layout after it is drawn.
    laid->layout.setCacheEnabled(true);
    double y = 0;
    double widest = 0;
    laid->layout.beginLayout();
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        // A line is laid out only once it has a width; unbounded, the widest a
        // line can be.
        line.setLineWidth(width == kUnbounded ? kWidest : std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    laid->layout.endLayout();
    laid->height = static_cast<int>(std::ceil(y));
    // Rounded up, as a label sized to a cut-off width would wrap its last word: 80.2 becomes 81.
    laid->naturalWidth = static_cast<int>(std::ceil(widest));
    // The cost is the text's length, at least 1 so that an empty text counts too. Forty texts of
    // 5,000 characters fill the cache, and one more drops the least recently used. A text over the
    // whole limit is discarded at once, but the caller's share stays valid.
    kept().insert(key, new Kept{laid}, static_cast<int>(std::max<qsizetype>(1, text.size())));
    return laid;
}

} // namespace

ShownTextLabel::ShownTextLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSelectable(true);
}

int ShownTextLabel::keptLayouts() {
    return static_cast<int>(kept().count());
}

// Click focus is what brings the copy and select-all keys here. Turning selection off also
// collapses it, so nothing stays selected unseen.
void ShownTextLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    if (!selectable)
        anchor_ = cursor_ = 0;
    update();
}

void ShownTextLabel::setBackground(const QColor& fill, double radius) {
    fill_ = fill;
    radius_ = radius;
    update();
}

void ShownTextLabel::setHugsText(bool hugs) {
    hugsText_ = hugs;
    updateGeometry();
}

// Keeps a share of the last layout, so a repaint needs no key or lookup even after the cache has
// dropped it. Asking for a height at another width replaces it too; painting then goes back
// through the cache.
std::shared_ptr<const ShownTextLabel::Laid> ShownTextLabel::laid(int textWidth) const {
    if (!drawn_ || drawn_->width != textWidth || drawn_->font != font() || drawn_->text != text())
        drawn_ = layOut(text(), font(), textWidth);
    return drawn_;
}

// Never below 1, which also keeps a narrow label from reaching kUnbounded: width 11 with side
// margins of 4 and a margin() of 2 would give -1, and the text would not wrap.
int ShownTextLabel::textWidthFor(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

bool ShownTextLabel::hasHeightForWidth() const {
    return true;
}

int ShownTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return laid(textWidthFor(width))->height + margins.top() + margins.bottom() + 2 * margin();
}

QSize ShownTextLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int horizontal = margins.left() + margins.right() + 2 * margin();
    const int vertical = margins.top() + margins.bottom() + 2 * margin();
    if (hugsText_) {
        // Goes past laid(), so the unbounded layout does not displace the one used for painting.
        const auto natural = layOut(text(), font(), kUnbounded);
        return {natural->naturalWidth + horizontal, natural->height + vertical};
    }
    // The layout gives a wrapping text the width there is and asks for its height at
    // that width; a hint of one line spares laying it out at a width it never gets.
    return {200 + horizontal, fontMetrics().lineSpacing() + vertical};
}

QSize ShownTextLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right() + 2 * margin() + 1,
            fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin()};
}

void ShownTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (fill_.isValid()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        painter.restore();
    }
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const auto shown = laid(textWidthFor(width()));
    QList<QTextLayout::FormatRange> selections;
    // Dragging backwards works too: anchor 9 and cursor 4 give start 4, length 5. The range is
    // passed at drawing time, leaving the shared layout untouched.
    if (selectable_ && anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.push_back(range);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    shown->layout.draw(&painter, box.topLeft(), selections, QRectF(box));
}

int ShownTextLabel::cursorAt(QPoint point) const {
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const auto shown = laid(textWidthFor(width()));
    const QPointF local = point - box.topLeft();
    const int lines = shown->layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = shown->layout.lineAt(i);
        if (local.y() < line.y() + line.height() || i == lines - 1)
            return line.xToCursor(local.x());
    }
    return 0;
}

// Cut from text() and not from the layout, so copied text has its own newlines.
QString ShownTextLabel::selectedText() const {
    return text().mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

void ShownTextLabel::copy() const {
    if (anchor_ != cursor_)
        QApplication::clipboard()->setText(selectedText());
}

void ShownTextLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    anchor_ = cursor_ = cursorAt(event->position().toPoint());
    update();
}

// Only the cursor end moves; the anchor stays where the press put it.
void ShownTextLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable_ || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    cursor_ = cursorAt(event->position().toPoint());
    update();
}

void ShownTextLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectable_)
        event->ignore();
}

void ShownTextLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_) {
        event->ignore();
        return;
    }
    // The word under the pointer.
    const int at = cursorAt(event->position().toPoint());
    // In "open panel", position 7 gives 5 to 10. The position is set again before the second
    // search because the first moves the finder. A search that finds no boundary returns -1, hence
    // the limits below.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text());
    words.setPosition(at);
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    anchor_ = static_cast<int>(std::max<qsizetype>(0, start));
    cursor_ = static_cast<int>(end < 0 ? text().size() : end);
    update();
}

void ShownTextLabel::keyPressEvent(QKeyEvent* event) {
    if (selectable_ && event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (selectable_ && event->matches(QKeySequence::SelectAll)) {
        anchor_ = 0;
        cursor_ = static_cast<int>(text().size());
        update();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ShownTextLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectable_) {
        event->ignore();
        return;
    }
    // Shown without a loop of its own: the label may be rebuilt away while it is open,
    // and would take a menu on the stack under that loop with it.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu deletes itself on closing; if the label goes first, it
    // takes the menu along as its child.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copyAction->setEnabled(anchor_ != cursor_);
    menu->addAction(QStringLiteral("Select All"), this, [this] {
        anchor_ = 0;
        cursor_ = static_cast<int>(text().size());
        update();
    });
    menu->popup(event->globalPos());
}

void ShownTextLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        drawn_.reset();
        // laid() would notice the new font by itself, but the parent's layout must be told to ask
        // for the sizes again.
        updateGeometry();
    }
}

} // namespace kyrozand
