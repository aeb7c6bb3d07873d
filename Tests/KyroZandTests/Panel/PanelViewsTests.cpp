/*
 * Drives the panel's views with fake providers and a recording host, and checks what they show,
 * measure and ask for. Input arrives as clicks, setter calls or signals of the host and the wing
 * providers; the host's log, the views' accessors and painted pixels are then compared. Plain
 * field assignments on the host emit nothing, so they come before a view is built or before the
 * step that makes it look again. Where children are swapped or laid out through the event queue,
 * settle() has to run before the check. Event timeouts run on the manual scheduler, which the test
 * advances itself.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Panel/ClosedNotchView.h"
#include "Panel/DashboardView.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelCard.h"
#include "Panel/PanelHeader.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Panel/ZandHomeView.h"
#include "Panel/ZandPanelView.h"
#include "PanelTestSupport.h"
#include "Shell/ShellTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

// A stand-in for another feature's view: a plain box of a known size.
QWidget* box(QWidget* parent, int width, int height = 18, const QString& name = {}) {
    auto* w = new QWidget(parent);
    // The fixed size also serves as the width the views measure, so the expected wing widths below
    // can be added up by hand.
    w->setFixedSize(width, height);
    w->setObjectName(name);
    return w;
}

// A stand-in that takes whatever room it is given.
QWidget* flexible(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

// Sends waiting deletions first, then ordinary events, then the deletions that handling those
// events asked for. The explicit calls are needed because processEvents() alone, with no event
// loop running, leaves deleteLater() requests waiting.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList titles(const QList<PanelButton*>& buttons) {
    QStringList list;
    for (PanelButton* b : buttons)
        list << b->text();
    return list;
}

// The members outlive the views, which the tests create as locals. That order is needed: a view is
// handed the host, settings, scheduler and providers and works with them for as long as it lives.
class PanelViewTest : public ::testing::Test {
protected:
    TestSettings settings;
    FakePanelHost host;
    WingProviders wings;
    PanelWidgetProviders widgets;
    kyrozand::testing::ManualScheduler scheduler;

    // Set host.expanded_ before calling this to get the open panel with its header; otherwise it
    // is built closed. Nothing is shown until the test calls show().
    std::unique_ptr<ZandPanelView> makePanel(QSize size = {760, 400}) {
        auto view = std::make_unique<ZandPanelView>(host, settings.store, scheduler, wings, widgets);
        view->resize(size);
        return view;
    }
};

} // namespace

// Tray and Automations get a button when the text names them, and Zand has one even for an empty
// text. Modules and Google may stand in the text without getting a button.
TEST_F(PanelViewTest, HeaderShowsTheTabsOfTheVisibleTabText) {
    host.expanded_ = true;
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"Zand,Tray,Automations,Modules", {"Zand", "Tray", "Automations"}},
        {"", {"Zand"}},
        {"Automations", {"Zand", "Automations"}},
        {"Modules,Google", {"Zand"}},
    };
    auto panel = makePanel();
    for (const auto& c : cases) {
        // The header follows the setting while the panel stays open.
        settings.store.setVisibleTabsCSV(QString::fromUtf8(c.text));
        EXPECT_EQ(titles(panel->header()->tabButtons()), c.expected) << c.text;
    }
}

// A click travels from the button to host.setTab(), whose tabChanged signal then moves the
// highlight and the dashboard's content. The test checks the stops on that path.
TEST_F(PanelViewTest, TabButtonsChooseTheTabAndOnlyTheCurrentOneIsHighlighted) {
    host.expanded_ = true;
    host.tab_ = QStringLiteral("Modules");
    auto panel = makePanel();
    panel->show();
    PanelHeader* header = panel->header();
    const auto highlighted = [&] {
        QStringList on;
        for (PanelButton* b : header->tabButtons())
            if (b->highlight().alpha() > 0)
                on << b->text();
        return on;
    };
    // Modules can be the current tab without having a button: nothing is highlighted and the
    // dashboard shows the workspace.
    EXPECT_TRUE(highlighted().isEmpty()) << "no button for Modules";
    EXPECT_EQ(panel->dashboard()->content(), DashboardContent::workspace);

    // The default visible tabs are Zand, Tray and Automations, so index 2 is Automations and index
    // 1 is Tray.
    QTest::mouseClick(header->tabButtons().at(2), Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{"setTab(Automations)"});
    EXPECT_EQ(highlighted(), QStringList{"Automations"});
    EXPECT_EQ(panel->dashboard()->content(), DashboardContent::tools);

    QTest::mouseClick(header->tabButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(highlighted(), QStringList{"Tray"});
    EXPECT_EQ(panel->dashboard()->content(), DashboardContent::tray);
    // White at 15 %: 0.15 * 255 = 38.25, kept as 38.
    EXPECT_EQ(header->tabButtons().at(1)->highlight(), QColor(255, 255, 255, 38));
}

// On a white background the panel's own tabs, tools and symbols turn black; what sits
// on a dark card stays white. A change of appearance while open takes effect at once.
TEST_F(PanelViewTest, OwnTextAndSymbolsReadOnALightBackground) {
    host.expanded_ = true;
    host.tab_ = QStringLiteral("Automations");
    auto panel = makePanel();
    panel->show();
    // Reads the colour from the widget's palette, so no painting is needed to check it.
    const auto foreground = [](const QWidget* w) { return w->palette().color(QPalette::WindowText); };
    PanelButton* tab = panel->header()->tabButtons().at(2);
    EXPECT_EQ(foreground(tab), QColor(Qt::white));

    ZandAppearance white = settings.store.sharedAppearance();
    white.backgroundStyle = QStringLiteral("solid");
    white.startHex = QStringLiteral("#FFFFFF");
    settings.store.setSharedAppearance(white);
    settle();
    EXPECT_EQ(foreground(tab), QColor(Qt::black));
    EXPECT_EQ(tab->highlight(), QColor(0, 0, 0, 38)) << "the selected tab's fill shows on white";
    const QList<PanelButton*> buttons = panel->findChildren<PanelButton*>();
    const auto gear = std::find_if(buttons.begin(), buttons.end(), [](PanelButton* b) {
        return b->accessibleName() == QStringLiteral("Settings");
    });
    ASSERT_NE(gear, buttons.end());
    EXPECT_EQ(foreground(*gear), QColor(Qt::black));
    // The tools' sidebar sits on the background; the tool's card does not.
    PanelTabList* tools = nullptr;
    // Picked by accessible name, as the type alone doesn't tell the tools' list from another tab
    // list in the dashboard.
    for (PanelTabList* list : panel->dashboard()->findChildren<PanelTabList*>())
        if (list->accessibleName() == QStringLiteral("Tools"))
            tools = list;
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->findChild<PanelButton*>(), nullptr);
    EXPECT_EQ(foreground(tools->findChild<PanelButton*>()), QColor(Qt::black));
    auto* card = panel->dashboard()->findChild<PanelCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(foreground(card), QColor(Qt::white));
}

// Pin and collapse go to the host and come back as signals. Settings goes to the panel's own
// openWindow instead, with "workbench" as the id.
TEST_F(PanelViewTest, PinSettingsAndCollapseButtons) {
    host.expanded_ = true;
    auto panel = makePanel();
    QStringList opened;
    panel->openWindow = [&](const QString& id) { opened << id; };
    panel->show();
    PanelHeader* header = panel->header();
    EXPECT_EQ(header->pinButton()->toolTip(), "Keep this Zand open");
    EXPECT_EQ(header->settingsButton()->toolTip(), "Settings");
    EXPECT_EQ(header->collapseButton()->toolTip(), "Collapse Zand");

    EXPECT_EQ(header->pinButton()->symbol(), "pin");
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(host.pinned_);
    EXPECT_EQ(header->pinButton()->symbol(), "pin.fill");
    // Called on the host, not clicked, to show that the symbol follows pinnedChanged and doesn't
    // just flip with its own clicks.
    host.setPinned(false); // someone else un-pins
    EXPECT_EQ(header->pinButton()->symbol(), "pin");

    QTest::mouseClick(header->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"workbench"});

    QTest::mouseClick(header->collapseButton(), Qt::LeftButton);
    EXPECT_TRUE(host.calls.contains("collapse"));
    // Collapsing replaces the header by the closed content. From here on the local header pointer
    // must not be used, so the panel is asked again.
    settle();
    EXPECT_NE(panel->closedContent(), nullptr);
    EXPECT_EQ(panel->header(), nullptr);
}

TEST_F(PanelViewTest, ClickAnywhereOnTheClosedPanelOpensItWithFocus) {
    for (QPoint at : {QPoint(1, 27), QPoint(138, 14), QPoint(275, 0)}) {
        // The host outlives the round and the last click opened it, so it is closed again before
        // the next panel is built. Assigning the field is enough, since no view exists at this
        // point.
        host.expanded_ = false;
        host.calls.clear();
        auto panel = makePanel({276, 28});
        panel->show();
        ASSERT_NE(panel->closedContent(), nullptr);
        QWidget* target = panel->childAt(at);
        ASSERT_NE(target, nullptr);
        // childAt() gives the innermost child, whose coordinates differ from the panel's, hence
        // the mapping.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel.get(), at));
        EXPECT_TRUE(host.calls.contains("expand(focus)")) << at.x() << "," << at.y();
        settle();
        EXPECT_NE(panel->header(), nullptr);
        EXPECT_EQ(panel->closedContent(), nullptr);
    }
}

// Assistive tools get one element, named after the host's display name. Its press action has the
// same result as a click: the panel expands with focus.
TEST_F(PanelViewTest, ClosedPanelIsOneAccessibleElementThatOpens) {
    auto panel = makePanel({276, 28});
    panel->show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(panel->closedContent());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Open KyroZand on Built-in Display");
    ASSERT_NE(element->actionInterface(), nullptr);
    EXPECT_EQ(element->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host.calls.last(), "expand(focus)");
}

// There is no settle() between setter and check: the overlay has to be shown or hidden by the time
// the settings call returns.
TEST_F(PanelViewTest, GlowOnlyWhenAskedAndFollowsTheSettingsLive) {
    auto panel = makePanel();
    panel->show();
    EXPECT_FALSE(panel->glowOverlay()->isVisible());
    ZandAppearance a = settings.store.sharedAppearance();
    a.borderGlow = true;
    settings.store.setSharedAppearance(a);
    EXPECT_TRUE(panel->glowOverlay()->isVisible());
    // Without this attribute a visible overlay would take the clicks meant for the buttons beneath
    // it.
    EXPECT_TRUE(panel->glowOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A display's own appearance wins over the shared one.
    a.borderGlow = false;
    // Saved under the key the host reports. The shared appearance still asks for a glow, so the
    // overlay hides just because this display's own entry is preferred.
    settings.store.setAppearance(a, host.appearanceKey_, QStringLiteral("Built-in Display"));
    EXPECT_FALSE(panel->glowOverlay()->isVisible());
}

// Worked for 400 by 300. Closed, with radius 12, pixel (8, 292) is about 5.7 from the curve's
// centre (12, 288) and is painted, while (1, 298) is about 14.8 away and stays clear. Open, with
// radius 40, (8, 292) is about 45 from the new centre (40, 260) and so turns clear too. The top
// left corner stays square.
TEST_F(PanelViewTest, ClipRadiusIs12ClosedAndTheAppearanceRadiusOpen) {
    ZandAppearance a = settings.store.sharedAppearance();
    a.cornerRadius = 40;
    a.backgroundStyle = QStringLiteral("solid");
    a.startHex = QStringLiteral("#FFFFFF");
    settings.store.setSharedAppearance(a);
    auto panel = makePanel({400, 300});
    EXPECT_EQ(panel->cornerRadius(), 12);
    QImage closed = renderWidget(*panel);
    EXPECT_EQ(closed.pixelColor(8, 292).alpha(), 255);
    EXPECT_EQ(closed.pixelColor(1, 298).alpha(), 0);

    host.expand(true);
    settle();
    EXPECT_EQ(panel->cornerRadius(), 40);
    QImage open = renderWidget(*panel);
    EXPECT_EQ(open.pixelColor(8, 292).alpha(), 0);
    EXPECT_EQ(open.pixelColor(0, 0).alpha(), 255);
}

// A wing's width is the sum of its visible widgets and their margins. The view reports the wider
// of both wings to the host and then asks it to reposition, in that order.
TEST_F(PanelViewTest, WingsAreMeasuredWithMarginsAndBothTakeTheWiderWidth) {
    QPointer<QWidget> timer;
    wings.mediaLeft = [](QWidget* p) { return box(p, 50); };
    wings.moduleActivity = [this](const QString& display, QWidget* p) {
        // The provider is given the appearance key, not the name shown to the user.
        EXPECT_EQ(display, host.appearanceKey_);
        return box(p, 30);
    };
    wings.timer = [&](QWidget* p) {
        timer = box(p, 40);
        // Hidden by an explicit call, so showing the parent doesn't show it. It then counts for
        // neither its own 40 nor the 7 before it, which is why the right wing measures 33 and not
        // 80.
        timer->hide(); // no timer runs yet
        return timer.data();
    };
    ClosedNotchView view(host, settings.store, wings, scheduler);
    view.resize(300, 28);
    view.show();
    // Media: 7 + 50 + 3; the row: 3 + 30.
    EXPECT_EQ(view.leftWidth(), 60);
    EXPECT_EQ(view.rightWidth(), 33);
    EXPECT_EQ(host.wingWidth_, 60);
    EXPECT_EQ(host.calls, (QStringList{"setWingWidth(60)", "reposition(animated)"}));
    EXPECT_EQ(view.leftWing()->width(), 60);
    EXPECT_EQ(view.rightWing()->width(), 60) << "the narrower wing is widened";
    // The gap is the notch: 196 wide, centred; the row is 30 high.
    EXPECT_EQ(view.leftWing()->geometry().right() + 1, 52);
    EXPECT_EQ(view.rightWing()->geometry().left(), 248);
    EXPECT_EQ(view.leftWing()->height(), 30);

    // A timer starts: the right wing grows past the left one.
    host.calls.clear();
    timer->show();
    // Lets queued layout work finish before the widths are read.
    settle();
    EXPECT_EQ(view.rightWidth(), 3 + 30 + 7 + 40);
    EXPECT_EQ(host.calls, (QStringList{"setWingWidth(80)", "reposition(animated)"}));

    // Open panels are not moved by their wings.
    host.expanded_ = true;
    host.calls.clear();
    timer->hide();
    settle();
    // The right wing is back at 33, so the left one's 60 is the wider again. The width is still
    // reported, but no reposition is asked for.
    EXPECT_EQ(host.calls, QStringList{"setWingWidth(60)"});
}

// With its setting off a provider isn't even called: made counts the widgets built and has to stay
// 0.
TEST_F(PanelViewTest, WithNothingToShowOnlyTheModuleActivityRemains) {
    settings.store.setMediaLiveActivity(false);
    settings.store.setTimerLiveActivity(false);
    settings.store.setBatteryLiveActivity(false);
    settings.store.setCalendarLiveActivity(false);
    settings.store.setTodosLiveActivity(false);
    int made = 0;
    // One lambda is copied into four providers. The copies share made, which is captured by
    // reference.
    wings.mediaLeft = wings.mediaRight = wings.timer = wings.todoCount = [&](QWidget* p) {
        ++made;
        return box(p, 10);
    };
    wings.calendarNextEvent = [&](double, QWidget* p) {
        ++made;
        return box(p, 10);
    };
    ClosedNotchView view(host, settings.store, wings, scheduler);
    view.resize(276, 28);
    view.show();
    EXPECT_EQ(view.leftDecision().content, LeftWingContent::nothing);
    EXPECT_EQ(view.leftWing(), nullptr);
    EXPECT_EQ(view.rightDecision().parts, QList<LiveActivity>{LiveActivity::moduleActivity});
    EXPECT_EQ(made, 0);
    // The row keeps its margin of 3 although no moduleActivity provider is set and nothing stands
    // in it.
    EXPECT_EQ(view.rightWidth(), 3);

    // Switching a setting on brings its wing at once.
    settings.store.setTodosLiveActivity(true);
    // Exactly one: the switch builds the to-do count and none of the other counted widgets.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(view.rightWidth(), 3 + 10);
}

TEST_F(PanelViewTest, PeekAndRunsFromTheirSources) {
    // The providers below read these locals by reference, but the view learns of a new value when
    // changed() is emitted. Each assignment is therefore followed by that signal.
    bool peek = false;
    std::optional<AutomationRunSummary> run;
    wings.peekVisible = [&] { return peek; };
    wings.activeRun = [&] { return run; };
    wings.hudLeft = [](QWidget* p) { return box(p, 20, 18, "hudLeft"); };
    wings.hudRight = [](QWidget* p) { return box(p, 20, 18, "hudRight"); };
    QStringList shown;
    wings.showWorkspaceItem = [&](const QString& item, const QString& display) { shown << item << display; };
    ClosedNotchView view(host, settings.store, wings, scheduler);
    view.resize(400, 28);
    view.show();

    run = AutomationRunSummary{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                               QStringLiteral("Backup"), true, QStringLiteral("<b>Confirm</b> copy"), true};
    Q_EMIT wings.changed();
    auto* button = view.leftWing()->findChild<PanelButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Needs review");
    EXPECT_EQ(button->toolTip(), "Show automation progress");
    auto* detail = view.rightWing()->findChild<PanelLabel*>();
    ASSERT_NE(detail, nullptr);
    // The detail has to come through as written, tags included.
    EXPECT_EQ(detail->text(), "<b>Confirm</b> copy");
    // The detail may ask for 150 at most, so a long text can't widen the wing without end.
    EXPECT_LE(detail->sizeHint().width(), 150);

    // The peek wins on both sides while it lasts.
    peek = true;
    Q_EMIT wings.changed();
    EXPECT_EQ(view.leftDecision().content, LeftWingContent::hudPeek);
    EXPECT_NE(view.leftWing()->findChild<QWidget*>("hudLeft"), nullptr);
    // The provider gave it a fixed width of 20, which the view replaces by 96. With the outer
    // margin of 8 each wing measures 104.
    EXPECT_EQ(view.leftWing()->findChild<QWidget*>("hudLeft")->width(), 96);
    EXPECT_EQ(view.leftWidth(), 8 + 96);
    EXPECT_EQ(view.rightWidth(), 96 + 8);
    peek = false;
    Q_EMIT wings.changed();

    host.calls.clear();
    // Looked up again because the peek took the button's place in between; the earlier pointer may
    // no longer be valid.
    QTest::mouseClick(view.leftWing()->findChild<PanelButton*>(), Qt::LeftButton);
    // The run's id is put in upper case after "workflow:", and the appearance key goes along as
    // the display.
    EXPECT_EQ(shown, (QStringList{"workflow:0F8FAD5B-D9CB-469F-A165-70867728950E", host.appearanceKey_}));
    // The tab is chosen before the panel expands, so it opens on the right one.
    EXPECT_EQ(host.calls, (QStringList{"setTab(Zand)", "expand(focus)"}));
}

// An event lasts 3 seconds of scheduler time, then the wings return to their ordinary rules. A
// battery event takes both wings, a Bluetooth event just the right one.
TEST_F(PanelViewTest, TransientEventsTakeTheWings) {
    wings.battery = [] {
        return WingProviders::BatteryState{QStringLiteral("Charging 80%"), false, true, false};
    };
    wings.batteryEvent = [](QWidget* p) { return box(p, 24, 18, "batteryWing"); };
    QList<TransientEvent> made;
    wings.bluetoothEvent = [&](const TransientEvent& e, QWidget* p) {
        made << e;
        return box(p, 70, 18, "bluetoothWing");
    };
    wings.mediaLeft = [](QWidget* p) { return box(p, 50, 18, "mediaLeft"); };
    ClosedNotchView view(host, settings.store, wings, scheduler);
    view.resize(400, 28);
    view.show();

    Q_EMIT wings.batteryEventArrived();
    ASSERT_EQ(view.transientEvent(), TransientEvent::battery());
    auto* text = view.leftWing()->findChild<PanelLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Charging 80%");
    EXPECT_EQ(text->color(), QColor(0x32, 0xD7, 0x4B));
    EXPECT_NE(view.rightWing()->findChild<QWidget*>("batteryWing"), nullptr);

    // After 3 seconds the wings go back to what their rules give.
    using namespace std::chrono_literals;
    // 2999 + 1 = 3000 ms: the event is still there one millisecond before its end and gone exactly
    // at it.
    scheduler.advance(2999ms);
    EXPECT_TRUE(view.transientEvent().has_value());
    scheduler.advance(1ms);
    EXPECT_FALSE(view.transientEvent().has_value());
    EXPECT_EQ(view.leftDecision().content, LeftWingContent::media);
    EXPECT_EQ(view.rightDecision().content, RightWingContent::liveActivities);

    // A Bluetooth event leaves the left wing as it is.
    Q_EMIT wings.bluetoothEventArrived(TransientEvent::bluetooth("Keyboard", true));
    EXPECT_EQ(view.leftDecision().content, LeftWingContent::media);
    EXPECT_NE(view.rightWing()->findChild<QWidget*>("bluetoothWing"), nullptr);
    // A second event 2 seconds later replaces it and lasts its own full 3 seconds.
    scheduler.advance(2s);
    Q_EMIT wings.bluetoothEventArrived(TransientEvent::bluetooth("Mouse", false));
    // One call for each event; building the widget again on a mere refresh would raise this count.
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made.last().deviceName, "Mouse");
    scheduler.advance(2500ms);
    EXPECT_EQ(view.transientEvent(), TransientEvent::bluetooth("Mouse", false));
    scheduler.advance(500ms);
    EXPECT_FALSE(view.transientEvent().has_value());
    // Nothing stays scheduled, neither for the replaced event nor for the one that ran out.
    EXPECT_EQ(scheduler.pending(), 0);

    // With the battery setting off a battery event empties the right wing only.
    settings.store.setBatteryLiveActivity(false);
    Q_EMIT wings.batteryEventArrived();
    EXPECT_EQ(view.leftDecision().content, LeftWingContent::media);
    EXPECT_EQ(view.rightWing(), nullptr);
    EXPECT_EQ(view.rightWidth(), 0);
}

// Content follows from the tab and from the providers that are set. A missing provider leaves its
// place empty or its card hidden.
TEST_F(PanelViewTest, DashboardShowsOnlyWhatExistsAndKeepsTheToolWhileOpen) {
    QStringList workspaceFor;
    widgets.workspace = [&](const QString& display, QWidget* p) {
        workspaceFor << display;
        return box(p, 10, 10, "workspace");
    };
    widgets.notes = [](QWidget* p) { return box(p, 10, 10, "notes"); };

    // Google leads to the workspace, and its provider is called once, with the appearance key.
    DashboardView view(QStringLiteral("Google"), host.appearanceKey_, widgets);
    EXPECT_EQ(view.contentView()->objectName(), "workspace");
    EXPECT_EQ(workspaceFor, QStringList{host.appearanceKey_});

    view.setTab(QStringLiteral("Tray"));
    EXPECT_EQ(view.content(), DashboardContent::tray);
    EXPECT_EQ(view.contentView(), nullptr) << "no shelf yet, no tray card";

    // Tools and Automations both lead to the tools view, which starts on Workflows in a new
    // dashboard.
    view.setTab(QStringLiteral("Tools"));
    EXPECT_EQ(view.tool(), "Workflows");
    auto buttons = view.contentView()->findChildren<PanelButton*>();
    ASSERT_EQ(titles(buttons),
              (QStringList{"Workflows", "Timers", "Notes", "To-dos", "Shortcuts", "Mirror"}));
    auto* card = view.contentView()->findChild<PanelCard*>();
    // The dashboard itself is never shown in this test, so isVisible() would be false in both
    // checks. isVisibleTo() tells whether the card is hidden within the view.
    EXPECT_FALSE(card->isVisibleTo(&view)) << "no automations card yet";
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(view.tool(), "Notes");
    EXPECT_TRUE(card->isVisibleTo(&view));
    EXPECT_EQ(card->content()->objectName(), "notes");
    EXPECT_EQ(card->radius(), 14);
    // Choosing it again keeps the widget the user is working in.
    QPointer<QWidget> notes = card->content();
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notes);
    // The QPointer turns null once the widget is destroyed. Comparing the content as well catches
    // a swap whose deletion is still waiting.
    EXPECT_EQ(card->content(), notes.data());

    // The chosen tool is held by the dashboard object: it survives a visit to another tab, while a
    // second dashboard starts over.
    view.setTab(QStringLiteral("Zand"));
    view.setTab(QStringLiteral("Automations"));
    EXPECT_EQ(view.tool(), "Notes") << "switching tabs keeps the tool";
    DashboardView reopened(QStringLiteral("Automations"), host.appearanceKey_, widgets);
    EXPECT_EQ(reopened.tool(), "Workflows");
}

// The button opens a dialog without blocking, so the test can go on and drive it. Each accepted
// entry reaches addShelfFile as its full path and its bare name.
TEST_F(PanelViewTest, AddFilesPutsChosenFilesAndFoldersOnTheShelf) {
    QTemporaryDir dir;
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(dir.filePath("a.txt")).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("Photos");
    QStringList added;
    widgets.shelf = [](QWidget* p) { return box(p, 10, 10, "shelf"); };
    widgets.addShelfFile = [&](const QString& path, const QString& name) { added << path << name; };

    DashboardView view(QStringLiteral("Tray"), host.appearanceKey_, widgets);
    view.resize(600, 300);
    view.show();
    auto* add = view.findChild<QPushButton*>("addFiles");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QString::fromUtf8("Add Files\u2026"));
    EXPECT_NE(view.findChild<QWidget*>("shelf"), nullptr);
    auto* caption = view.findChild<PanelLabel*>();
    EXPECT_EQ(caption->text(), "Your files, links and clippings");

    // Cancelling changes nothing.
    add->click();
    QPointer<QFileDialog> dialog = view.addFilesDialog();
    ASSERT_NE(dialog, nullptr);
    // The test depends on Qt's own dialog, whose name field and accept() it can work from code.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Add to Tray");
    dialog->reject();
    // Lets the closed dialog finish its clean-up before the next click asks for one.
    settle();
    EXPECT_TRUE(added.isEmpty());

    // A folder is taken as it is, not opened.
    add->click();
    dialog = view.addFilesDialog();
    dialog->setDirectory(dir.path());
    // Several names are given in quotes with spaces between them, the form QFileDialog splits into
    // single entries.
    dialog->selectFile(QStringLiteral("\"a.txt\" \"Photos\""));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog.data(), "accept");
    settle();
    EXPECT_EQ(added, (QStringList{dir.filePath("a.txt"), "a.txt", dir.filePath("Photos"), "Photos"}));

    // The next time it opens where the last files came from, not in the program's start
    // folder.
    add->click();
    dialog = view.addFilesDialog();
    ASSERT_NE(dialog, nullptr);
    // Both sides go through QDir so that the paths are compared in the same form.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    dialog->reject();
    settle();
}

// The widths for 800 are 514 for the player, a gap of 14 and 272 for the calendar, which add up
// exactly. The player's card is 280 high, while the calendar takes the full 400.
TEST_F(PanelViewTest, HomeArrangesTheWidgetsThatExist) {
    QList<double> artwork;
    widgets.mediaPlayerCard = [&](double size, QWidget* p) {
        artwork << size;
        return flexible(p, "player");
    };
    widgets.calendar = [](QWidget* p) { return flexible(p, "calendar"); };
    ZandHomeView home(settings.store, widgets);
    home.resize(800, 400);
    home.show();
    auto cards = home.cards();
    ASSERT_EQ(cards.size(), 2) << "no shortcuts widget yet";
    EXPECT_EQ(cards[0].first, HomeWidget::mediaPlayer);
    EXPECT_EQ(cards[0].second->geometry(), QRect(0, 0, 514, 280));
    EXPECT_EQ(cards[1].second->geometry(), QRect(528, 0, 272, 400));
    // The content is inset by 10 on each side: 272 - 20 = 252 and 400 - 20 = 380.
    EXPECT_EQ(cards[1].second->content()->geometry(), QRect(10, 10, 252, 380));
    // A single entry: resizing and showing the view must not build the player a second time.
    EXPECT_EQ(artwork, QList<double>{110});

    settings.store.setHomeLayout(QStringLiteral("mediaOnly"));
    // Asked for again because the new layout changes the cards; the earlier list is a copy and may
    // hold stale pointers.
    cards = home.cards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].second->geometry(), QRect(0, 0, 800, 400));
    EXPECT_EQ(cards[0].second->radius(), 18);
    // The player is built anew with artwork of 142 instead of 110, now that it has the whole area.
    EXPECT_EQ(artwork.last(), 142);
}

// While the panel is open no closed view is there to take an event, and the event must not be kept
// for later. After collapsing, the wings follow their ordinary rules.
TEST_F(PanelViewTest, EventsWhileOpenAreNotShownLater) {
    wings.battery = [] {
        return WingProviders::BatteryState{QStringLiteral("On battery"), false, false, false};
    };
    host.expanded_ = true;
    auto panel = makePanel({276, 28});
    Q_EMIT wings.batteryEventArrived();
    // Emits expandedChanged, on which the panel swaps its header for the closed content.
    host.collapse();
    settle();
    ASSERT_NE(panel->closedContent(), nullptr);
    EXPECT_FALSE(panel->closedContent()->notchView()->transientEvent().has_value());
    // Media is chosen although no mediaLeft provider is set, so the decision doesn't depend on a
    // widget being available.
    EXPECT_EQ(panel->closedContent()->notchView()->leftDecision().content, LeftWingContent::media);
}

// The panel's own openWindow is left unset here, so the click falls back to the handler set for
// the whole application.
TEST_F(PanelViewTest, SettingsButtonUsesTheApplicationsActionWhenThePanelHasNone) {
    host.expanded_ = true;
    QStringList opened;
    ZandPanelView::setApplicationOpenWindow([&](const QString& id) { opened << id; });
    auto panel = makePanel();
    panel->show();
    QTest::mouseClick(panel->header()->settingsButton(), Qt::LeftButton);
    // The handler is static and its lambda refers to the local list, so it has to be cleared
    // before the test returns. Otherwise a click in a later test could call into a variable that
    // is gone.
    ZandPanelView::setApplicationOpenWindow({});
    EXPECT_EQ(opened, QStringList{"workbench"});
}
