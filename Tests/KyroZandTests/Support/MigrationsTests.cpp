/*
 * Runs the settings migrations against a throwaway defaults file and checks what they leave
 * behind. The fixture pairs a fresh store with a list that collects each note text handed to the
 * import callback. Each migration has a boolean flag: while it is unset the migration runs and
 * then sets it, so a test picks migrations by clearing flags before calling run(). The table tests
 * reuse one store for their rows and therefore reset the key under test each time.
 */
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include "Support/Migrations.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;

namespace {

const QString kTabs = QStringLiteral("layout.visibleTabs");
const QString kDefaultTab = QStringLiteral("layout.defaultTab");

class MigrationsTest : public ::testing::Test {
protected:
    // Declared before defaults because the file path is built from it; members are destroyed in
    // reverse, so the folder outlives the store.
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    QStringList imported;

    void run() {
        Migrations::run(defaults, [this](const QString& text) { imported << text; });
    }
    // True means already done, so that migration is skipped.
    void setFlags(bool notes, bool google, bool modules, bool automations) {
        defaults.setBoolean(Migrations::kNotesFlag, notes);
        defaults.setBoolean(Migrations::kGoogleTabFlag, google);
        defaults.setBoolean(Migrations::kModulesTabFlag, modules);
        defaults.setBoolean(Migrations::kAutomationsFlag, automations);
    }
};

} // namespace

TEST_F(MigrationsTest, AFirstLaunchEndsWithTheFiveTabsAndEveryFlagSet) {
    run();
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_EQ(defaults.text(kTabs), QStringLiteral("Zand,Tray,Automations,Google,Modules"));
    EXPECT_FALSE(defaults.contains(kDefaultTab));
    for (const QString& flag : {Migrations::kNotesFlag, Migrations::kGoogleTabFlag,
                                Migrations::kModulesTabFlag, Migrations::kAutomationsFlag})
        EXPECT_EQ(defaults.boolean(flag), true) << flag.toStdString();
}

TEST_F(MigrationsTest, TabListTable) {
    // The Google and Modules steps split at commas, drop empty pieces and append their tab unless
    // an exact match is there: "Zand,,Tray," becomes "Zand,Tray,Google". The Automations step
    // replaces text in the unsplit string, so the empty piece stays and even "MyTools" changes.
    const struct {
        const char* stored;                // nullptr: absent
        bool google, modules, automations; // which of the three tab migrations run
        const char* expected;
    } cases[] = {
        {"Zand,,Tray,", true, false, false, "Zand,Tray,Google"},
        {",Zand,Google,Tray", true, false, false, "Zand,Google,Tray"},
        {"Zand, Google", true, false, false, "Zand, Google,Google"}, // pieces are not trimmed
        {"google", true, false, false, "google,Google"},
        {"Zand,Modules,,", false, true, false, "Zand,Modules"},
        {nullptr, false, true, false, "Zand,Tray,Google,Tools,Modules"},
        {nullptr, false, false, true, "Zand,Tray,Automations,Modules"},
        {"Zand,,MyTools,Tools", false, false, true, "Zand,,MyAutomations,Automations"}, // never split
        {"Tray", false, false, false, "Tray"}, // every flag set: nothing changes
        {"Zand,Tray", true, true, true, "Zand,Tray,Google,Modules"},
        {",,", true, false, false, "Google"},
    };
    for (const auto& c : cases) {
        defaults.remove(kTabs);
        if (c.stored)
            defaults.setText(kTabs, QString::fromUtf8(c.stored));
        // Inverted: a true column clears the flag so that the migration runs.
        setFlags(true, !c.google, !c.modules, !c.automations);
        run();
        EXPECT_EQ(defaults.text(kTabs), QString::fromUtf8(c.expected)) << (c.stored ? c.stored : "<absent>");
    }
}

TEST_F(MigrationsTest, TheDefaultTabMovesOnlyFromExactlyTools) {
    const struct {
        std::optional<QString> stored;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("Tools"), QStringLiteral("Automations")},
        {QStringLiteral("tools"), QStringLiteral("tools")},
        {QStringLiteral(" Tools"), QStringLiteral(" Tools")},
        {QStringLiteral("Tray"), QStringLiteral("Tray")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        defaults.remove(kDefaultTab);
        if (c.stored)
            defaults.setText(kDefaultTab, *c.stored);
        // Only the Automations migration is left to run, so it is the one that moves the default
        // tab. The match is case-sensitive and untrimmed.
        setFlags(true, true, true, false);
        run();
        EXPECT_EQ(defaults.text(kDefaultTab), c.expected) << c.stored.value_or("<absent>").toStdString();
    }
}

TEST_F(MigrationsTest, TheScratchNoteIsImportedOnceUnlessEmpty) {
    // Whitespace alone counts as a note and must arrive untrimmed; the second run finds the flag
    // set and imports nothing more.
    defaults.setText(Migrations::kScratchNote, QStringLiteral(" \n "));
    run();
    run();
    EXPECT_EQ(imported, QStringList({QStringLiteral(" \n ")}));
    EXPECT_EQ(defaults.text(Migrations::kScratchNote), QStringLiteral(" \n ")) << "the old note stays";

    // The unary plus turns each lambda into a plain function pointer, giving both list elements
    // the same type. An empty text and a number both count as no note, yet the flag must still be
    // set.
    for (auto set : {+[](UserDefaults& d) { d.setText(Migrations::kScratchNote, QString()); },
                     +[](UserDefaults& d) { d.setNumber(Migrations::kScratchNote, 5); }}) {
        imported.clear();
        set(defaults);
        defaults.setBoolean(Migrations::kNotesFlag, false);
        run();
        EXPECT_TRUE(imported.isEmpty());
        EXPECT_EQ(defaults.boolean(Migrations::kNotesFlag), true);
    }
}

TEST_F(MigrationsTest, ARemovedTabIsNotAddedBackOnTheNextLaunch) {
    run();
    defaults.setText(kTabs, QStringLiteral("Zand,Tray"));
    // Created after the edit above, so the count covers the second run alone.
    QSignalSpy changes(&defaults, &UserDefaults::changed);
    run();
    EXPECT_EQ(defaults.text(kTabs), QStringLiteral("Zand,Tray"));
    EXPECT_EQ(changes.count(), 0);
}
