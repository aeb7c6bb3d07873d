/*
 * Shows the wings beside the notch while the panel is closed, and keeps the host told how wide
 * they are. Provider signals, five settings keys and transient events lead to refreshWings(),
 * which snapshots the sources, asks ClosedWingRules what each side holds, rebuilds only a side
 * that changed, then updates texts and measures. Measuring passes a changed wing width to the
 * host, and placeWings() sets the boxes' geometry around the gap. Size changes inside a wing come
 * back through layout requests, so content can grow or hide without a rebuild.
 */
#include "Panel/ClosedNotchView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QScreen>

#include <cmath>

#include "Panel/PanelButton.h"
#include "Panel/PanelHost.h"
#include "Panel/PanelLabel.h"
#include "Panel/WingProviders.h"
#include "Support/MainScheduler.h"
#include "Support/ScreenCoordinates.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "ZandCore/NotchGeometry.h"

namespace kyrozand {

namespace {

// A wing: its margins around its content; `finishBox` holds the content at the wing's
// outer edge for when the wing is laid out wider than it needs (the other is wider).
QWidget* makeBox(QWidget* parent, const WingMargins& margins) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    // The casts drop fractions, so a margin of 7.5 becomes 7 pixels.
    layout->setContentsMargins(static_cast<int>(margins.leading), 0, static_cast<int>(margins.trailing), 0);
    layout->setSpacing(static_cast<int>(ClosedWingRules::liveActivitySpacing));
    // The layout puts no size limits on the box; its geometry comes from placeWings() alone, which
    // may make it wider or narrower than its content.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    box->setAttribute(Qt::WA_NoSystemBackground);
    return box;
}

// Null content is skipped, so a box can end up holding margins and a stretch only. A fixedWidth of
// 0 leaves the content at its own width.
void addContent(QWidget* box, QWidget* content, double fixedWidth = 0) {
    if (content == nullptr)
        return;
    if (fixedWidth > 0)
        content->setFixedWidth(static_cast<int>(fixedWidth));
    // The cast holds because makeBox() gives each box a QHBoxLayout.
    static_cast<QHBoxLayout*>(box->layout())->addWidget(content, 0, Qt::AlignVCenter);
}

// The stretch goes on the notch side of the content: after it on the left, before it on the right.
// Call this once the content is in, since the stretch's position depends on what the layout
// already holds.
void finishBox(QWidget* box, bool leftSide) {
    auto* layout = static_cast<QHBoxLayout*>(box->layout());
    if (leftSide)
        layout->addStretch(1);
    else
        layout->insertStretch(0, 1);
    // A child created after its parent became visible stays hidden until shown, which is the case
    // for each rebuild while the panel is on screen.
    box->show();
}

} // namespace

ClosedNotchView::ClosedNotchView(PanelHost& host, SettingsStore& settings, WingProviders& providers,
                                 MainScheduler& scheduler, QWidget* parent)
    : QWidget(parent), host_(host), settings_(settings), providers_(providers), scheduler_(scheduler) {
    setAttribute(Qt::WA_NoSystemBackground);

    connect(&providers_, &WingProviders::changed, this, &ClosedNotchView::refresh);
    connect(&providers_, &WingProviders::batteryEventArrived, this,
            [this] { showTransient(TransientEvent::battery()); });
    connect(&providers_, &WingProviders::bluetoothEventArrived, this,
            [this](const TransientEvent& event) { showTransient(event); });
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kMediaLiveActivity || key == SettingsStore::kTimerLiveActivity ||
            key == SettingsStore::kBatteryLiveActivity || key == SettingsStore::kCalendarLiveActivity ||
            key == SettingsStore::kTodosLiveActivity)
            refresh();
    });
    // Another screen can change the gap and the row height but not what the wings hold, so nothing
    // is rebuilt or measured again.
    connect(&host_, &PanelHost::screenChanged, this, [this] {
        updateGeometry();
        placeWings();
    });
    refresh();
}

ClosedNotchView::~ClosedNotchView() = default;

// Lays this view's own transient event and the current live activity settings over what the
// providers report. The result is a snapshot; a later change shows only after another refresh.
WingSources ClosedNotchView::currentSources() const {
    WingSources s = providers_.sources();
    s.transient = transient_;
    s.mediaLiveActivity = settings_.mediaLiveActivity();
    s.timerLiveActivity = settings_.timerLiveActivity();
    s.batteryLiveActivity = settings_.batteryLiveActivity();
    s.calendarLiveActivity = settings_.calendarLiveActivity();
    s.todosLiveActivity = settings_.todosLiveActivity();
    return s;
}

// Passes false so that a Bluetooth wing already showing an event is kept when something unrelated
// changes.
void ClosedNotchView::refresh() {
    refreshWings(false);
}

// newEvent tells a fresh transient event from a plain refresh. Widgets survive a refresh that
// leaves their wing's description unchanged. The new descriptions are compared with left_ and
// right_ before replacing them, and stored before the rebuilds, which read them.
void ClosedNotchView::refreshWings(bool newEvent) {
    sources_ = currentSources();
    const LeftWing left = ClosedWingRules::left(sources_);
    const RightWing right = ClosedWingRules::right(sources_);
    const bool leftChanged = !built_ || left.content != left_.content;
    // The Bluetooth wing is made for one event; a newer event makes a new one.
    const bool rightChanged = !built_ || right.content != right_.content || right.parts != right_.parts ||
                              right.margins != right_.margins ||
                              (newEvent && right.content == RightWingContent::bluetoothEvent);
    left_ = left;
    right_ = right;
    built_ = true;
    if (leftChanged)
        rebuildLeft();
    if (rightChanged)
        rebuildRight();
    // Comes after the rebuilds because new labels start empty, and before measure() because the
    // text decides a wing's width.
    updateTexts();
    measure();
}

void ClosedNotchView::rebuildLeft() {
    // Deleting the box deletes its children too, so the pointers to the label and button inside it
    // are cleared along with it.
    delete leftBox_;
    leftBox_ = nullptr;
    batteryText_ = nullptr;
    automationButton_ = nullptr;
    if (left_.content == LeftWingContent::nothing)
        return;
    QWidget* box = makeBox(this, left_.margins);
    switch (left_.content) {
    case LeftWingContent::hudPeek:
        if (providers_.hudLeft)
            addContent(box, providers_.hudLeft(box), left_.fixedWidth);
        break;
    case LeftWingContent::batteryStatus:
        // Text and colour are left empty here; updateTexts() fills them in during the same
        // refresh.
        batteryText_ = new PanelLabel(QString(), panelFont(11, QFont::Medium), QColor(), 0, box);
        addContent(box, batteryText_);
        break;
    case LeftWingContent::automationButton: {
        auto* button = new PanelButton(box);
        button->setSymbol(QStringLiteral("point.3.connected.trianglepath.dotted"));
        button->setSymbolSize(11);
        button->setFont(panelFont(11, QFont::Medium));
        button->setToolTip(QStringLiteral("Show automation progress"));
        connect(button, &QAbstractButton::clicked, this, &ClosedNotchView::showAutomationRun);
        addContent(box, button);
        automationButton_ = button;
        break;
    }
    case LeftWingContent::media:
        if (providers_.mediaLeft)
            addContent(box, providers_.mediaLeft(box));
        break;
    case LeftWingContent::nothing:
        break;
    }
    finishBox(box, true);
    box->installEventFilter(this);
    leftBox_ = box;
}

void ClosedNotchView::rebuildRight() {
    delete rightBox_;
    rightBox_ = nullptr;
    automationDetail_ = nullptr;
    if (right_.content == RightWingContent::nothing)
        return;
    QWidget* box = makeBox(this, right_.margins);
    switch (right_.content) {
    case RightWingContent::hudPeek:
        if (providers_.hudRight)
            addContent(box, providers_.hudRight(box), right_.fixedWidth);
        break;
    case RightWingContent::batteryEvent:
        if (providers_.batteryEvent)
            addContent(box, providers_.batteryEvent(box));
        break;
    case RightWingContent::bluetoothEvent:
        // The view is built from the stored event, so showTransient() has to set transient_ before
        // it refreshes.
        if (providers_.bluetoothEvent && transient_)
            addContent(box, providers_.bluetoothEvent(*transient_, box));
        break;
    case RightWingContent::automationTitle:
        automationDetail_ =
            new PanelLabel(QString(), panelFont(10, QFont::Medium), QColor(), right_.maxWidth, box);
        addContent(box, automationDetail_);
        break;
    case RightWingContent::liveActivities:
        // Parts are added in list order, which is their order from left to right. A part whose
        // provider is unset leaves view null, and addContent() skips it.
        for (LiveActivity part : right_.parts) {
            QWidget* view = nullptr;
            switch (part) {
            case LiveActivity::moduleActivity:
                if (providers_.moduleActivity)
                    view = providers_.moduleActivity(host_.appearanceKey(), box);
                break;
            case LiveActivity::media:
                if (providers_.mediaRight)
                    view = providers_.mediaRight(box);
                break;
            case LiveActivity::timer:
                if (providers_.timer)
                    view = providers_.timer(box);
                break;
            case LiveActivity::calendar:
                if (providers_.calendarNextEvent)
                    view = providers_.calendarNextEvent(ClosedWingRules::calendarTitleMaxWidth, box);
                break;
            case LiveActivity::todos:
                if (providers_.todoCount)
                    view = providers_.todoCount(box);
                break;
            }
            addContent(box, view);
        }
        break;
    case RightWingContent::nothing:
        break;
    }
    finishBox(box, false);
    box->installEventFilter(this);
    rightBox_ = box;
}

// Updates the labels in place, so a changed status or run step needs no rebuild. Labels not in the
// current wings are null and skipped; without an active run the automation texts keep their last
// value.
void ClosedNotchView::updateTexts() {
    if (batteryText_) {
        const WingProviders::BatteryState state =
            providers_.battery ? providers_.battery() : WingProviders::BatteryState{};
        batteryText_->setText(state.eventStatusText);
        batteryText_->setReadableColor(ClosedWingRules::batteryEventColor(state.lastEventIsLowBattery,
                                                                          state.isCharging, state.isCharged));
    }
    if (sources_.activeRun) {
        if (automationButton_)
            automationButton_->setText(ClosedWingRules::automationLabel(*sources_.activeRun));
        if (automationDetail_)
            automationDetail_->setText(ClosedWingRules::automationDetail(*sources_.activeRun));
    }
}

// Without a screen the gap comes from default screen facts, so the view still has a usable width.
double ClosedNotchView::gapWidth() const {
    const QScreen* screen = host_.screen();
    if (screen == nullptr)
        return zand::NotchGeometry::forScreen(zand::ScreenFacts{}).notchWidth;
    return zand::NotchGeometry::forScreen(ScreenCoordinates::screenFacts(*screen)).notchWidth;
}

double ClosedNotchView::rowHeight() const {
    const QScreen* screen = host_.screen();
    return ClosedWingRules::rowHeight(screen != nullptr ? ScreenCoordinates::screenFacts(*screen).safeAreaTop
                                                        : 0);
}

// Both sides get the same wing width, which keeps the gap centred. Rounding up avoids cutting off
// a fraction: a gap of 180.5 with wings of 40 gives 260.5, so 261 pixels.
QSize ClosedNotchView::sizeHint() const {
    const double wing = ClosedWingRules::wingWidth(leftWidth(), rightWidth());
    return QSize(static_cast<int>(std::ceil(gapWidth() + 2 * wing)),
                 static_cast<int>(std::ceil(rowHeight())));
}

// Compares what the two boxes need with the last measurement and involves the host only when it
// differs. A missing box counts as 0 wide.
void ClosedNotchView::measure() {
    const auto widthOf = [](QWidget* box) -> double {
        if (box == nullptr)
            return 0;
        // Applies pending layout changes first, so the hint covers text or views changed a moment
        // ago.
        box->layout()->activate();
        return box->layout()->sizeHint().width();
    };
    const std::pair<double, double> widths{widthOf(leftBox_), widthOf(rightBox_)};
    if (measured_ == widths) {
        // Needed even at equal widths: a rebuilt box may need exactly as much as the one it
        // replaced, yet has no geometry so far.
        placeWings();
        return;
    }
    // Stored before the host is called, so if that leads back here with the same widths, the
    // comparison above ends the round instead of repeating it.
    measured_ = widths;
    updateGeometry();
    placeWings();
    host_.setWingWidth(ClosedWingRules::wingWidth(widths.first, widths.second));
    // An expanded panel keeps its frame; the host has the new wing width already but is not asked
    // to move.
    if (!host_.isExpanded())
        host_.reposition(true);
}

// Only sets geometry, so it can run on each resize without measuring. toAlignedRect() rounds
// outward: a frame from 10.4 to 30.6 becomes 10 to 31, so no content loses a partial pixel.
void ClosedNotchView::placeWings() {
    const double wing = ClosedWingRules::wingWidth(leftWidth(), rightWidth());
    const ClosedWingRules::RowFrames frames =
        ClosedWingRules::rowFrames(QSizeF(size()), gapWidth(), wing, rowHeight());
    if (leftBox_)
        leftBox_->setGeometry(frames.left.toAlignedRect());
    if (rightBox_)
        rightBox_->setGeometry(frames.right.toAlignedRect());
}

bool ClosedNotchView::eventFilter(QObject* watched, QEvent* event) {
    // A wing's view changed what it needs (it appeared, hid itself, its text grew).
    if (event->type() == QEvent::LayoutRequest && (watched == leftBox_ || watched == rightBox_))
        QMetaObject::invokeMethod(this, &ClosedNotchView::measure, Qt::QueuedConnection);
    // The event is passed on, not consumed, so the box still lays itself out. The measurement
    // above is queued to run after that, outside the box's own event handling.
    return QWidget::eventFilter(watched, event);
}

bool ClosedNotchView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        measure();
    return QWidget::event(event);
}

void ClosedNotchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeWings();
}

void ClosedNotchView::showTransient(const TransientEvent& event) {
    // A newer event wins: the older one's hiding is cancelled with it.
    transientHide_.reset();
    // Must be set before refreshWings(), which copies it into the sources. Passing true there
    // replaces a Bluetooth wing even if the previous event's wing looks the same to the rules.
    transient_ = event;
    refreshWings(true);
    // The handle is kept so that the next event can cancel this hiding; otherwise the older timer
    // would cut the newer event short.
    transientHide_ = scheduler_.after(std::chrono::seconds(ClosedWingRules::transientSeconds), [this] {
        transient_.reset();
        refresh();
    });
}

void ClosedNotchView::showAutomationRun() {
    if (!sources_.activeRun)
        return;
    // The display key and item id are built before the calls below, so they do not depend on
    // sources_ staying unchanged if one of those calls triggers a refresh.
    const QString display = host_.appearanceKey();
    const QString item = ClosedWingRules::workflowItemID(sources_.activeRun->workflowID);
    if (providers_.showWorkspaceItem)
        providers_.showWorkspaceItem(item, display);
    // The tab is chosen before expanding, so the panel opens on it rather than switching
    // afterwards.
    host_.setTab(QStringLiteral("Zand"));
    host_.expand(true);
}

} // namespace kyrozand
