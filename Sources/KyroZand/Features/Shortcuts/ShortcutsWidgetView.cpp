/*
 * Lays out the shortcuts widget, a header with title, search field and refresh button over a stack
 * of three pages: chip grid, loading indicator and message. The manager holds the list, the load
 * state and the search text; user actions call it, and its signals lead back to `refreshContent`,
 * which chooses the page. The current page of the stack also serves as the view's own state, read
 * by the keyboard handling. One spinner drives both the refresh button and the loading page.
 */
#include "Features/Shortcuts/ShortcutsWidgetView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Features/Shortcuts/ShortcutsChipDelegate.h"
#include "Features/Shortcuts/ShortcutsChipModel.h"
#include "Features/Shortcuts/ShortcutsEmptyStateView.h"
#include "Features/Shortcuts/ShortcutsGrid.h"
#include "Features/Shortcuts/ShortcutsManager.h"
#include "Features/Shortcuts/ShortcutsSearchField.h"
#include "Features/Shortcuts/ShortcutsSpinner.h"
#include "Features/Shortcuts/ShortcutsTool.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"

namespace kyrozand {

using namespace ShortcutsColors;
using Kind = ShortcutsLoadState::Kind;

namespace {

// "Shortcuts" after its symbol, kept at full width while the search field gives way.
class TitleLabel final : public QWidget {
public:
    explicit TitleLabel(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Shortcuts"));
        // The widget's title, read as the heading of what follows it.
        AccessibleControls::setRole(this, QAccessible::Heading);
    }
    [[nodiscard]] QSize sizeHint() const override {
        // The width is the 13-point symbol, a gap of 5 and the text, rounded up so the last letter
        // is not cut. `paintEvent` starts the text at 18, the sum of the first two, and uses the
        // same font; the numbers must change together.
        const QFontMetricsF metrics(panelFont(12, QFont::DemiBold));
        return QSize(int(std::ceil(13 + 5 + metrics.horizontalAdvance(QStringLiteral("Shortcuts")))),
                     int(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PanelSymbols::paint(painter, QStringLiteral("app.connected.to.app.below.fill"),
                            QRectF(0, (height() - 13) / 2.0, 13, 13), white(0.85));
        painter.setFont(panelFont(12, QFont::DemiBold));
        painter.setPen(white(0.85));
        painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Shortcuts"));
    }
};

// A 22-point circle with the refresh symbol, or the activity indicator while loading.
class RefreshButton final : public QAbstractButton {
public:
    RefreshButton(ShortcutsSpinner& spinner, QWidget* parent) : QAbstractButton(parent), spinner_(spinner) {
        setFixedSize(22, 22);
        setToolTip(QStringLiteral("Refresh shortcut list"));
        setAccessibleName(QStringLiteral("Refresh shortcut list"));
        setCursor(Qt::ArrowCursor);
        // The spinner does not know its viewers, so each one repaints itself on a step.
        connect(&spinner_, &ShortcutsSpinner::stepped, this, [this] { QWidget::update(); });
    }
    // Switches the button and the shared spinner together. The loading page has no switch of its
    // own and turns because this was called. Disabling the button keeps a second click from asking
    // for another refresh during a load.
    void setLoading(bool loading) {
        loading_ = loading;
        setEnabled(!loading);
        spinner_.setSpinning(loading);
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.08));
        painter.drawEllipse(QRectF(rect()));
        // The phase is read from the spinner at paint time, so a repaint for some other reason
        // still shows the right step.
        if (loading_)
            ShortcutsSpinner::paint(painter, QRectF(rect()).center(), 10 * 0.65, white(), spinner_.phase());
        else
            PanelSymbols::paint(painter, QStringLiteral("arrow.clockwise"), QRectF(5.5, 5.5, 11, 11),
                                white(0.7));
    }

private:
    // Not owned here: the spinner is a child of the enclosing view.
    ShortcutsSpinner& spinner_;
    bool loading_ = false;
};

// The activity indicator over "Loading shortcuts…", centred.
class LoadingView final : public QWidget {
public:
    LoadingView(ShortcutsSpinner& spinner, QWidget* parent) : QWidget(parent), spinner_(spinner) {
        connect(&spinner_, &ShortcutsSpinner::stepped, this, [this] { QWidget::update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = panelFont(12);
        const double textHeight = QFontMetricsF(font).height();
        // Centres a block made of the 16-point indicator, a gap of 8 and one line of text. With a
        // height of 100 and a text height of 16, `top` is 30, the indicator is centred at 38 with
        // radius 8, and the text starts at 54.
        const double top = (height() - (16 + 8 + textHeight)) / 2;
        ShortcutsSpinner::paint(painter, QPointF(width() / 2.0, top + 8), 8, white(), spinner_.phase());
        painter.setFont(font);
        painter.setPen(white(0.55));
        painter.drawText(QRectF(0, top + 24, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("Loading shortcuts\u2026"));
    }

private:
    ShortcutsSpinner& spinner_;
};

} // namespace

// The pages, header and note are built first, then the signals are connected, and the closing
// `refreshContent` picks the first page. The manager is held by reference and has to outlive the
// view.
ShortcutsWidgetView::ShortcutsWidgetView(ShortcutsManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), search_(new ShortcutsSearchField(this)),
      stack_(new QStackedWidget(this)), model_(new ShortcutsChipModel(this)) {
    auto* spinner = new ShortcutsSpinner(this);
    refresh_ = new RefreshButton(*spinner, this);
    grid_ = new ShortcutsGrid(manager_, *model_, stack_);
    loading_ = new LoadingView(*spinner, stack_);
    state_ = new ShortcutsEmptyStateView(stack_);
    stack_->addWidget(grid_);
    stack_->addWidget(loading_);
    stack_->addWidget(state_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new TitleLabel(this), 0, Qt::AlignVCenter);
    // The search field is the header item with a stretch factor, so it absorbs changes in width
    // while the title and the button keep their sizes.
    header->addWidget(search_, 1, Qt::AlignVCenter);
    header->addStretch(0);
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(stack_, 1);
    // One line under the buttons: its first sentence, the rest in the tooltip.
    listNote_ = new PanelLabel(QString(), panelFont(10), QColor(), 0, this);
    listNote_->setObjectName(QStringLiteral("shortcutsListNote"));
    listNote_->setForegroundOpacity(0.55);
    listNote_->hide();
    column->addWidget(listNote_);

    // The search text makes a round trip: an edit goes to the manager, whose change signal runs
    // `refreshContent`, which writes the manager's text back to the field. A search cleared from
    // the message page therefore empties the field as well.
    connect(search_, &ShortcutsSearchField::edited, &manager_, &ShortcutsManager::setSearchText);
    connect(search_->input(), &QLineEdit::returnPressed, this, &ShortcutsWidgetView::runFirstMatch);
    // The filter is placed on the inner line edit, since that is the widget that receives the key
    // presses.
    search_->input()->installEventFilter(this);
    connect(refresh_, &QAbstractButton::clicked, &manager_, &ShortcutsManager::refresh);
    for (auto signal : {&ShortcutsManager::loadStateChanged, &ShortcutsManager::shortcutsChanged,
                        &ShortcutsManager::searchTextChanged, &ShortcutsManager::storedNamesChanged})
        connect(&manager_, signal, this, &ShortcutsWidgetView::refreshContent);
    refreshContent();
}

// Return in the search field runs the first chip. The page is checked as well as the row count,
// because the model can still hold earlier items while a message or the loading page is on top.
void ShortcutsWidgetView::runFirstMatch() {
    if (content() != Content::grid || model_->rowCount() == 0)
        return;
    const ShortcutsItem item = model_->item(0);
    // A shortcut that is already running is left alone, so pressing Return repeatedly does not
    // start it again.
    if (!manager_.runningNames().contains(item.name()))
        manager_.run(item);
}

bool ShortcutsWidgetView::eventFilter(QObject* watched, QEvent* event) {
    // Down in the search field goes on into the chips, at the first one.
    if (watched == search_->input() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && content() == Content::grid &&
        model_->rowCount() > 0) {
        // Consumed, so the line edit does not see the key as well. With no chips to move to, the
        // event takes the normal path below.
        grid_->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Each time the widget appears the manager gets a chance to refresh; the settings pane makes the
// same call.
void ShortcutsWidgetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    manager_.refreshOnAppear();
}

// Derived from the stack and not stored, so it cannot disagree with what is on screen. Whatever is
// neither the grid nor the loading page counts as a message.
ShortcutsWidgetView::Content ShortcutsWidgetView::content() const {
    if (stack_->currentWidget() == grid_)
        return Content::grid;
    return stack_->currentWidget() == loading_ ? Content::loading : Content::state;
}

// Sets the note, the search field and the refresh button in each case, then chooses one page. It
// reads everything from the manager, so the same handler serves all four signals.
void ShortcutsWidgetView::refreshContent() {
    const ShortcutsLoadState& state = manager_.loadState();
    // Said while the list it belongs to is shown, loaded or loading again.
    const QString& note = manager_.listNote();
    const bool showNote = !note.isEmpty() && !state.is(Kind::unavailable) && !state.is(Kind::failed);
    // Just the text before the first line break is shown; the tooltip and the accessible
    // description carry the full note.
    listNote_->setText(note.section(QLatin1Char('\n'), 0, 0));
    listNote_->setToolTip(note);
    listNote_->setAccessibleDescription(note);
    listNote_->setVisible(showNote);
    search_->setText(manager_.searchText());
    // The member has the base type because the button's class is local to this source file. The
    // cast holds as long as the constructor creates a `RefreshButton` for it.
    static_cast<RefreshButton*>(refresh_)->setLoading(state.is(Kind::loading));
    // The message page is given callbacks that run after this function has returned, so they
    // capture this pointer by value and nothing that lives on this stack frame.
    ShortcutsManager* manager = &manager_;
    // Fills the message page before bringing it to the front. It returns nothing, which lets the
    // cases below write `return showState(...)` to show a message and leave in one statement.
    const auto showState = [this](const QString& icon, const QString& title, const QString& message,
                                  const QString& action, std::function<void()> perform, bool reason = false) {
        state_->show(icon, title, message, action, std::move(perform), reason);
        stack_->setCurrentWidget(state_);
    };

    switch (state.kind) {
    case Kind::unavailable:
        return showState(
            QStringLiteral("questionmark.app.dashed"), QStringLiteral("Shortcuts Unavailable"), state.message,
            QStringLiteral("Try Again"), [manager] { manager->refresh(); }, true);
    case Kind::failed:
        return showState(
            QStringLiteral("exclamationmark.triangle"), QStringLiteral("Couldn't Load Shortcuts"),
            state.message, QStringLiteral("Retry"), [manager] { manager->refresh(); }, true);
    case Kind::idle:
    case Kind::loading:
        // The loading page is for when there is nothing to show yet. During a reload the existing
        // chips stay in place and usable, and the refresh button alone shows the activity.
        if (manager_.allShortcuts().isEmpty()) {
            stack_->setCurrentWidget(loading_);
            return;
        }
        updateChips();
        stack_->setCurrentWidget(grid_);
        return;
    case Kind::loaded:
        break;
    }
    // From here on the list is loaded. An empty list is handled before the chips, so that it is
    // not mistaken below for a failed search or for hidden shortcuts.
    if (manager_.allShortcuts().isEmpty())
        return showState(
            QStringLiteral("app.connected.to.app.below.fill"), QStringLiteral("No Shortcuts Yet"),
            QStringLiteral("Create shortcuts in the Shortcuts folder and they will show up here."),
            QStringLiteral("Open Shortcuts Folder"), [] { ShortcutsTool::openFolder(); });
    // The model is filled first because the next test asks it whether anything is left to show.
    updateChips();
    if (!model_->items().isEmpty()) {
        stack_->setCurrentWidget(grid_);
        return;
    }
    // Shortcuts exist but none became a chip. A search is taken as the cause before hiding is, so
    // if both apply, the user is first offered to clear the search.
    if (!manager_.searchText().isEmpty())
        return showState(QStringLiteral("magnifyingglass"), QStringLiteral("No Matches"),
                         QStringLiteral("No shortcut name contains \u201C") + manager_.searchText() +
                             QStringLiteral("\u201D."),
                         QStringLiteral("Clear Search"), [manager] { manager->setSearchText(QString()); });
    // With no search text left to blame, hiding is what remains, so the action offered brings the
    // shortcuts back.
    showState(QStringLiteral("eye.slash"), QStringLiteral("All Shortcuts Hidden"),
              QStringLiteral("Every shortcut is hidden. Show some again from KyroZand settings."),
              QStringLiteral("Unhide All"), [manager] { manager->unhideAll(); });
}

// The manager decides which shortcuts belong in the widget; nothing is filtered here, so
// `runFirstMatch` runs the first one in the manager's order.
void ShortcutsWidgetView::updateChips() {
    model_->setItems(manager_.widgetShortcuts());
}

} // namespace kyrozand
