/*
 * Shows the automations card, for the whole library or pinned to one workflow. A store change
 * calls `refresh`, which queues a single rebuild; the rebuild reads the store afresh and replaces
 * the rows of the list, while header, scroll area and footer last as long as the card. Rows hold
 * no state of their own: their buttons call the store or pick a past run to inspect, and the
 * result comes back through another refresh. The editor opener and the participant names are set
 * from outside and shared by all cards.
 */
#include "Features/Automations/AutomationsWidgetView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/WorkflowRunView.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ProgramLocale.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

const QColor kForeground(0xEE, 0xEE, 0xEE);
const QColor kSecondary(0xEE, 0xEE, 0xEE, 150);

// A static inside a function, made on first use, so it can be set before the first card exists.
// One value serves all cards, and it is empty until set.
PluginActionReviewView::Names& participantNamesSlot() {
    static PluginActionReviewView::Names names;
    return names;
}

std::function<void()>& openEditorSlot() {
    static std::function<void()> open;
    return open;
}

// Titles, notices and messages come from data, so the format is fixed to plain text: a title such
// as "<b>x</b>" is shown as typed and not rendered.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

PanelButton* button(const QString& title, const QString& name, QWidget* parent,
                    QColor highlight = QColor(255, 255, 255, 30)) {
    auto* b = new PanelButton(parent);
    b->setObjectName(name);
    b->setText(title);
    b->setFont(panelFont(12, QFont::Medium));
    b->setPadding(QMarginsF(9, 4, 9, 4));
    b->setHighlight(highlight, 6);
    return b;
}

// Panel buttons draw the same whether enabled or not; a disabled one fades.
void setUsable(QAbstractButton* button, bool usable) {
    button->setEnabled(usable);
    // The fade is not taken off again for a usable button, so this suits a button that is set
    // once. The workflow rows get new buttons at each rebuild.
    if (!usable) {
        auto* fade = new QGraphicsOpacityEffect(button);
        fade->setOpacity(0.4);
        button->setGraphicsEffect(fade);
    }
}

// A rounded area in a flat colour.
class Tile final : public QWidget {
public:
    Tile(QColor color, double radius, QWidget* parent) : QWidget(parent), color_(color), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, color_);
    }

private:
    QColor color_;
    double radius_;
};

// A symbol that says what the text beside it says: drawn in the foreground of where it
// stands, not a control (no focus, no press), so nothing reads it out apart from its text.
class Mark final : public QWidget {
public:
    Mark(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // `paintEvent` leaves 1.5 free on each side, so the symbol itself is drawn 13 by 13.
    [[nodiscard]] QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint, so the mark follows the foreground of the place
        // it stands in.
        PanelSymbols::paint(painter, symbol_, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5),
                            PanelForeground::at(*this));
    }

private:
    QString symbol_;
};

// One past run: its title, and its phase with a chevron at the trailing edge.
class RecentRunRow final : public QAbstractButton {
public:
    // The title is kept as the button's own text and the phase apart from it, because only the
    // title is shortened when the row is narrow.
    RecentRunRow(QString title, QString phase, QWidget* parent)
        : QAbstractButton(parent), phase_(std::move(phase)) {
        setText(std::move(title));
        setObjectName(QStringLiteral("recentRun"));
        setFont(panelFont(11));
        setCursor(Qt::PointingHandCursor);
    }
    [[nodiscard]] const QString& phase() const { return phase_; }
    // One line of text plus 8, which `paintEvent` takes off again as 4 above and 4 below.
    [[nodiscard]] QSize sizeHint() const override { return QSize(200, QFontMetrics(font()).height() + 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font());
        painter.setPen(kSecondary);
        const QFontMetrics metrics(font());
        const QRect box = rect().adjusted(0, 4, 0, -4);
        const int chevron = 10;
        const int phaseWidth = metrics.horizontalAdvance(phase_);
        // Placed from the right edge inwards, so the phase is kept whole. In a row 200 wide
        // `box.right()` is 199; with a phase 50 wide the chevron starts at 189, the phase at 135,
        // and the title gets 135 - 8 = 127.
        const QRect phaseBox(box.right() - chevron - 4 - phaseWidth, box.top(), phaseWidth, box.height());
        painter.drawText(phaseBox, Qt::AlignVCenter | Qt::AlignLeft, phase_);
        PanelSymbols::paint(painter, QStringLiteral("chevron.right"),
                            QRectF(box.right() - chevron, box.center().y() - chevron / 2.0, chevron, chevron),
                            kSecondary);
        // In a row narrower than its phase and chevron the difference turns negative; the title
        // then gets no room instead of a negative width.
        const int titleRoom = std::max(0, phaseBox.left() - 8 - box.left());
        painter.drawText(QRect(box.left(), box.top(), titleRoom, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, titleRoom));
    }

private:
    QString phase_;
};

bool hasNodeOfKind(const zand::WorkflowDocument& document, zand::WorkflowNode::Kind kind) {
    return std::any_of(document.nodes.begin(), document.nodes.end(),
                       [kind](const zand::WorkflowNode& node) { return node.data.kind == kind; });
}

} // namespace

// Builds the parts that stay and leaves the list empty for `rebuild`. The first rebuild is called
// directly and not queued, so the card has its content before it is first shown.
AutomationsWidgetView::AutomationsWidgetView(AutomationStore& store, std::optional<zand::Uuid> workflowID,
                                             QWidget* parent)
    : QWidget(parent), store_(store), workflowID_(workflowID) {
    setObjectName(QStringLiteral("automationsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(new Mark(QStringLiteral("point.3.connected.trianglepath.dotted"), this));
    titleLabel_ = plain(QString(), panelFont(13, QFont::DemiBold), kForeground, this);
    titleLabel_->setObjectName(QStringLiteral("cardTitle"));
    header->addWidget(titleLabel_, 1);
    auto* openEditor = button(QStringLiteral("Open editor"), QStringLiteral("openEditor"), this);
    // The slot is read at the click, not when the card is made, so an opener set later still
    // works; while none is set the click does nothing.
    connect(openEditor, &QAbstractButton::clicked, this, [] {
        if (const auto open = openEditorSlot())
            open();
    });
    header->addWidget(openEditor);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_NoSystemBackground);
    scroll->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(12);
    scroll->setWidget(content_);
    // The card's own surface shows through the list (set after `setWidget`, which fills).
    content_->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer_ = plain(QString(), panelFont(11), kSecondary, this, true);
    footer_->setObjectName(QStringLiteral("cardMessage"));
    // Room for two lines and 2 pixels more: a line spacing of 14 gives 30. A longer message is cut
    // off and does not take height from the list.
    footer_->setMaximumHeight(2 * footer_->fontMetrics().lineSpacing() + 2);
    footer->addWidget(footer_, 1);
    stop_ = button(QStringLiteral("Stop workflow"), QStringLiteral("stopWorkflow"), this,
                   QColor(0xFF, 0x95, 0x00, 90));
    connect(stop_, &QAbstractButton::clicked, this, [this] { store_.cancel(); });
    footer->addWidget(stop_);
    column->addLayout(footer);

    connect(&store_, &AutomationStore::changed, this, &AutomationsWidgetView::refresh);
    rebuild();
}

void AutomationsWidgetView::setOpenEditor(std::function<void()> open) {
    openEditorSlot() = std::move(open);
}

void AutomationsWidgetView::setParticipantNames(PluginActionReviewView::Names names) {
    participantNamesSlot() = std::move(names);
}

// Gives null while the store has no router, since a review is answered through it. Callers have to
// check before they add the card to a layout.
PluginActionReviewView* AutomationsWidgetView::reviewCard(AutomationStore& store, const zand::ActionRun& run,
                                                          QWidget* parent) {
    if (store.router() == nullptr)
        return nullptr;
    return new PluginActionReviewView(run, *store.router(), participantNamesSlot(), store.clock(), parent);
}

void AutomationsWidgetView::refresh() {
    // `exchange` sets the flag and returns its old value, so the first call queues a rebuild and
    // further ones return until it has run: five changes in one turn cost one rebuild.
    if (std::exchange(refreshPending_, true))
        return;
    // Deferred: a button of the card may be the cause, and is rebuilt only after its
    // own click has finished.
    QMetaObject::invokeMethod(this, &AutomationsWidgetView::refreshNow, Qt::QueuedConnection);
}

void AutomationsWidgetView::refreshNow() {
    // Cleared before the rebuild, so that a change reported while it runs queues another one
    // instead of being dropped.
    refreshPending_ = false;
    rebuild();
}

// Only notes the choice. `shownRun` prefers a run in progress, so the inspected one appears when
// none is active.
void AutomationsWidgetView::inspect(const zand::Uuid& run) {
    inspected_ = run;
    refresh();
}

QString AutomationsWidgetView::title() const {
    if (!workflowID_)
        return QStringLiteral("Automations");
    for (const auto& document : store_.documents())
        if (document.id == *workflowID_)
            return QString::fromStdString(document.title);
    // Reached when the pinned workflow is no longer in the store; the card stays and says so.
    return QStringLiteral("Workflow unavailable");
}

// Picks the one run the card shows in detail. A pinned card takes the last history entry of its
// workflow: with runs of A, B and A in the history, a card for A shows the third. It does not ask
// for the active run, so it finds a run in progress only through that run's history entry. The
// general card takes the active run, then the inspected one, then the last of the history.
std::optional<zand::WorkflowTimeline> AutomationsWidgetView::shownRun() const {
    const auto& history = store_.history();
    if (workflowID_) {
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            if (it->workflowID == *workflowID_)
                return *it;
        return std::nullopt;
    }
    if (auto active = store_.activeRun())
        return active;
    // An inspected id that is no longer in the history is no error: the search ends without a
    // match and the last run is shown.
    if (inspected_)
        for (const auto& record : history)
            if (record.id == *inspected_)
                return record;
    if (!history.empty())
        return history.back();
    return std::nullopt;
}

// The store's review and checkpoint are taken to belong to the active run. Comparing ids keeps the
// question from appearing below a different run, for instance on a card pinned to another
// workflow. A review goes before a checkpoint when both are set.
AutomationsWidgetView::Decision AutomationsWidgetView::decision() const {
    const auto run = shownRun();
    const auto active = store_.activeRun();
    if (!run || !active || run->id != active->id)
        return Decision::none;
    if (store_.actionReview())
        return Decision::review;
    if (store_.checkpoint())
        return Decision::checkpoint;
    return Decision::none;
}

QString AutomationsWidgetView::subtitle(std::size_t nodes, bool armed) {
    QString text =
        ProgramLocale::count(static_cast<qint64>(nodes), QStringLiteral("step"), QStringLiteral("steps"));
    if (armed)
        text += QStringLiteral(" · Watching events");
    return text;
}

// The history is read from its end, so the last entry comes first. Seven entries give the seventh
// down to the third; fewer than five give them all.
std::vector<zand::WorkflowTimeline>
AutomationsWidgetView::recentRuns(const std::vector<zand::WorkflowTimeline>& history) {
    std::vector<zand::WorkflowTimeline> recent;
    for (auto it = history.rbegin(); it != history.rend() && recent.size() < 5; ++it)
        recent.push_back(*it);
    return recent;
}

// `decision` is the timer's context, so the call is dropped when a further rebuild deletes that
// widget first. `answer` may be null or go on its own, hence the `QPointer`.
void AutomationsWidgetView::revealDecision(QWidget* decision, QWidget* answer) {
    // Every rebuild while it waits: a rebuild empties the list for a moment, which
    // loses the scroll position. After the layout has placed the new rows and the list
    // has taken their height: a timer alone can come before either on a busy machine.
    QTimer::singleShot(0, decision, [this, decision, answer = QPointer<QWidget>(answer)] {
        contentLayout_->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The order matters when the decision is taller than the list: the second call then
        // scrolls on to the button that answers it, with 10 pixels to spare below.
        scroll_->ensureWidgetVisible(decision, 0, 0);
        if (answer)
            scroll_->ensureWidgetVisible(answer, 0, 10);
    });
}

// Updates header and footer in place, then replaces the whole list. The order in which rows are
// added is the order on screen: notice, shown run with its decision, workflows, recent runs.
void AutomationsWidgetView::rebuild() {
    titleLabel_->setText(title());
    footer_->setText(store_.message());
    stop_->setVisible(store_.busy());

    // The old content stays on screen until the new is there: the control that has the
    // keyboard in it hands it to its counterpart (the same workflow's button) first.
    QList<QWidget*> old;
    // `takeAt` hands over the layout item but leaves its widget a child of `content_`. The item is
    // deleted here; the widget goes at the end of the rebuild. The closing stretch has no widget,
    // so its item is simply deleted.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            old.append(widget);
        delete item;
    }
    const zand::KeyboardHandOver handOver(old);

    if (const auto& notice = store_.notice()) {
        auto* banner = new Tile(QColor(0x00, 0xC7, 0xBE, 31), 10, content_);
        banner->setObjectName(QStringLiteral("noticeBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(10, 10, 10, 10);
        row->addWidget(plain(*notice, panelFont(12), kForeground, banner, true), 1);
        auto* dismiss = button(QStringLiteral("Dismiss"), QStringLiteral("dismissNotice"), banner);
        connect(dismiss, &QAbstractButton::clicked, this, [this] { store_.setNotice(std::nullopt); });
        row->addWidget(dismiss);
        contentLayout_->addWidget(banner);
    }

    if (const auto run = shownRun()) {
        WorkflowRunView::Results results;
        // The store holds results for one run at a time. For any other run the view gets an empty
        // set, so a past run is not shown with results that are not its own.
        if (store_.resultRun() == run->id)
            results = store_.results();
        contentLayout_->addWidget(new WorkflowRunView(*run, false, std::move(results), content_));
        switch (decision()) {
        case Decision::review:
            // `decision` has just found `actionReview` set, so it can be dereferenced; the same
            // holds for `checkpoint` in the next case. The card itself can still be null without a
            // router, and then the run is shown without a question.
            if (auto* card = reviewCard(store_, *store_.actionReview(), content_)) {
                contentLayout_->addWidget(card);
                // The button is found by its object name inside the review card. If the card has
                // none of that name, null is passed on and only the card is scrolled into view.
                revealDecision(card, card->findChild<QWidget*>(QStringLiteral("confirmAction")));
            }
            break;
        case Decision::checkpoint: {
            auto* banner = new Tile(QColor(0xFF, 0x95, 0x00, 31), 10, content_);
            banner->setObjectName(QStringLiteral("checkpointBanner"));
            auto* row = new QHBoxLayout(banner);
            row->setContentsMargins(10, 8, 10, 8);
            row->addWidget(new Mark(QStringLiteral("pause.circle"), banner));
            auto* label =
                new PanelLabel(*store_.checkpoint(), panelFont(12, QFont::Medium), QColor(), 0, banner);
            label->setObjectName(QStringLiteral("checkpointText"));
            row->addWidget(label, 1);
            auto* proceed = button(QStringLiteral("Continue workflow"), QStringLiteral("continueWorkflow"),
                                   banner, QColor(0x0A, 0x84, 0xFF));
            connect(proceed, &QAbstractButton::clicked, this, [this] { store_.continueCheckpoint(); });
            row->addWidget(proceed);
            contentLayout_->addWidget(banner);
            revealDecision(banner, proceed);
            break;
        }
        case Decision::none:
            break;
        }
    }

    // These point into the store's own list, so they must not be kept beyond this rebuild; the
    // click handlers below take a copy.
    std::vector<const zand::WorkflowDocument*> documents;
    for (const auto& document : store_.documents())
        if (!workflowID_ || document.id == *workflowID_)
            documents.push_back(&document);
    if (documents.empty()) {
        auto* empty = plain(QStringLiteral("Create your first workflow in the visual editor."), panelFont(12),
                            kSecondary, content_, true);
        empty->setObjectName(QStringLiteral("emptyLibrary"));
        empty->setContentsMargins(0, 16, 0, 16);
        contentLayout_->addWidget(empty);
    }
    for (const zand::WorkflowDocument* document : documents) {
        auto* row = new Tile(QColor(255, 255, 255, 10), 10, content_);
        row->setObjectName(QStringLiteral("workflowRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(
            plain(QString::fromStdString(document->title), panelFont(12, QFont::Medium), kForeground, row));
        auto* sub = plain(subtitle(document->nodes.size(), store_.armed().contains(document->id)),
                          panelFont(11), kSecondary, row);
        sub->setObjectName(QStringLiteral("workflowSubtitle"));
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        auto* simulate = button(QStringLiteral("Simulate"), QStringLiteral("simulateWorkflow"), row);
        auto* run = button(QStringLiteral("Run"), QStringLiteral("runWorkflow"), row);
        setUsable(simulate, !store_.busy());
        // A workflow with an event node cannot be run by hand from here, though it can be
        // simulated. While the store is busy neither button can be pressed.
        setUsable(run, !store_.busy() && !hasNodeOfKind(*document, zand::WorkflowNode::Kind::event));
        // A click may come after the store's list has changed, when the pointer would no longer be
        // valid. The copy also means that the workflow runs as it was when the row was built.
        const zand::WorkflowDocument copy = *document;
        // Both buttons make the same call but for the second argument, true for a simulation. The
        // random id is made inside the handler, so each click gets a new one.
        connect(simulate, &QAbstractButton::clicked, this,
                [this, copy] { store_.run(copy, true, {}, false, {}, zand::Uuid::random()); });
        connect(run, &QAbstractButton::clicked, this,
                [this, copy] { store_.run(copy, false, {}, false, {}, zand::Uuid::random()); });
        line->addWidget(simulate);
        line->addWidget(run);
        contentLayout_->addWidget(row);
    }

    // A pinned card leaves this list out. `shownRun` does not look at the inspected run there, so
    // choosing a row would have no effect.
    if (!workflowID_) {
        for (const auto& record : recentRuns(store_.history())) {
            auto* row = new RecentRunRow(QString::fromStdString(record.title),
                                         WorkflowRunView::capitalised(record.phase), content_);
            // Copied because `record` belongs to a temporary list that is gone once the loop ends,
            // long before a click.
            const zand::Uuid id = record.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { inspect(id); });
            contentLayout_->addWidget(row);
        }
    }
    // Takes up the spare height, so that a short list stays at the top instead of being spread
    // over the card.
    contentLayout_->addStretch(1);
    QList<QWidget*> arriving;
    for (int i = 0; i < contentLayout_->count(); ++i) {
        if (QWidget* widget = contentLayout_->itemAt(i)->widget())
            arriving.append(widget);
    }
    // Has to come before the old widgets are hidden: Qt moves the focus away from a widget that
    // gets hidden, and the place of the keyboard would be lost. The stop button is passed along
    // only while it is on screen.
    handOver.handTo(arriving, stop_->isVisible() ? stop_ : nullptr);
    for (QWidget* widget : std::as_const(old)) {
        // The old widgets are out of the layout but still children of `content_`, so they are
        // hidden at once to keep them from showing among the new rows. Deleting waits for the
        // event loop, when no handler of theirs is still running.
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace kyrozand
