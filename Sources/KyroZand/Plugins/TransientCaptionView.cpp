/*
 * Draws one caption as a rounded translucent card: a title row with a symbol, the text, and a
 * detail line. The constructor builds the child widgets once from the caption it takes over. The
 * text is then fitted by hand, first at the end of construction and again on every resize, because
 * its line breaks depend on the width. An active caption also gets a spinner, which animates
 * itself with its own timer.
 */
#include "Plugins/TransientCaptionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "Support/ElidedLabel.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/Symbols.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

const QColor mint(0x00, 0xC7, 0xBE);

// Changes one role in a copy of the widget's palette, so its other colours stay as they were.
void setColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

class SymbolMark final : public QWidget {
public:
    SymbolMark(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        zand::symbols::paint(painter, name_, rect(), mint);
    }

private:
    QString name_;
};

// A small indeterminate spinner: twelve spokes, the bright one turning.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(16, 16);
        timer_->setInterval(80);
        connect(timer_, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in 960 ms.
            step_ = (step_ + 1) % 12;
            update();
        });
        timer_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c = Qt::white;
            // Steps since this spoke was the bright one; adding 12 keeps the remainder from going
            // negative. At step 3, spoke 3 has age 0 and full opacity, spoke 2 has age 1 and 0.93,
            // and spoke 4 has age 11 and 0.23.
            const int age = (step_ - i + 12) % 12;
            c.setAlphaF(static_cast<float>(1.0 - age * 0.07));
            painter.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            // The rotation adds up over the loop, so the same upward line lands on each of the
            // twelve positions.
            painter.rotate(30);
        }
    }

private:
    QTimer* timer_;
    int step_ = 0;
};

} // namespace

TransientCaptionView::TransientCaptionView(zand::PluginTransientCaption caption, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new SymbolMark(QString::fromStdString(caption_.symbol), this));
    auto* title = new ElidedLabel(QString::fromStdString(caption_.title), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(style::callout(QFont::Bold));
    setColor(title, Qt::white);
    row->addWidget(title, 1);
    if (caption_.phase == zand::PluginTransientCaption::Phase::active)
        row->addWidget(new Spinner(this));
    column->addLayout(row);

    fullText_ =
        caption_.text.empty() ? QStringLiteral("Listening\u2026") : QString::fromStdString(caption_.text);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("text"));
    // Plugin text that looks like markup is shown literally instead of being rendered as rich
    // text.
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(style::callout());
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setColor(text_, Qt::white);
    column->addWidget(text_);

    auto* detail = new ElidedLabel(QString::fromStdString(caption_.detail), this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setFont(style::caption());
    setColor(detail, QColor(255, 255, 255, 150));
    column->addWidget(detail);
    column->addStretch(1);
    // Needs both fullText_ and text_, so it comes after they are set.
    fitText();
}

QString TransientCaptionView::shownText() const {
    return text_->text();
}

int TransientCaptionView::shownTextLines() const {
    return lines_;
}

void TransientCaptionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitText();
}

// Breaks the full text into lines at the current width and hands the label the result with
// explicit newlines. It starts from fullText_ each time, not from the label, so a card that grows
// again gets back words that were cut earlier.
void TransientCaptionView::fitText() {
    // The 32 are the left and right margins of 16 each; the minimum of 1 keeps the line width
    // positive when the card is narrower than that.
    const int width = std::max(1, this->width() - 32);
    const QFontMetricsF metrics(text_->font());
    QTextLayout layout(fullText_, text_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, since it decides how much text
        // the line takes.
        line.setLineWidth(width);
        // When one line is left, it gets everything from its start to the end of the text.
        // simplified() turns line breaks in that rest into spaces, so it stays a single line.
        if (lines.size() == maximumTextLines - 1) {
            // The last line takes the rest, cut where it no longer fits.
            lines.append(
                metrics.elidedText(fullText_.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(fullText_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    lines_ = static_cast<int>(lines.size());
    text_->setText(lines.join(QLatin1Char('\n')));
}

void TransientCaptionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1 wide outline on pixel centres and keeps its
    // outer edge inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, QColor(28, 28, 32, 224));
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.drawPath(path);
}

} // namespace kyrozand
