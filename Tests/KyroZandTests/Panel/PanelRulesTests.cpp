#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Panel/ClosedWingRules.h"
#include "Panel/DashboardContent.h"
#include "Panel/HomeArrangement.h"
#include "Panel/NotchTab.h"

using namespace kyrozand;

namespace {

QStringList titles(const QList<NotchTab>& tabs) {
    QStringList list;
    for (NotchTab tab : tabs)
        list << rawValue(tab);
    return list;
}

} // namespace

TEST(NotchTab, HeaderTabsSearchTheStoredTextAsItIs) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"Zand,Tray,Automations,Modules", {"Zand", "Tray", "Automations"}},
        {"", {"Zand"}},
        {"Modules", {"Zand"}},
        {"Automations", {"Zand", "Automations"}},
        {"Automations,Tray", {"Zand", "Tray", "Automations"}}, // header order, not text order
        {"Traycase", {"Zand", "Tray"}},                        // inside a longer word
        {"tray, automations", {"Zand"}},                       // case-sensitive
        {" Tray ", {"Zand", "Tray"}},                          // not trimmed, still found
        {"Zand", {"Zand"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(headerTabs(QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST(NotchTab, RawValuesRoundTripExactly) {
    for (NotchTab tab : allNotchTabs())
        EXPECT_EQ(notchTab(rawValue(tab)), tab);
    EXPECT_EQ(titles(allNotchTabs()), (QStringList{"Zand", "Tray", "Automations", "Modules"}));
    for (const char* other : {"zand", "Tools", "Google", "", "Tray "})
        EXPECT_EQ(notchTab(QString::fromUtf8(other)), std::nullopt) << other;
    EXPECT_EQ(headerSymbol(NotchTab::tools), "slider.horizontal.3");
}

TEST(DashboardContent, TabDispatchIsExact) {
    const struct {
        const char* tab;
        DashboardContent expected;
    } cases[] = {
        {"Zand", DashboardContent::workspace},    {"Modules", DashboardContent::workspace},
        {"Google", DashboardContent::workspace},  {"anything", DashboardContent::workspace},
        {"", DashboardContent::workspace},        {"Tray", DashboardContent::tray},
        {"tray", DashboardContent::workspace},    {"Tools", DashboardContent::tools},
        {"Automations", DashboardContent::tools}, {"automations", DashboardContent::workspace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dashboardContent(QString::fromUtf8(c.tab)), c.expected) << c.tab;
}

TEST(DashboardContent, ToolsInSidebarOrderAndTimersForAnythingElse) {
    EXPECT_EQ(panelToolNames(),
              (QStringList{"Workflows", "Timers", "Notes", "To-dos", "Shortcuts", "Mirror"}));
    const struct {
        const char* name;
        PanelTool expected;
    } cases[] = {
        {"Workflows", PanelTool::workflows}, {"Timers", PanelTool::timers},
        {"Notes", PanelTool::notes},         {"To-dos", PanelTool::todos},
        {"Shortcuts", PanelTool::shortcuts}, {"Mirror", PanelTool::mirror},
        {"notes", PanelTool::timers},        {"", PanelTool::timers},
        {"Todos", PanelTool::timers},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panelTool(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(DashboardContent, ShelfChoicesSkipMissingPathsAndKeepOrder) {
    QTemporaryDir dir;
    const QString file = dir.filePath("report.pdf");
    QFile(file).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("Folder");
    const QString missing = dir.filePath("gone.txt");
    QFile::link(missing, dir.filePath("dangling"));

    const QList<ShelfFileChoice> choices =
        shelfFileChoices({dir.filePath("Folder/"), missing, dir.filePath("./Folder/../report.pdf"),
                          dir.filePath("dangling"), ""});
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0], (ShelfFileChoice{dir.filePath("Folder"), "Folder"}));
    EXPECT_EQ(choices[1], (ShelfFileChoice{file, "report.pdf"}));
}

TEST(HomeArrangement, LayoutTextIsExact) {
    EXPECT_EQ(homeLayout("calendarOnly"), HomeLayout::calendarOnly);
    EXPECT_EQ(homeLayout("mediaOnly"), HomeLayout::mediaOnly);
    for (const char* other : {"mediaCalendar", "", "MediaOnly", "calendar"})
        EXPECT_EQ(homeLayout(QString::fromUtf8(other)), HomeLayout::mediaCalendar) << other;
}

TEST(HomeArrangement, SlotsForEachLayout) {
    const QSizeF size(800, 400);
    EXPECT_EQ(HomeArrangement::slots(HomeLayout::calendarOnly, size),
              (QList<HomeSlot>{{HomeWidget::calendar, {0, 0, 800, 400}, 14, {12, 12, 776, 376}, 0}}));
    EXPECT_EQ(HomeArrangement::slots(HomeLayout::mediaOnly, size),
              (QList<HomeSlot>{{HomeWidget::mediaPlayer, {0, 0, 800, 400}, 18, {0, 0, 800, 400}, 142}}));
    // Calendar 252 wide plus its inset on the right; 14 between the columns; the player
    // card over what the 110-high shortcuts card and the 10 between them leave.
    EXPECT_EQ(HomeArrangement::slots(HomeLayout::mediaCalendar, size),
              (QList<HomeSlot>{
                  {HomeWidget::mediaPlayer, {0, 0, 514, 280}, 18, {0, 0, 514, 280}, 110},
                  {HomeWidget::shortcuts, {0, 290, 514, 110}, 14, {10, 300, 494, 90}, 0},
                  {HomeWidget::calendar, {528, 0, 272, 400}, 14, {538, 10, 252, 380}, 0},
              }));
}

TEST(HomeArrangement, SmallSpacesNeverGiveNegativeSizes) {
    for (const HomeSlot& slot : HomeArrangement::slots(HomeLayout::mediaCalendar, QSizeF(100, 50))) {
        EXPECT_GE(slot.card.width(), 0);
        EXPECT_GE(slot.card.height(), 0);
        EXPECT_GE(slot.content.width(), 0);
        EXPECT_GE(slot.content.height(), 0);
    }
}

namespace {

AutomationRunSummary run(bool steps, bool review) {
    return {QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("Morning"), steps,
            QStringLiteral("Ask first"), review};
}

WingSources allOff() {
    WingSources s;
    s.mediaLiveActivity = s.timerLiveActivity = s.batteryLiveActivity = s.calendarLiveActivity =
        s.todosLiveActivity = false;
    return s;
}

} // namespace

TEST(ClosedWingRules, LeftWingPriority) {
    const auto battery = TransientEvent::battery();
    const auto bluetooth = TransientEvent::bluetooth("Pods", true);
    const struct {
        const char* name;
        std::function<void(WingSources&)> setup;
        LeftWingContent content;
        WingMargins margins;
        double width;
    } cases[] = {
        {"defaults: media", [](WingSources&) {}, LeftWingContent::media, {7, 3}, 0},
        {"media off: nothing",
         [](WingSources& s) { s.mediaLiveActivity = false; },
         LeftWingContent::nothing,
         {},
         0},
        {"peek beats everything",
         [&](WingSources& s) {
             s.peekVisible = true;
             s.transient = battery;
             s.activeRun = run(true, true);
         },
         LeftWingContent::hudPeek,
         {8, 0},
         96},
        {"battery event",
         [&](WingSources& s) { s.transient = battery; },
         LeftWingContent::batteryStatus,
         {10, 4},
         0},
        {"battery event, setting off, falls to the run",
         [&](WingSources& s) {
             s.transient = battery;
             s.batteryLiveActivity = false;
             s.activeRun = run(false, false);
         },
         LeftWingContent::automationButton,
         {10, 10},
         0},
        {"battery event, setting off, falls to media",
         [&](WingSources& s) {
             s.transient = battery;
             s.batteryLiveActivity = false;
         },
         LeftWingContent::media,
         {7, 3},
         0},
        {"bluetooth leaves the left wing alone",
         [&](WingSources& s) { s.transient = bluetooth; },
         LeftWingContent::media,
         {7, 3},
         0},
        {"run beats media",
         [](WingSources& s) { s.activeRun = run(true, false); },
         LeftWingContent::automationButton,
         {10, 10},
         0},
    };
    for (const auto& c : cases) {
        WingSources s;
        c.setup(s);
        const LeftWing wing = ClosedWingRules::left(s);
        EXPECT_EQ(wing.content, c.content) << c.name;
        EXPECT_EQ(wing.margins, c.margins) << c.name;
        EXPECT_EQ(wing.fixedWidth, c.width) << c.name;
    }
}

TEST(ClosedWingRules, RightWingPriority) {
    const auto battery = TransientEvent::battery();
    const auto bluetooth = TransientEvent::bluetooth("Pods", false);
    using P = LiveActivity;
    const QList<P> all{P::moduleActivity, P::media, P::timer, P::calendar, P::todos};
    const struct {
        const char* name;
        std::function<void(WingSources&)> setup;
        RightWingContent content;
        WingMargins margins;
        QList<P> parts;
    } cases[] = {
        {"defaults: every live activity", [](WingSources&) {}, RightWingContent::liveActivities, {3, 0}, all},
        {"playing media widens the trailing margin",
         [](WingSources& s) { s.mediaPlaybackExists = true; },
         RightWingContent::liveActivities,
         {3, 8},
         all},
        {"playback without the media setting",
         [](WingSources& s) {
             s = allOff();
             s.mediaPlaybackExists = true;
         },
         RightWingContent::liveActivities,
         {3, 0},
         {P::moduleActivity}},
        {"only timer and to-dos",
         [](WingSources& s) {
             s = allOff();
             s.timerLiveActivity = s.todosLiveActivity = true;
         },
         RightWingContent::liveActivities,
         {3, 0},
         {P::moduleActivity, P::timer, P::todos}},
        {"peek",
         [&](WingSources& s) {
             s.peekVisible = true;
             s.transient = bluetooth;
         },
         RightWingContent::hudPeek,
         {0, 8},
         {}},
        {"battery event",
         [&](WingSources& s) {
             s.transient = battery;
             s.activeRun = run(true, false);
         },
         RightWingContent::batteryEvent,
         {8, 8},
         {}},
        {"battery event, setting off: empty",
         [&](WingSources& s) {
             s.transient = battery;
             s.batteryLiveActivity = false;
             s.activeRun = run(true, false);
         },
         RightWingContent::nothing,
         {0, 0},
         {}},
        {"bluetooth beats a run",
         [&](WingSources& s) {
             s.transient = bluetooth;
             s.activeRun = run(true, false);
         },
         RightWingContent::bluetoothEvent,
         {8, 8},
         {}},
        {"run",
         [](WingSources& s) { s.activeRun = run(false, false); },
         RightWingContent::automationTitle,
         {8, 8},
         {}},
    };
    for (const auto& c : cases) {
        WingSources s;
        c.setup(s);
        const RightWing wing = ClosedWingRules::right(s);
        EXPECT_EQ(wing.content, c.content) << c.name;
        EXPECT_EQ(wing.margins, c.margins) << c.name;
        EXPECT_EQ(wing.parts, c.parts) << c.name;
    }
    WingSources s;
    s.peekVisible = true;
    EXPECT_EQ(ClosedWingRules::right(s).fixedWidth, 96);
    s = WingSources{};
    s.activeRun = run(true, true);
    EXPECT_EQ(ClosedWingRules::right(s).maxWidth, 150);
}

TEST(ClosedWingRules, AutomationTexts) {
    EXPECT_EQ(ClosedWingRules::automationLabel(run(true, true)), "Needs review");
    EXPECT_EQ(ClosedWingRules::automationLabel(run(true, false)), "Running");
    // Without steps there is no step to wait on, whatever the flag says.
    EXPECT_EQ(ClosedWingRules::automationLabel(run(false, true)), "Running");
    EXPECT_EQ(ClosedWingRules::automationDetail(run(true, true)), "Ask first");
    EXPECT_EQ(ClosedWingRules::automationDetail(run(false, false)), "Morning");
    EXPECT_EQ(ClosedWingRules::workflowItemID("0f8fad5b-d9cb-469f-a165-70867728950e"),
              "workflow:0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(ClosedWingRules, TransientEquality) {
    EXPECT_EQ(TransientEvent::battery(), TransientEvent::battery());
    EXPECT_EQ(TransientEvent::bluetooth("Pods", true, 1), TransientEvent::bluetooth("Pods", true, 2));
    EXPECT_FALSE(TransientEvent::bluetooth("Pods", true) == TransientEvent::bluetooth("Pods", false));
    EXPECT_FALSE(TransientEvent::bluetooth("Pods", true) == TransientEvent::bluetooth("Mouse", true));
    EXPECT_FALSE(TransientEvent::battery() == TransientEvent::bluetooth("", false));
}

TEST(ClosedWingRules, BatteryEventColour) {
    const QColor red(0xFF, 0x45, 0x3A), green(0x32, 0xD7, 0x4B), white(Qt::white);
    EXPECT_EQ(ClosedWingRules::batteryEventColor(true, true, true), red);
    EXPECT_EQ(ClosedWingRules::batteryEventColor(false, true, false), green);
    EXPECT_EQ(ClosedWingRules::batteryEventColor(false, false, true), green);
    EXPECT_EQ(ClosedWingRules::batteryEventColor(false, false, false), white);
}

TEST(ClosedWingRules, RowKeepsTheGapOnTheNotchAndWidensTheNarrowerWing) {
    EXPECT_EQ(ClosedWingRules::wingWidth(30, 64), 64);
    EXPECT_EQ(ClosedWingRules::wingWidth(0, 0), 0);
    // A closed panel on a screen without a notch: 196 + 2 × 40 wide, 28 high.
    EXPECT_EQ(ClosedWingRules::rowFrames(QSizeF(276, 28), 196, 40, 30),
              (ClosedWingRules::RowFrames{{0, -1, 40, 30}, {40, -1, 196, 30}, {236, -1, 40, 30}}));
    // The 210 floor leaves room outside the wings; the gap stays centred.
    EXPECT_EQ(ClosedWingRules::rowFrames(QSizeF(300, 30), 196, 3, 30),
              (ClosedWingRules::RowFrames{{49, 0, 3, 30}, {52, 0, 196, 30}, {248, 0, 3, 30}}));
    EXPECT_EQ(ClosedWingRules::rowHeight(0), 30);
    EXPECT_EQ(ClosedWingRules::rowHeight(37), 37);
}
