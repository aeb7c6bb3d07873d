/*
 * Lays out the workflow window and keeps it in step with the AutomationStore. Each changed signal
 * runs refresh(), which creates, updates or removes the strip for the active run and then settles
 * which decision card is due. A card is rebuilt only when the review or checkpoint it stands for
 * has changed. The card belongs to no layout, so placeCard() centres it over the editor, again
 * after each resize. Button clicks go to the store, whose next signal brings the view up to date.
 */
#include "Features/Automations/AutomationEditorView.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Features/Automations/AutomationsWidgetView.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/WorkflowRunView.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

namespace {

// Makes a wrapping label in light grey; alpha 255 is opaque, lower values dim it.
QLabel* plain(const QString& text, const QFont& font, QWidget* parent, int alpha = 255) {
    auto* label = new QLabel(parent);
    // Workflow titles are shown through this label. Without the fixed format Qt would guess, and
    // could render a title that contains markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE, alpha));
    label->setPalette(palette);
    return label;
}

// The card takes ownership of the effect. With no offset the shadow spreads evenly to all sides.
void addShadow(QWidget* card) {
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(25);
    shadow->setOffset(0, 0);
    card->setGraphicsEffect(shadow);
}

// The checkpoint card's opaque rounded background.
class CardSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rounded shape is filled, so the editor shows through at the corners.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, QColor(0x1F, 0x1F, 0x1F));
    }
};

} // namespace

// The store is held by reference and must outlive the view. The closing refresh() is needed
// because a run may already be active when the window is built.
AutomationEditorView::AutomationEditorView(AutomationStore& store, const MakeEditor& makeEditor,
                                           std::function<void()> openModuleAccess, QWidget* parent)
    : QWidget(parent), store_(store) {
    setMinimumSize(1000, 640);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    auto* caption = plain(QStringLiteral("Local workflows · changes are reviewed before execution"),
                          panelFont(11), this, 150);
    // plain() turns wrapping on, but the header has to stay on one line.
    caption->setWordWrap(false);
    header->addWidget(caption);
    header->addStretch(1);
    auto* access = new QPushButton(QStringLiteral("Module access…"), this);
    access->setObjectName(QStringLiteral("moduleAccess"));
    // The callback may be empty; the button then does nothing.
    connect(access, &QPushButton::clicked, this, [open = std::move(openModuleAccess)] {
        if (open)
            open();
    });
    header->addWidget(access);
    column_->addLayout(header);

    stripHolder_ = new QWidget(this);
    auto* strip = new QVBoxLayout(stripHolder_);
    strip->setContentsMargins(16, 0, 16, 8);
    column_->addWidget(stripHolder_);
    // A hidden widget takes no room in the layout, so the strip's margins leave no gap while
    // nothing runs.
    stripHolder_->hide();

    // Without a factory an empty widget takes the editor's place, so the stretch still pushes the
    // header to the top.
    QWidget* editor = makeEditor ? makeEditor(this) : new QWidget(this);
    column_->addWidget(editor, 1);

    connect(&store_, &AutomationStore::changed, this, &AutomationEditorView::refresh);
    refresh();
}

void AutomationEditorView::refresh() {
    if (const auto run = store_.activeRun()) {
        // The pointer also records whether a strip exists: the first update of a run creates it,
        // later ones reuse it.
        if (runStrip_ == nullptr) {
            runStrip_ = new WorkflowRunView(*run, true, {}, stripHolder_);
            stripHolder_->layout()->addWidget(runStrip_);
        } else {
            runStrip_->setRun(*run, {});
        }
        stripHolder_->show();
    } else if (runStrip_ != nullptr) {
        // Deleting the strip also takes it out of its layout; the pointer is cleared so that the
        // next run builds a new one.
        delete runStrip_;
        runStrip_ = nullptr;
        stripHolder_->hide();
    }

    const auto review = store_.actionReview();
    // While a review is pending the checkpoint counts as absent, which gives the review precedence
    // both in the comparison and in the choice of card.
    const std::optional<QString> checkpoint = review ? std::nullopt : store_.checkpoint();
    const std::optional<zand::Uuid> reviewID = review ? std::optional(review->id) : std::nullopt;
    // The store signals at every step, and without this test the card would be rebuilt each time
    // while someone is using it. Two checkpoints with the same title can share a card, because its
    // buttons act on the store's current state.
    if (card_ != nullptr && reviewID == cardReview_ && checkpoint == cardCheckpoint_)
        return;
    delete card_;
    card_ = nullptr;
    cardReview_ = reviewID;
    cardCheckpoint_ = checkpoint;
    if (review && store_.router() != nullptr) {
        auto* prompt = AutomationsWidgetView::reviewCard(store_, *review, this);
        prompt->setFixedSize(520, 320);
        card_ = prompt;
    } else if (checkpoint) {
        card_ = makeCheckpointCard(*checkpoint);
    }
    // A child added to a window that is already visible stays hidden until it is shown.
    if (card_ != nullptr) {
        addShadow(card_);
        card_->show();
        placeCard();
    }
}

QWidget* AutomationEditorView::makeCheckpointCard(const QString& text) {
    auto* card = new CardSurface(this);
    card->setObjectName(QStringLiteral("checkpoint"));
    card->setFixedWidth(480);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->setSpacing(18);
    auto* title = new QHBoxLayout;
    // The symbol is drawn at 44 pixels and given a pixel ratio of 2 below, so it takes up 22 by 22
    // units and stays sharp on dense screens.
    QPixmap glyph(44, 44);
    // A new pixmap has undefined contents and has to be cleared before painting.
    glyph.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and handed to the label.
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(painter, QStringLiteral("pause.circle"), QRectF(0, 0, 44, 44),
                            QColor(0xEE, 0xEE, 0xEE));
    }
    glyph.setDevicePixelRatio(2);
    auto* symbol = new QLabel(card);
    symbol->setPixmap(glyph);
    title->addWidget(symbol);
    title->addWidget(plain(QStringLiteral("Workflow paused"), panelFont(20, QFont::DemiBold), card), 1);
    rows->addLayout(title);
    auto* headline = plain(text, panelFont(13, QFont::DemiBold), card);
    headline->setObjectName(QStringLiteral("checkpointText"));
    rows->addWidget(headline);
    rows->addWidget(plain(
        QStringLiteral("Continue to the next step? Later changes still require their own action review."),
        panelFont(13), card));
    auto* buttons = new QHBoxLayout;
    auto* stop = new QPushButton(QStringLiteral("Stop workflow"), card);
    stop->setObjectName(QStringLiteral("stopWorkflow"));
    auto* resume = new QPushButton(QStringLiteral("Continue"), card);
    resume->setObjectName(QStringLiteral("continueWorkflow"));
    resume->setDefault(true);
    connect(stop, &QPushButton::clicked, this, [this] { store_.cancel(); });
    connect(resume, &QPushButton::clicked, this, [this] { store_.continueCheckpoint(); });
    buttons->addWidget(stop);
    buttons->addStretch(1);
    buttons->addWidget(resume);
    rows->addLayout(buttons);
    // Gives the card its real height before placeCard() reads its size.
    card->adjustSize();
    return card;
}

void AutomationEditorView::placeCard() {
    if (card_ == nullptr)
        return;
    // The card grows to its size hint but never beyond the view, since the upper bound is applied
    // last. A card of 480 by 260 in a view of 1000 by 640 lands at (1000 - 480) / 2 = 260 and (640
    // - 260) / 2 = 190.
    const QSize size = card_->size().expandedTo(card_->sizeHint()).boundedTo(this->size());
    card_->resize(size);
    card_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
    card_->raise();
}

void AutomationEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

} // namespace kyrozand
