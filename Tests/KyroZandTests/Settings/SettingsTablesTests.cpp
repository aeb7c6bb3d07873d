/*
 * Checks the tables and text helpers behind the settings window, mostly without a window: pane
 * titles and symbols, the comma-separated list of visible tabs, number formatting and parsing, and
 * stored per-display appearance. Most tests feed literal input to a function and compare the exact
 * result. The override test instead writes raw bytes under the store's own key and reads them back
 * through the store. The last test ties the pane table to the registered panes and the drawable
 * symbols.
 */
#include "Panel/PanelSymbols.h"
#include "Settings/SettingsPanes.h"
#include "Settings/SettingsText.h"
#include "Settings/SettingsWindow.h"
#include "Settings/VisibleTabs.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kyrozand;

// The table's order is part of the check, since entry i is compared with pane i. Each title must
// also lead back to its own pane through fromTitle, so two panes can't share one.
TEST(SettingsPaneTable, TitlesSymbolsAndOrder) {
    const std::pair<const char*, const char*> expected[] = {
        {"General", "gear"},
        {"Appearance", "paintbrush"},
        {"Modules", "puzzlepiece.extension"},
        {"Layout", "rectangle.3.group"},
        {"Status wings", "bolt.badge.clock"},
        {"Media", "play.circle"},
        {"Calendar", "calendar"},
        {"Tray", "tray.full"},
        {"HUD", "rectangle.tophalf.inset.filled"},
        {"System", "battery.100.bolt"},
        {"Mirror", "web.camera"},
        {"Timers", "timer"},
        {"Notes", "note.text"},
        {"To-dos", "checklist"},
        {"Shortcuts", "app.connected.to.app.below.fill"},
    };
    // Fatal, because the loop below indexes all() by the length of the expected table.
    ASSERT_EQ(settingsPane::all().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const SettingsPane pane = settingsPane::all()[i];
        EXPECT_EQ(settingsPane::title(pane), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(settingsPane::systemImage(pane), QString::fromUtf8(expected[i].second));
        EXPECT_EQ(settingsPane::fromTitle(QString::fromUtf8(expected[i].first)), pane);
    }
    EXPECT_EQ(settingsPane::title(SettingsPane::shelf), QStringLiteral("Tray"));
    EXPECT_EQ(settingsPane::title(SettingsPane::system), QStringLiteral("System"));
}

// The lookup neither folds case nor trims. "shelf" fails as well, because that pane's title is
// "Tray" and the enumerator's name doesn't count.
TEST(SettingsPaneTable, OnlyTheExactTitleFindsAPane) {
    for (const char* text :
         {"general", "GENERAL", " General", "General ", "shelf", "Status Wings", "", "To-Dos"})
        EXPECT_EQ(settingsPane::fromTitle(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(VisibleTabs, TogglingKeepsForeignEntriesAndCleansTheText) {
    struct Case {
        const char* stored;
        const char* tab;
        bool on;
        const char* expected;
    };
    // Switching a tab on appends it at the end, so Tray taken out of the first list and put back
    // by the second moves from second place to last. Switching it off removes every copy, as the
    // doubled Tray shows. Unknown names such as Google keep their place, and "tray" is a different
    // entry from "Tray".
    const Case cases[] = {
        {"Zand,Tray,Automations,Modules", "Tray", false, "Zand,Automations,Modules"},
        {"Zand,Automations,Modules", "Tray", true, "Zand,Automations,Modules,Tray"},
        {" Zand , ,Tray,,Modules ", "Automations", true, "Zand,Tray,Modules,Automations"},
        {"Zand,Google,Tray,Tray", "Tray", false, "Zand,Google"},
        {"Zand,tray", "Tray", true, "Zand,tray,Tray"},
        {"", "Tray", true, "Tray"},
        // Nothing added or removed still comes back cleaned.
        {"\tZand ,Tray,", "Tray", true, "Zand,Tray"},
        {"Zand,Tray", "Modules", false, "Zand,Tray"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleTabs::withTab(QString::fromUtf8(c.stored), QString::fromUtf8(c.tab), c.on),
                  QString::fromUtf8(c.expected))
            << c.stored << " / " << c.tab;
}

TEST(VisibleTabs, MatchingIsExactAfterTrimmingBlanksOnly) {
    EXPECT_TRUE(VisibleTabs::contains(QStringLiteral(" Zand , ,Tray,,Modules "), QStringLiteral("Tray")));
    EXPECT_FALSE(
        VisibleTabs::contains(QStringLiteral(" Zand , ,Tray,,Modules "), QStringLiteral("Automations")));
    EXPECT_FALSE(VisibleTabs::contains(QStringLiteral("Zand,tray"), QStringLiteral("Tray")));
    EXPECT_FALSE(VisibleTabs::contains(QStringLiteral("Trays"), QStringLiteral("Tray")));
    EXPECT_FALSE(VisibleTabs::contains(QString(), QStringLiteral("Zand")));
    // Line breaks are not blanks: the entry is not the tab.
    EXPECT_FALSE(VisibleTabs::contains(QStringLiteral("Zand,Tray\n"), QStringLiteral("Tray")));
    // Spaces and tabs are trimmed from each entry, and an entry left empty is dropped, so the four
    // pieces here become two.
    EXPECT_EQ(VisibleTabs::parse(QStringLiteral(" a ,\t,b\t")), QStringList({"a", "b"}));
}

TEST(SettingsText, DelayAndPercent) {
    EXPECT_EQ(SettingsText::hoverDelay(0.1), QStringLiteral("0.1s"));
    EXPECT_EQ(SettingsText::hoverDelay(1), QStringLiteral("1.0s"));
    EXPECT_EQ(SettingsText::hoverDelay(0), QStringLiteral("0.0s"));
    // Halves round up: 0.125 is 12.5 percent and gives 13, and 0.005 gives 1. Rounding halves to
    // the even neighbour would give 12 and 0, and 760 for the 760.5 below.
    EXPECT_EQ(SettingsText::percent(0.125), QStringLiteral("13%"));
    EXPECT_EQ(SettingsText::percent(0.5), QStringLiteral("50%"));
    EXPECT_EQ(SettingsText::percent(0.005), QStringLiteral("1%"));
    EXPECT_EQ(SettingsText::percent(0), QStringLiteral("0%"));
    EXPECT_EQ(SettingsText::wholeNumber(760), QStringLiteral("760"));
    EXPECT_EQ(SettingsText::wholeNumber(760.5), QStringLiteral("761"));
}

TEST(SettingsText, TypedSizesAreReadInDecimalFormOnly) {
    struct Case {
        const char* typed;
        std::optional<double> stored;
    };
    // A number is rounded to a whole one and held within the limits, here 600 to 3840: 1000.5
    // becomes 1001, 5000 becomes 3840, and -700 becomes 600. Exponents are accepted, so 7.6e2 is
    // 760. Text that isn't a finite decimal number gives no value at all; 1e999 overflows and is
    // refused, not cut to 3840.
    const Case cases[] = {
        {"  1000.5  ", 1001},    {"1000.5\n", 1001},       {"5000", 3840},         {"1", 600},
        {"-700", 600},           {"+700.49", 700},         {"7.6e2", 760},         {".5e3", 600},
        {"760.", 760},           {"abc", std::nullopt},    {"", std::nullopt},     {"   ", std::nullopt},
        {"1e999", std::nullopt}, {"-1e999", std::nullopt}, {"inf", std::nullopt},  {"nan", std::nullopt},
        {"0x10", std::nullopt},  {"0x1p10", std::nullopt}, {"7 60", std::nullopt}, {"760pt", std::nullopt},
        {"1,000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsText::readDimension(QString::fromUtf8(c.typed), 600, 3840), c.stored) << c.typed;
    // The limits come from the caller: 437 would be raised to 600 above, but stays as it is
    // between 300 and 560.
    EXPECT_EQ(SettingsText::readDimension(QStringLiteral("437"), 300, 560), 437);
}

TEST(SettingsStoreOverrides, EntriesAreReadOneByOne) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The autostart path lies inside the temporary directory, which is declared first and so is
    // removed last.
    LoginItem login(dir.path() + QStringLiteral("/autostart/kyrozand.desktop"), QStringLiteral("/bin/true"));
    SettingsStore store(defaults, login);
    EXPECT_TRUE(store.displayOverrides().empty());

    ZandAppearance custom;
    custom.borderGlow = true;
    // Writes one genuine entry, so the data extended below starts from the store's own format.
    store.setAppearance(custom, QStringLiteral("B-ID"), QStringLiteral("Beta"));
    // Entries another version wrote, one of them no appearance record at all.
    QByteArray data = store.displayAppearanceData();
    // Drops the closing brace of the JSON object so that more members can follow; the appended
    // text brings its own. This relies on the stored bytes ending in that brace, with no newline
    // after it.
    data.chop(1);
    data += R"(,"C-ID":5,"A-ID":{"name":"Alpha","appearance":{}},"D-ID":{"name":7}})";
    defaults.setBytes(SettingsStore::kDisplayAppearanceData, data);

    // Entries come back ordered by ID, although they were written as B, C, A, D. One whose value
    // isn't an object, or whose name isn't a string, is still listed, only without a name.
    const std::vector<DisplayOverride> entries = store.displayOverrides();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (DisplayOverride{"A-ID", QStringLiteral("Alpha")}));
    EXPECT_EQ(entries[1], (DisplayOverride{"B-ID", QStringLiteral("Beta")}));
    EXPECT_EQ(entries[2], (DisplayOverride{"C-ID", std::nullopt}));
    EXPECT_EQ(entries[3], (DisplayOverride{"D-ID", std::nullopt}));
    // Only the readable one changes its display.
    EXPECT_TRUE(store.appearance(QStringLiteral("B-ID")).borderGlow);
    // An empty appearance record leaves the display on the shared appearance, even though its name
    // was read.
    EXPECT_EQ(store.appearance(QStringLiteral("A-ID")), store.sharedAppearance());

    // Text that isn't JSON, JSON that isn't an object, and no bytes at all each count as no
    // overrides.
    for (const QByteArray& broken : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray()}) {
        defaults.setBytes(SettingsStore::kDisplayAppearanceData, broken);
        EXPECT_TRUE(store.displayOverrides().empty()) << broken.constData();
    }
}

TEST(SettingsWindowInstall, RegistersItsPanesAndDrawsEveryPaneSymbol) {
    // Registers into the shared pane registry, which outlives this test.
    SettingsWindow::install();
    for (const SettingsPane pane : {SettingsPane::general, SettingsPane::appearance, SettingsPane::modules,
                                    SettingsPane::layout, SettingsPane::liveActivities})
        EXPECT_TRUE(SettingsPanes::shared().has(pane)) << settingsPane::title(pane).toStdString();
    for (const SettingsPane pane : settingsPane::all())
        EXPECT_TRUE(PanelSymbols::has(settingsPane::systemImage(pane)))
            << settingsPane::systemImage(pane).toStdString();
    // No pane uses this symbol, so the loop above doesn't cover it.
    EXPECT_TRUE(PanelSymbols::has(QStringLiteral("power")));
}
