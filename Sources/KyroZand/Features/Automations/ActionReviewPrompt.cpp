/*
 * Builds a small card that asks for a yes or no on one action run and passes the answer to the
 * router. The constructor lays out the title, texts and buttons, and both buttons lead to
 * `answer`, which makes the router call and shows any exception's text in a label that starts
 * hidden. The run is a copy taken at construction, so the title shown and the id sent back stay
 * those of that moment. The router is held by reference and must outlive the widget.
 */
#include "Features/Automations/ActionReviewPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "zand/ActionRouter.h"

namespace kyrozand {

namespace {
// Plain text format keeps a title containing something like <b> from being read as markup. The
// palette is copied, changed in its text role only and set back.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}
} // namespace

ActionReviewPrompt::ActionReviewPrompt(zand::ActionRouter& router, zand::ActionRun run, QWidget* parent)
    : QWidget(parent), router_(router), run_(std::move(run)) {
    setObjectName(QStringLiteral("actionReview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* title = new PanelButton(this);
    title->setSymbol(QStringLiteral("checkmark.shield"));
    title->setText(QStringLiteral("Review action"));
    title->setFont(panelFont(13, QFont::DemiBold));
    // Disabled because this button serves only as a heading with a symbol and takes no clicks.
    title->setEnabled(false);
    column->addWidget(title, 0, Qt::AlignLeft);
    column->addWidget(plain(QString::fromStdString(run_.definition.title), panelFont(12, QFont::Medium),
                            QColor(0xEE, 0xEE, 0xEE), this));
    column->addWidget(plain(QStringLiteral("Only this action will run. Undo is not supplied by this action."),
                            panelFont(11), QColor(0xEE, 0xEE, 0xEE, 160), this));
    error_ = plain(QString(), panelFont(11), QColor(0xFF, 0x95, 0x00), this);
    // A hidden widget takes no room in the layout, so the card grows only once there is an error
    // to show.
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* decline = new PanelButton(this);
    decline->setObjectName(QStringLiteral("declineAction"));
    decline->setText(QStringLiteral("Decline"));
    decline->setPadding(QMarginsF(10, 4, 10, 4));
    decline->setHighlight(QColor(255, 255, 255, 30), 6);
    auto* confirm = new PanelButton(this);
    confirm->setObjectName(QStringLiteral("confirmAction"));
    confirm->setText(QStringLiteral("Confirm action"));
    confirm->setPadding(QMarginsF(10, 4, 10, 4));
    confirm->setHighlight(QColor(0x0A, 0x84, 0xFF), 6);
    buttons->addWidget(decline);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(decline, &QAbstractButton::clicked, this, [this] { answer(false); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { answer(true); });
}

void ActionReviewPrompt::answer(bool confirm) {
    const zand::RouterTime now = zand::RouterClock::system().now();
    try {
        if (confirm)
            router_.approve(run_.id, now);
        else
            router_.cancel(run_.id, now);
    } catch (const std::exception& error) {
        // The buttons stay enabled after a failure, so the user can answer again; a further error
        // replaces this text.
        error_->setText(QString::fromStdString(error.what()));
        error_->show();
    }
}

void ActionReviewPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // Alpha 30 of 255 is about 12% orange, so what lies behind the card shows through.
    painter.fillPath(shape, QColor(255, 149, 0, 30));
}

} // namespace kyrozand
