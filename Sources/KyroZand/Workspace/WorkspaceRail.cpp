/*
 * Shows the workspace items as rows that can be clicked or dragged, and keeps them in step with
 * the dashboard view. The view supplies the items: refresh() compares their ids and the active id
 * with what was last shown and builds new rows only when they differ. A row offers its mouse moves
 * and releases to its drag source first and passes them to the button only when the drag leaves
 * them alone, so a click reaches rowClicked() and a drag does not.
 */
#include "Workspace/WorkspaceRail.h"
#include "Support/ShownText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

constexpr double kRowPadding = 8;
constexpr double kIcon = 32;

// Up to `lines` lines of `text` wrapped into `width`, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, double width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line break is worked out by setLineWidth(), so the line's start and length are read
        // only after it.
        line.setLineWidth(width);
        start = line.textStart();
        out.append(text.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    if (!out.isEmpty()) {
        // `start` still marks the beginning of the last line laid out, so `rest` is that line and
        // all the text after it. With three lines' worth of text and a limit of two, the second
        // entry becomes lines two and three together, cut to the width with an ellipsis. Text that
        // fits is left whole.
        const QString rest = text.mid(start).trimmed();
        out.last() = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    }
    return out;
}

} // namespace

// The drag source reads the id from item_, not from the parameter, which has been moved from by
// then. This needs item_ to stay declared before drag_.
WorkspaceRailRow::WorkspaceRailRow(ModulesDashboardView& view, WorkspaceChoice item, bool active,
                                   QWidget* parent)
    : QAbstractButton(parent), view_(view), item_(std::move(item)), active_(active),
      drag_(this, &view, item_.id) {
    const QString zone = QStringLiteral("rail:") + item_.id;
    setObjectName(zone);
    WorkspaceDropFrames::setZone(this, zone);
    setAccessibleName((view.editingInWindow() ? QStringLiteral("Arrange ") : QStringLiteral("Show ")) +
                      item_.name);
    // The row of the item on the stage carries the selected state.
    setCheckable(true);
    // nextCheckState() does nothing, so a click does not toggle this state. A new active item
    // shows up when refresh() builds new rows.
    setChecked(active_);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { view_.rowClicked(item_); });
}

// The height leaves room for two lines of text even when the name needs one, so rows stay equally
// tall. With a line spacing of 15 the two lines take 30, the icon's 32 wins and the row is 48
// high; with a spacing of 18 it is 36 + 16 = 52.
QSize WorkspaceRailRow::sizeHint() const {
    const QFontMetricsF metrics(style::callout());
    const double twoLines = std::ceil(metrics.lineSpacing() * 2);
    return QSize(120, static_cast<int>(std::max(kIcon, twoLines) + 2 * kRowPadding));
}

void WorkspaceRailRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_) {
        QColor highlight = view_.accent();
        highlight.setAlphaF(0.2f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), 10));
    }
    const QRectF content = QRectF(rect()).adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
    ModulesDashboardView::paintChoiceIcon(
        painter, item_, QRectF(content.left(), content.center().y() - kIcon / 2, kIcon, kIcon));
    double right = content.right();
    if (view_.editingInWindow()) {
        const double handle = 11;
        PanelSymbols::paint(painter, QStringLiteral("line.3.horizontal"),
                            QRectF(right - handle, content.center().y() - handle / 2, handle, handle),
                            style::secondary());
        // The name stops 8 points short of the handle, so it has 19 points less room in the
        // customize window than in a panel.
        right -= handle + 8;
    }
    const QFont font = style::callout(active_ ? QFont::DemiBold : QFont::Normal);
    const double left = content.left() + kIcon + 8;
    // In a very narrow row `left` can pass `right`, so the width given to the line breaker stops
    // at zero.
    const QStringList lines = wrapped(ShownText::outside(item_.name), font, std::max(0.0, right - left), 2);
    const QFontMetricsF metrics(font);
    // The lines are centred as one block: with a spacing of 16, two lines start 16 above the
    // middle and a single line starts 8 above it.
    double y = content.center().y() - lines.size() * metrics.lineSpacing() / 2;
    painter.setFont(font);
    painter.setPen(isDown() ? style::secondary() : style::primary());
    for (const QString& line : lines) {
        painter.drawText(QRectF(left, y, right - left, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void WorkspaceRailRow::mousePressEvent(QMouseEvent* event) {
    // The button handles the press as well, so a press that never becomes a drag still ends as an
    // ordinary click.
    drag_.pressed(*event);
    QAbstractButton::mousePressEvent(event);
}

void WorkspaceRailRow::mouseMoveEvent(QMouseEvent* event) {
    // A move taken by the drag is kept from the base class, which would press the button down
    // again while the pointer is over the row.
    if (drag_.moved(*event)) {
        // A drag is no click.
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void WorkspaceRailRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a drag stops here, so the button does not turn it into clicked().
    if (drag_.released(*event)) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

WorkspaceRail::WorkspaceRail(ModulesDashboardView& view, bool inPanel, QWidget* parent)
    : QWidget(parent), view_(view), inPanel_(inPanel), scroll_(new QScrollArea(this)), rowsBox_(new QWidget),
      rowsLayout_(new QVBoxLayout(rowsBox_)) {
    setObjectName(QStringLiteral("rail"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 0, 10, 0);
    header->addWidget(new PanelLabel(QStringLiteral("WORKSPACE"), style::caption2(QFont::DemiBold),
                                     style::secondary(), 0, this));
    header->addStretch(1);
    // Only a panel gets this button. In the customize window hide_ stays null, which refresh()
    // checks before using it.
    if (inPanel_) {
        hide_ = new WorkspaceButton(QString(), this);
        hide_->setObjectName(QStringLiteral("hideWorkspace"));
        hide_->setAccessibleName(QStringLiteral("Hide workspace"));
        hide_->setForeground(style::secondary());
        hide_->setPadding(QMarginsF(2, 2, 2, 2));
        connect(hide_, &QAbstractButton::clicked, this, [this] { view_.hideRail(); });
        header->addWidget(hide_);
    }
    column->addLayout(header);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    WorkspaceDropFrames::setZone(scroll_->viewport(), WorkspaceDropFrames::railViewport);
    rowsLayout_->setContentsMargins(6, 0, 6, 0);
    rowsLayout_->setSpacing(6);
    // Keeps a short list at the top of the viewport instead of spreading the rows over its height.
    rowsLayout_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of rowsBox_, which was made without a parent. It also turns
    // on the box's background fill, so the fill can only be switched off after this call.
    scroll_->setWidget(rowsBox_);
    rowsBox_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    if (inPanel_) {
        customize_ = new WorkspaceButton(QStringLiteral("Customize…"), this);
        customize_->setObjectName(QStringLiteral("customize"));
        customize_->setSymbol(QStringLiteral("square.grid.2x2"), 12);
        customize_->setFont(style::callout(QFont::Medium));
        customize_->setPadding(QMarginsF(10, 2, 10, 2));
        connect(customize_, &QAbstractButton::clicked, this, [this] { view_.openCustomizer(); });
        column->addWidget(customize_, 0, Qt::AlignLeft);
    }
    manage_ = new WorkspaceButton(QStringLiteral("Manage modules"), this);
    manage_->setObjectName(QStringLiteral("manageModules"));
    manage_->setSymbol(QStringLiteral("puzzlepiece.extension"), 11);
    manage_->setFont(style::caption());
    manage_->setForeground(style::secondary());
    manage_->setPadding(QMarginsF(10, 10, 10, 10));
    connect(manage_, &QAbstractButton::clicked, this, [this] { view_.openSettings(); });
    column->addWidget(manage_, 0, Qt::AlignLeft);
}

// Read from the widget tree, in the order refresh() created the rows. A row counts for as long as
// rowsBox_ is its parent.
QList<WorkspaceRailRow*> WorkspaceRail::rows() const {
    return rowsBox_->findChildren<WorkspaceRailRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void WorkspaceRail::refresh() {
    // Done before the early return below, because the rail can change sides while its items stay
    // the same.
    if (hide_)
        hide_->setSymbol(
            view_.railOnRight() ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left"), 11);
    const QStringList ids = WorkspaceChoices::ids(view_.choices());
    const std::optional<QString> active = view_.active() ? std::optional(view_.active()->id) : std::nullopt;
    // built_ lets the first call through even when the view has no items and nothing active, which
    // would otherwise equal the initial empty state. The ids are compared in order, so a reordered
    // list builds new rows too.
    if (built_ && ids == shownIDs_ && active == shownActive_) {
        update();
        return;
    }
    built_ = true;
    shownIDs_ = ids;
    shownActive_ = active;
    const QList<WorkspaceRailRow*> old = rows();
    // Made while the old rows are still in place and before the new ones exist.
    const zand::KeyboardHandOver handOver(QList<QWidget*>(old.cbegin(), old.cend()));
    QList<QWidget*> added;
    for (const auto& item : view_.choices()) {
        auto* row = new WorkspaceRailRow(view_, item, active && *active == item.id, rowsBox_);
        rowsLayout_->addWidget(row);
        added.append(row);
    }
    // The keyboard goes from the old row to the new row of the same module before the
    // old rows go, once their own event (a click, a drop) has returned.
    handOver.handTo(added, manage_);
    for (WorkspaceRailRow* row : old) {
        row->hide();
        // deleteLater() waits for the event loop, so the row is detached at once; otherwise rows()
        // would return old and new rows together until then.
        row->setParent(nullptr);
        row->deleteLater();
    }
}

void WorkspaceRail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZandCardSurface{14, reduceTransparencyEnabled()}.paint(painter, QRectF(rect()));
}

void WorkspaceRail::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Hover is reported from a panel only; leaveEvent() sends the matching false under the same
    // condition.
    if (inPanel_)
        view_.hoverRail(true);
}

void WorkspaceRail::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (inPanel_)
        view_.hoverRail(false);
}

} // namespace kyrozand
