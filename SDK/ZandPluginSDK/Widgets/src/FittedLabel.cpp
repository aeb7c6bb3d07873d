/*
 * Fits a text into a QLabel by wrapping it and cutting it with an ellipsis, while tooltip and
 * accessible name keep the whole. full_ holds the whole text and shown_ the fitted one last given
 * to QLabel; fit turns the first into the second after a change of text, width, font or margins.
 * The height methods and fit share the wrapping through the cache in fittedLines. A maximum of 1
 * leaves the heights to QLabel, and 0 or less means no limit.
 */
#include "zand/widgets/FittedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include <climits>
#include <cmath>

namespace zand {

namespace {

constexpr QChar kEllipsis(0x2026);

// Room a label has before it is laid out.
constexpr int kUnplacedWidth = 480;

// `line` with an ellipsis after it, within `width`: characters go from its end until
// both fit.
QString withEllipsis(QString line, const QFontMetricsF& metrics, int width) {
    while (!line.isEmpty() && metrics.horizontalAdvance(line + kEllipsis) > width) {
        // A surrogate pair is two units for one character and goes as a whole, so no half is left
        // behind.
        line.chop(line.size() > 1 && line.back().isLowSurrogate() ? 2 : 1);
    }
    return line + kEllipsis;
}

} // namespace

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : FittedLabel(text, 1, parent) {}

FittedLabel::FittedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QLabel(parent), full_(text), maximumLines_(std::max(0, maximumLines)) {
    // Made equal to the label's text, so fit() does not take that text for one set from outside
    // and overwrite full_.
    shown_ = QLabel::text();
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(maximumLines_ != 1);
    setSizePolicy(policy);
    if (maximumLines_ != 1)
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fit();
}

void FittedLabel::setFullText(const QString& text) {
    // The same text again (a view filling its labels anew) changes nothing, and tells a
    // screen reader nothing.
    if (text == full_ && QLabel::text() == shown_)
        return;
    full_ = text;
    // Accepts whatever the label holds now; otherwise fit() would take a text set through QLabel
    // as newer and drop the one just given.
    shown_ = QLabel::text();
    fit();
    updateGeometry();
}

QStringList FittedLabel::lines(const QString& text, const QFont& font, int width, int maximumLines) {
    const QFontMetricsF metrics(font);
    width = std::max(width, 1);
    if (maximumLines == 1) {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {metrics.elidedText(line, Qt::ElideRight, width)};
    }
    QString prepared = text;
    // QTextLayout breaks at a line separator, not at a newline.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = prepared.mid(line.textStart(), line.textLength());
        // With no limit this stays false, and the loop runs to the end of the text.
        const bool last = maximumLines > 0 && out.size() + 1 == maximumLines;
        const bool more = line.textStart() + line.textLength() < prepared.size();
        if (last && more) {
            // The label's last line: what the text still holds, cut with an ellipsis.
            QString rest = prepared.mid(line.textStart());
            const qsizetype breakAt = rest.indexOf(QChar::LineSeparator);
            if (breakAt < 0) {
                out << metrics.elidedText(rest, Qt::ElideRight, width);
            } else {
                // elidedText would leave a piece that fits without an ellipsis, hiding that more
                // lines follow. With two lines allowed, a text of the three lines a, b and c ends
                // in "b…".
                rest.truncate(breakAt);
                out << withEllipsis(rest, metrics, width);
            }
            break;
        }
        while (piece.endsWith(QChar::LineSeparator))
            piece.chop(1);
        out << piece;
    }
    layout.endLayout();
    // Empty text still counts as one line, so heightForWidth keeps a line's height.
    if (out.isEmpty())
        out << QString();
    return out;
}

const QStringList& FittedLabel::fittedLines(int room) const {
    room = std::max(room, 1);
    const QFont current = font();
    for (const Fitted& each : fitted_)
        if (each.room == room && each.text == full_ && each.font == current)
            return each.lines;
    // No entry matches, so the slots are overwritten in turn. The returned reference holds until
    // its slot is reused; callers read it at once.
    Fitted& slot = fitted_[nextFitted_];
    nextFitted_ = (nextFitted_ + 1) % fitted_.size();
    slot = {full_, current, room, lines(full_, current, room, maximumLines_)};
    return slot.lines;
}

qreal FittedLabel::naturalWidth() const {
    const QFont current = font();
    // A negative natural_ marks a width not measured yet.
    if (natural_ < 0 || naturalText_ != full_ || naturalFont_ != current) {
        naturalText_ = full_;
        naturalFont_ = current;
        natural_ = QFontMetricsF(current).horizontalAdvance(full_);
    }
    return natural_;
}

int FittedLabel::roomFor(int width) const {
    const QMargins margins = contentsMargins();
    return width - margins.left() - margins.right() - 2 * margin();
}

bool FittedLabel::hasHeightForWidth() const {
    return maximumLines_ != 1;
}

int FittedLabel::heightForWidth(int width) const {
    if (maximumLines_ == 1)
        return QLabel::heightForWidth(width);
    const qsizetype shown = fittedLines(roomFor(width)).size();
    const QMargins margins = contentsMargins();
    return QFontMetrics(font()).lineSpacing() * static_cast<int>(shown) + margins.top() +
           margins.bottom() + 2 * margin();
}

QSize FittedLabel::sizeHint() const {
    if (maximumLines_ == 1)
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int natural = static_cast<int>(std::ceil(naturalWidth())) +
                        margins.left() + margins.right() + 2 * margin();
    // Long text wraps at 480 instead of asking for one endless line: a natural width of 1000 gives
    // 480, one of 200 stays 200.
    const int width = std::min(natural, kUnplacedWidth);
    return {width, heightForWidth(width)};
}

QSize FittedLabel::minimumSizeHint() const {
    if (maximumLines_ == 1)
        return {0, QLabel::minimumSizeHint().height()};
    const QMargins margins = contentsMargins();
    return {0, QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom() + 2 * margin()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Font and margins alter both the fitting and the size hints, so the layout has to ask again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
        fit();
        updateGeometry();
    }
}

void FittedLabel::fit() {
    // A caller holding a plain QLabel pointer sets the text past `setFullText`: what it
    // set is the whole text from then on.
    if (QLabel::text() != shown_)
        full_ = QLabel::text();
    const int room = width() > 0 ? roomFor(width()) : kUnplacedWidth;
    shown_ = fittedLines(room).join(QLatin1Char('\n'));
    // Wrapping adds line breaks and one-line fitting turns newlines into spaces, so both are left
    // out of the comparison: "New York" over two lines is not cut, "New Y…" is.
    const auto letters = [](QString text) {
        text.remove(QLatin1Char('\n'));
        text.remove(QLatin1Char(' '));
        return text;
    };
    cut_ = letters(shown_) != letters(full_);
    QLabel::setText(shown_);
    // Screen readers and the pointer get the whole text, whatever fits; a name that
    // stays is not announced again at every resize.
    if (toolTip() != full_)
        setToolTip(full_);
    if (accessibleName() != full_)
        setAccessibleName(full_);
}

} // namespace zand
