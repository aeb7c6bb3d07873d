/*
 * Shows one control card: symbol, title, subtitle and value, and below them either a row of action
 * buttons or a question with "Cancel" and "Confirm". The content is a function of card_ and
 * reviewing_, the action that waits for an answer; a change to either is followed by rebuild(),
 * which replaces the whole content widget. A press runs an action at once through invoke_ or parks
 * it in reviewing_, and "Confirm" then runs it. Hiding the card drops a parked action and leaves
 * the rebuild to the next show, with stale_ as the reminder.
 */
#include "Plugins/Views/PluginInlineCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Plugins/Views/ControlGridRules.h"
#include "Support/ElidedLabel.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"
#include "zand/widgets/Symbols.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A symbol drawn from the shared catalogue.
class SymbolMark final : public QWidget {
public:
    SymbolMark(QString name, QColor color, int side, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), color_(std::move(color)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        zand::symbols::paint(painter, name_, rect(), color_);
    }

private:
    QString name_;
    QColor color_;
};

} // namespace

PluginInlineCard::PluginInlineCard(zand::PluginControlCard card, Invoke invoke, QWidget* parent)
    : QFrame(parent), card_(std::move(card)), invoke_(std::move(invoke)) {
    setObjectName(QStringLiteral("controlCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumHeight(154);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(13, 13, 13, 13);
    rebuild();
}

void PluginInlineCard::setCard(zand::PluginControlCard card) {
    // An equal value keeps the present widgets, so repeated updates don't rebuild the card under
    // the user's hands.
    if (card == card_)
        return;
    // This has to be compared before card_ is overwritten. When the actions are the same, for
    // example if just the value moved on, an open question stays as it is.
    const bool actionsChanged = card.actions != card_.actions;
    card_ = std::move(card);
    if (actionsChanged)
        reviewing_ = control_grid_rules::reviewingAfterChange(card_.actions, std::move(reviewing_));
    rebuild();
}

// An action without a confirmation runs straight away. One with a confirmation is copied into
// reviewing_ and runs nothing until "Confirm" is clicked.
void PluginInlineCard::press(const zand::PluginAction& action) {
    if (!action.enabled)
        return;
    if (!action.confirmation) {
        invoke_(action.id);
        return;
    }
    reviewing_ = action;
    rebuild();
}

// Qt also sends a hide event when the window is minimised, but isVisible() stays true then, so the
// question survives that. It is dropped when the card or one of its parents is really hidden.
void PluginInlineCard::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A confirmation never waits off screen; the action row is back when it shows
    // again (nothing is built here: the tile may be on its way out).
    if (reviewing_ && !isVisible()) {
        reviewing_.reset();
        stale_ = true;
    }
}

void PluginInlineCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // stale_ is set only if a question was dropped, so an ordinary hide and show keeps the content
    // it had.
    if (stale_) {
        stale_ = false;
        rebuild();
    }
}

void PluginInlineCard::rebuild() {
    // Everything inside is built afresh. The old content stays until the new is there,
    // so that the control that has the keyboard hands it to its counterpart; then it
    // leaves the tree (one of its buttons may be the one that called) and goes later.
    QWidget* old = std::exchange(content_, nullptr);
    const zand::KeyboardHandOver handOver({old});
    if (old != nullptr)
        outer_->removeWidget(old);
    content_ = new QWidget(this);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    outer_->addWidget(content_);
    QWidget* self = content_;
    const QColor accent = palette().color(QPalette::Highlight);

    auto* head = new QWidget(self);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    if (card_.symbol)
        headRow->addWidget(
            new SymbolMark(qs(*card_.symbol), card_.highlighted ? accent : style::secondary(), 20, head));
    auto* title = style::plainLabel(qs(card_.title), head, style::callout(QFont::DemiBold), style::primary());
    title->setObjectName(QStringLiteral("title"));
    // Two text lines plus 2 pixels is the limit, so a long title can't stretch the card: a line
    // spacing of 17 gives 36.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    headRow->addWidget(title, 1);
    layout_->addWidget(head);

    auto* subtitle = line(qs(card_.subtitle), style::caption(), style::secondary(), self);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    layout_->addWidget(subtitle);
    QFont valueFont = style::body(QFont::Medium);
    valueFont.setPixelSize(23);
    auto* value = line(qs(card_.value), valueFont, style::primary(), self);
    value->setObjectName(QStringLiteral("value"));
    layout_->addWidget(value);

    if (control_grid_rules::showsConfirmation(card_, reviewing_)) {
        // This reads reviewing_ without a check of its own, so showsConfirmation() may answer yes
        // only while an action is held there.
        const zand::PluginAction action = *reviewing_;
        auto* question = style::plainLabel(qs(action.confirmation.value_or(action.label)), self,
                                           style::caption(), style::primary());
        question->setObjectName(QStringLiteral("confirmation"));
        layout_->addWidget(question);
        auto* row = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), self);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto* confirm = new QPushButton(QStringLiteral("Confirm"), self);
        confirm->setObjectName(QStringLiteral("confirm"));
        confirm->setDefault(true);
        // The spoken name carries the card's title, since "Confirm" alone doesn't tell cards
        // apart: title "Lamp" and label "Off" give "Confirm Lamp Off".
        confirm->setAccessibleName(QStringLiteral("Confirm ") + qs(card_.title) + QLatin1Char(' ') +
                                   qs(action.label));
        row->addWidget(cancel);
        row->addStretch(1);
        row->addWidget(confirm);
        layout_->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, [this] {
            reviewing_.reset();
            rebuild();
        });
        // The id is captured by value because reviewing_ is emptied before it is used. invoke_
        // comes last, so whatever it sets off, such as a new setCard(), finds the card already
        // back on its action row.
        connect(confirm, &QPushButton::clicked, this, [this, id = action.id] {
            reviewing_.reset();
            rebuild();
            invoke_(id);
        });
    } else {
        auto* row = new QHBoxLayout;
        for (const auto& action : card_.actions) {
            auto* button = new QPushButton(zand::controlText(qs(action.label)), self);
            button->setObjectName(qs(action.id));
            button->setFont(style::caption(QFont::DemiBold));
            button->setEnabled(action.enabled);
            button->setAccessibleName(qs(card_.title) + QStringLiteral(" · ") + qs(action.label));
            // An action without a symbol of its own gets "play.fill".
            const QString symbol = qs(action.symbol.value_or("play.fill"));
            QPixmap icon(32, 32);
            // A new pixmap has undefined contents, so it is cleared before the symbol is painted
            // on it.
            icon.fill(Qt::transparent);
            {
                // The inner block ends the painter before the pixmap is made into an icon; a
                // pixmap shouldn't be copied while it is still being painted on.
                QPainter painter(&icon);
                painter.setRenderHint(QPainter::Antialiasing);
                zand::symbols::paint(painter, symbol, QRectF(0, 0, 32, 32), style::primary());
            }
            button->setIcon(QIcon(icon));
            // The lambda holds its own copy of the action, so it doesn't depend on card_.actions,
            // which setCard() replaces.
            connect(button, &QPushButton::clicked, this, [this, action] { press(action); });
            row->addWidget(button);
        }
        row->addStretch(1);
        layout_->addLayout(row);
        // The detail belongs to this branch alone: while a question is open, the question and its
        // two buttons take this space.
        auto* detail = style::plainLabel(qs(card_.detail), self, style::caption2(), style::secondary());
        detail->setObjectName(QStringLiteral("detail"));
        detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 2 + 2);
        layout_->addWidget(detail);
    }
    layout_->addStretch(1);
    // The hand-over needs the new controls in place and the old ones not yet hidden, because
    // hiding a widget that has the keyboard makes Qt move the focus elsewhere.
    handOver.handTo({content_});
    if (old != nullptr) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void PluginInlineCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the 1-pixel outline inside the widget: at a width of 200 its
    // centre runs from 0.5 to 199.5, so the stroke covers 0 to 200 without being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    // A highlighted card is tinted with the palette's highlight colour at 13% opacity, any other
    // with white at 4.5%, so what lies behind the card shows through both.
    QColor fill = card_.highlighted ? palette().color(QPalette::Highlight) : QColor(Qt::white);
    fill.setAlphaF(card_.highlighted ? 0.13f : 0.045f);
    painter.fillPath(path, fill);
    painter.setPen(QPen(style::white(card_.highlighted ? 0.18 : 0.08), 1));
    painter.drawPath(path);
}

} // namespace kyrozand
