/*
 * Drives a ShortcutsManager against small shell scripts that take the place of the command-line
 * tool, and checks how it parses, lists, runs, stores and sorts shortcuts. A fixture test usually
 * writes a script, lists through it, and then reads the manager's state or the log in which each
 * script start records its arguments. Processes run in real time, while timeouts and outcome marks
 * follow the hand-driven scheduler and staleness follows the fixture's `now`. The list must be
 * loaded before a test looks up an item by name, and swapping the tool afterwards leaves that list
 * in place.
 */
#include <QElapsedTimer>

#include <QSignalSpy>
#include <csignal>

#include "Features/Shortcuts/ShortcutsCollation.h"
#include "Features/Shortcuts/ShortcutsTool.h"
#include "Shortcuts/ShortcutsTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::testing;
using namespace std::chrono_literals;
using Kind = ShortcutsLoadState::Kind;

namespace {

// --- the tool's output and the stored lists -----------------------------------------

TEST(ShortcutsParsing, ReadsOneNamePerLine) {
    // In the first case, two of the six lines are blank after trimming and the second Alpha is a
    // repeat, so three names remain in the order they were first seen.
    struct Case {
        const char* what;
        QString output;
        QStringList names;
    };
    const Case cases[] = {
        {"six lines", QStringLiteral("Alpha\n  Beta \n\nAlpha\n\t\nGamma\n"), {"Alpha", "Beta", "Gamma"}},
        {"CR before LF", QStringLiteral("One\r\nTwo\r\n"), {"One", "Two"}},
        {"a lone CR stays inside", QStringLiteral("A\rB\n"), {"A\rB"}},
        {"Unicode spaces trimmed", QStringLiteral("\u3000Wide\u00A0\n"), {"Wide"}},
        {"no final line feed", QStringLiteral("Last"), {"Last"}},
        {"case differs: both kept", QStringLiteral("morning\nMorning\n"), {"morning", "Morning"}},
        // U+00E9 and e + U+0301 are one name: the first wins, with its own bytes.
        {"canonical repeats", QStringLiteral("Cafe\u0301\nCaf\u00E9\n"), {QStringLiteral("Cafe\u0301")}},
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const ShortcutsItem& item : ShortcutsManager::parseList(c.output))
            names.append(item.name());
        // QString equality compares code units, so this also tells the two spellings of the
        // accented name apart and proves which one was kept.
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(ShortcutsStoredNames, ReadsOnlyArraysOfStrings) {
    EXPECT_EQ(ShortcutsManager::decodeNames(QStringLiteral("[\"b\",\"a\",\"b\"]")),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // One element that is not a string voids the whole array: `["x",1]` gives no names at all, not
    // just "x". Truncated and empty text likewise read as an empty set.
    for (const char* bad : {"[\"x\",1]", "{\"a\":1}", "nope", "42", "", "[\"x\"", "null"})
        EXPECT_TRUE(ShortcutsManager::decodeNames(QString::fromUtf8(bad)).isEmpty()) << bad;
}

// Names are stored in composed form, so e + U+0301 is written as U+00E9. In UTF-16 the emoji
// starts with the surrogate D83D, which is below FFFD, so a plain QString sort would put the last
// two the other way round.
TEST(ShortcutsStoredNames, WritesCompactInCodePointOrderOfTheCanonicalForm) {
    // U+1F600 sorts after U+FFFD by code point, though not by UTF-16 unit.
    EXPECT_EQ(ShortcutsManager::encodeNames({QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"),
                                             QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD"),
                                             QStringLiteral("Cafe\u0301")}),
              QStringLiteral("[\"B\",\"Caf\u00E9\",\"a\",\"b\",\"\uFFFD\",\"\U0001F600\"]"));
    EXPECT_EQ(ShortcutsManager::encodeNames({}), QStringLiteral("[]"));
}

// --- listing ---------------------------------------------------------------------------

class ShortcutsManagerTest : public ShortcutsFixture {};

TEST_F(ShortcutsManagerTest, ListsThroughTheToolAndKeepsItsOrder) {
    useListingTool("Alpha\n  Beta \n\nAlpha\n\t\nGamma\n");
    QSignalSpy stateChanges(manager.get(), &ShortcutsManager::loadStateChanged);
    manager->refresh();
    // The state changes inside refresh() itself, before any output has been read, so a view can
    // show progress at once.
    EXPECT_EQ(manager->loadState().kind, Kind::loading);
    listNow();
    EXPECT_EQ(manager->loadState().kind, Kind::loaded);
    EXPECT_EQ(names(manager->allShortcuts()), QStringList({"Alpha", "Beta", "Gamma"}));
    // listNow() calls refresh() again while the first list is still going. That call joins it, so
    // there is one log line and just two state changes: to loading and to loaded.
    EXPECT_EQ(log(), QStringList{"[list]"});
    EXPECT_EQ(stateChanges.count(), 2);
}

TEST_F(ShortcutsManagerTest, AFailedListKeepsTheEarlierOneAndSaysWhy) {
    useListingTool("Kept\n");
    listNow();
    struct Case {
        const char* what;
        QByteArray body;
        QString message;
    };
    // The tool's own error text is the message when it is valid UTF-8 and not blank; otherwise the
    // exit code or signal is named. The last two cases exit with 0, so it is the output alone that
    // fails them: byte 0xFF never occurs in UTF-8, and 1,048,577 is one byte over the limit.
    const Case cases[] = {
        {"blank error output", "printf '\\n\\r\\n' >&2; exit 2",
         QStringLiteral("shortcuts list exited with code 2.")},
        {"error output trimmed", "printf '  \\n Not allowed. \\n\\n' >&2; exit 1",
         QStringLiteral("Not allowed.")},
        {"error output not UTF-8", "printf '\\377' >&2; exit 3",
         QStringLiteral("shortcuts list exited with code 3.")},
        {"ended by a signal", "kill -KILL $$", QStringLiteral("shortcuts list was ended by signal 9.")},
        {"output not UTF-8", "printf 'Ok\\n\\377\\n'; exit 0",
         QStringLiteral("shortcuts list printed text that is not valid UTF-8.")},
        {"output over 1 MiB", "head -c 1048577 /dev/zero | tr '\\0' a; exit 0",
         QStringLiteral("shortcuts list printed more than 1 MiB.")},
    };
    for (const Case& c : cases) {
        useTool(c.body);
        listNow();
        EXPECT_EQ(manager->loadState(), ShortcutsLoadState::failed(c.message)) << c.what;
        // Each case starts from the failure before it, so the first good list has to survive a
        // whole series of failures, not just one.
        EXPECT_EQ(names(manager->allShortcuts()), QStringList{"Kept"}) << c.what;
    }
}

TEST_F(ShortcutsManagerTest, OutputUpTo1MiBIsRead) {
    // 1 MiB exactly: one name of 1,048,575 letters and its line feed.
    useTool("head -c 1048575 /dev/zero | tr '\\0' a; echo");
    listNow();
    // These two checks are assertions because front() below needs a list with something in it.
    ASSERT_EQ(manager->loadState().kind, Kind::loaded);
    ASSERT_EQ(manager->allShortcuts().size(), 1);
    EXPECT_EQ(manager->allShortcuts().front().name().size(), 1048575);
}

TEST_F(ShortcutsManagerTest, AHungListIsKilledAfter30Seconds) {
    useListingTool("Kept\n");
    listNow();
    // With exec, the sleep takes over the shell's process, so killing the tool leaves no sleeping
    // child behind.
    useTool("exec sleep 60");
    manager->refresh();
    // The second log line shows that the hanging tool has really started; the first came from the
    // listing above. Only then is time moved on.
    ASSERT_TRUE(waitForLog(2));
    // 29 s and then 1 s add up to the 30 s limit exactly, so the test fails if the timeout comes
    // early as well as if it comes late.
    scheduler.advance(29s);
    spin(50);
    EXPECT_EQ(manager->loadState().kind, Kind::loading);
    scheduler.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !manager->loadState().is(Kind::loading); }));
    EXPECT_EQ(manager->loadState(),
              ShortcutsLoadState::failed(QStringLiteral("shortcuts list did not finish within 30 seconds.")));
    EXPECT_EQ(names(manager->allShortcuts()), QStringList{"Kept"});
    // The timeout leaves no timer behind on the scheduler.
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST_F(ShortcutsManagerTest, OnlyOneListRunsAtATime) {
    // The sleep keeps the first list going while the other requests arrive. With the one inside
    // listNow() there are four requests, yet the tool, which logs at each start, writes one line.
    useTool("sleep 0.3; echo One");
    manager->refresh();
    manager->refresh();
    manager->refreshOnAppear();
    listNow();
    EXPECT_EQ(log(), QStringList{"[list]"});
}

TEST_F(ShortcutsManagerTest, AppearingListsAgainOnlyWhenTheListIsStale) {
    useListingTool("One\n");
    listNow();
    // The manager reads the time through a lambda over this field, so adding to it is enough. The
    // steps put the list's age at 19 s, still fresh, and then at 21 s, which is stale.
    now += 19s;
    manager->refreshOnAppear();
    EXPECT_EQ(manager->loadState().kind, Kind::loaded);
    now += 2s;
    manager->refreshOnAppear();
    EXPECT_EQ(manager->loadState().kind, Kind::loading);
    listNow();
    EXPECT_EQ(log().size(), 2);

    useTool("exit 1");
    listNow();
    for (int i = 0; i < 2; ++i) {
        manager->refreshOnAppear(); // failed: every appearance lists again
        listNow();
    }
    EXPECT_EQ(log().size(), 5);
}

// A failed list keeps the earlier names, but an unusable tool clears them. The three paths are one
// with nothing there, a directory, and a file without execute permission.
TEST_F(ShortcutsManagerTest, AnUnusableToolIsUnavailableAndEmptiesTheList) {
    useListingTool("One\n");
    listNow();
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    writeFile(plain, "#!/bin/sh\necho One\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    for (const QString& path : {missing, dir.path(), plain}) {
        defaults->setText(QStringLiteral("shortcuts.toolPath"), path);
        listNow();
        EXPECT_EQ(manager->loadState(),
                  ShortcutsLoadState::unavailable(
                      QStringLiteral("The Shortcuts command-line tool was not found at ") + path +
                      QStringLiteral(". It ships with KyroZand.")));
        EXPECT_TRUE(manager->allShortcuts().isEmpty());
    }
    // A run without a tool shows its failure at once and starts nothing.
    manager->run(ShortcutsManager::parseList(QStringLiteral("One")).front());
    // No waiting is needed here: the failure is recorded before run() returns. The item comes from
    // parseList() because the manager's list is empty by now.
    EXPECT_TRUE(manager->runningNames().isEmpty());
    EXPECT_EQ(manager->outcome(QStringLiteral("One")), ShortcutsRunOutcome::failure);
}

TEST_F(ShortcutsManagerTest, ARelativeToolPathMeansTheBundledTool) {
    defaults->setText(QStringLiteral("shortcuts.toolPath"), QStringLiteral("tools/shortcuts"));
    EXPECT_EQ(ShortcutsTool::path(*defaults), ShortcutsTool::bundledPath());
    defaults->setText(QStringLiteral("shortcuts.toolPath"), QStringLiteral("/opt/shortcuts"));
    EXPECT_EQ(ShortcutsTool::path(*defaults), QStringLiteral("/opt/shortcuts"));
}

// --- running ---------------------------------------------------------------------------

TEST_F(ShortcutsManagerTest, NamesReachTheToolAsOneArgumentEach) {
    // A shell, an option parser or a path lookup would each read some of these names as something
    // else. The log puts every argument in its own brackets, so a name that was split or expanded
    // would show up as a different line.
    const QStringList hostile = {"-h", "../x", "a/b", "x; touch F", "$(touch G)", "<b>x</b>"};
    QByteArray listing;
    for (const QString& name : hostile)
        listing += name.toUtf8() + '\n';
    useListingTool(listing);
    listNow();
    ASSERT_EQ(names(manager->allShortcuts()), hostile);
    for (const ShortcutsItem& item : manager->allShortcuts())
        manager->run(item);
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    // The first log line is the listing. The rest are sorted because the runs go side by side and
    // may log in any order.
    QStringList runs = log().mid(1);
    runs.sort();
    QStringList expected;
    for (const QString& name : hostile)
        expected.append(QStringLiteral("[run][") + name + QLatin1Char(']'));
    expected.sort();
    EXPECT_EQ(runs, expected);
    EXPECT_FALSE(QFile::exists(QStringLiteral("F")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("G")));
}

// The second spelling is dropped as a repeat, and the run must pass on the spelling that the tool
// printed first, not a normalized one. The log is read back without normalizing, so the comparison
// would notice a composed U+00E9.
TEST_F(ShortcutsManagerTest, ACanonicalRepeatRunsWithTheFirstNamesBytes) {
    useListingTool(QStringLiteral("Cafe\u0301\nCaf\u00E9\n").toUtf8());
    listNow();
    ASSERT_EQ(manager->allShortcuts().size(), 1);
    manager->run(manager->allShortcuts().front());
    ASSERT_TRUE(waitForLog(2));
    EXPECT_EQ(log().at(1), QStringLiteral("[run][Cafe\u0301]"));
}

TEST_F(ShortcutsManagerTest, OneRunPerNameAndDifferentNamesSideBySide) {
    useListingTool("A\nB\n");
    listNow();
    // Only the tool changes here; the list with A and B stays loaded. The 0.4 s sleep keeps the
    // first run of A going when the second is asked for, which is then ignored instead of queued.
    useTool("[ \"$1\" = run ] && sleep 0.4; exit 0");
    manager->run(item(QStringLiteral("A")));
    manager->run(item(QStringLiteral("A")));
    manager->run(item(QStringLiteral("B")));
    EXPECT_EQ(manager->runningNames(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    QStringList runs = log().mid(1); // side by side: in either order
    runs.sort();
    EXPECT_EQ(runs, QStringList({"[run][A]", "[run][B]"}));
    EXPECT_EQ(manager->outcome(QStringLiteral("A")), ShortcutsRunOutcome::success);
}

TEST_F(ShortcutsManagerTest, FiftyRunsDoNotHoldUpAList) {
    useListingTool("Slow\n");
    listNow();
    useTool("if [ \"$1\" = run ]; then exec sleep 3; fi; echo Slow; echo Quick");
    // The names run from "Slow 0" to "Slow 49" because a name can have only one run at a time.
    // None of them is in the list, so run() does not depend on an item being listed.
    for (int i = 0; i < 50; ++i)
        manager->run(ShortcutsManager::parseList(QStringLiteral("Slow %1").arg(i)).front());
    EXPECT_EQ(manager->runningNames().size(), 50);
    QElapsedTimer clock;
    clock.start();
    listNow();
    EXPECT_EQ(manager->loadState().kind, Kind::loaded);
    EXPECT_EQ(names(manager->allShortcuts()), QStringList({"Slow", "Quick"}));
    EXPECT_EQ(manager->runningNames().size(), 50); // the runs are still going
    // The limit is below the 3 s that each run sleeps. A list that had to wait for one of the runs
    // to end would take longer than that and fail here.
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(ShortcutsManagerTest, OutcomesShowFor1point6SecondsFromTheNewestMark) {
    useListingTool("A\n", 0);
    listNow();
    // A copy, since item() returns a reference into the manager's list.
    const ShortcutsItem a = item(QStringLiteral("A"));
    manager->run(a);
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    EXPECT_EQ(manager->outcome(QStringLiteral("A")), ShortcutsRunOutcome::success);
    // The scheduler's clock stands still while the processes run. The first mark is set at 0 ms
    // and would expire at 1600 ms; the second is set at 1000 ms, so it must outlive the first
    // one's deadline, still show at 2599 ms and be gone at 2600 ms.
    scheduler.advance(1000ms);
    // A second run: starting it removes the mark; its own mark stays its full time.
    useTool("exit 1");
    manager->run(a);
    EXPECT_FALSE(manager->outcome(QStringLiteral("A")));
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    EXPECT_EQ(manager->outcome(QStringLiteral("A")), ShortcutsRunOutcome::failure);
    scheduler.advance(1599ms);
    EXPECT_EQ(manager->outcome(QStringLiteral("A")), ShortcutsRunOutcome::failure);
    scheduler.advance(1ms);
    EXPECT_FALSE(manager->outcome(QStringLiteral("A")));
    // Neither the replaced mark nor the expired one leaves a timer behind.
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST_F(ShortcutsManagerTest, ARunEndedByASignalFails) {
    useListingTool("A\n");
    listNow();
    // `$$` is the script's own process id, so the tool ends without any exit code, and that must
    // not be taken for success.
    useTool("kill -TERM $$");
    manager->run(item(QStringLiteral("A")));
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    EXPECT_EQ(manager->outcome(QStringLiteral("A")), ShortcutsRunOutcome::failure);
}

TEST_F(ShortcutsManagerTest, QuittingKillsAListButLeavesRunsGoing) {
    useListingTool("A\n");
    listNow();
    const QByteArray pids = QFile::encodeName(dir.filePath(QStringLiteral("pid-")));
    // The script writes its process id to pid-list or pid-run, after its first argument, and then
    // becomes the sleep, which keeps that id.
    useTool("echo $$ > '" + pids + "'\"$1\"; exec sleep 30");
    manager->run(item(QStringLiteral("A")));
    manager->refresh();
    // Gives 0 while the file is missing or still empty; the shell creates it before echo fills it.
    // Waiting for more than 0 matters, as kill() with 0 would address the test's own process
    // group.
    const auto pidOf = [&](const char* command) {
        QFile file(dir.filePath(QStringLiteral("pid-") + QLatin1String(command)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return pidOf("list") > 0 && pidOf("run") > 0; }));
    manager.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process that
    // nobody has waited for still exists, so this also checks the reaping.
    EXPECT_NE(::kill(pidOf("list"), 0), 0); // killed and reaped
    EXPECT_EQ(::kill(pidOf("run"), 0), 0);  // still running on its own
    ::kill(pidOf("run"), SIGKILL);
}

// --- favourites, hidden names and the widget's order ----------------------------------

TEST_F(ShortcutsManagerTest, EditsStoreCleanSortedListsAndAnnounceAfterStoring) {
    // This value is not an array of strings, so it reads as empty and "x" is gone after the first
    // edit.
    defaults->setText(QStringLiteral("shortcuts.favorites"), QStringLiteral("[\"x\",1]"));
    QString seen;
    // The slot reads the list back while the signal is being sent. It would see the list from
    // before the last edit if the signal came ahead of the store.
    QObject::connect(manager.get(), &ShortcutsManager::storedNamesChanged,
                     [&] { seen = manager->favoritesJSON(); });
    for (const char* name : {"b", "a", "B"})
        manager->toggleFavorite(QString::fromUtf8(name));
    EXPECT_EQ(defaults->text(QStringLiteral("shortcuts.favorites")), QStringLiteral("[\"B\",\"a\",\"b\"]"));
    EXPECT_EQ(seen, QStringLiteral("[\"B\",\"a\",\"b\"]"));
    // The first toggle removes the name and the second adds it again, at its sorted place.
    manager->toggleFavorite(QStringLiteral("a"));
    manager->toggleFavorite(QStringLiteral("a"));
    EXPECT_EQ(manager->favoritesJSON(), QStringLiteral("[\"B\",\"a\",\"b\"]"));

    defaults->setText(QStringLiteral("shortcuts.hidden"), QStringLiteral("{\"a\":1}"));
    // Nothing has been listed in this test, so hiding works for names the manager does not know.
    manager->setHidden(QStringLiteral("Gone"), true);
    manager->setHidden(QStringLiteral("x"), true);
    manager->setHidden(QStringLiteral("x"), false);
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"Gone\"]"));
    manager->unhideAll();
    EXPECT_EQ(defaults->text(QStringLiteral("shortcuts.hidden")), QStringLiteral("[]"));
}

TEST_F(ShortcutsManagerTest, TheWidgetShowsFavouritesFirstThenByName) {
    useListingTool("delta\nAlpha\ncharlie\nbravo\nMorning Routine\n");
    listNow();
    // The lists are written straight to the defaults after loading, so the manager has to read
    // them when asked and not keep a copy from the start.
    defaults->setText(QStringLiteral("shortcuts.favorites"), QStringLiteral("[\"charlie\"]"));
    defaults->setText(QStringLiteral("shortcuts.hidden"),
                      QStringLiteral("[\"Morning Routine\",\"Vanished\"]"));
    EXPECT_EQ(names(manager->widgetShortcuts()), QStringList({"charlie", "Alpha", "bravo", "delta"}));
    // The settings order keeps hidden names and gives favourites no precedence; it is sorted by
    // name alone.
    EXPECT_EQ(names(manager->settingsShortcuts()),
              QStringList({"Alpha", "bravo", "charlie", "delta", "Morning Routine"}));
    // Favourites are case-sensitive.
    defaults->setText(QStringLiteral("shortcuts.favorites"), QStringLiteral("[\"Charlie\"]"));
    EXPECT_EQ(names(manager->widgetShortcuts()), QStringList({"Alpha", "bravo", "charlie", "delta"}));
    // Names that vanished stay hidden.
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"Morning Routine\",\"Vanished\"]"));
}

TEST_F(ShortcutsManagerTest, SearchIgnoresCaseAndBlanks) {
    useListingTool("Morning Routine\nEvening\nstra\u00DFe\n");
    listNow();
    struct Case {
        QString query;
        QStringList names;
    };
    // The results come in the widget's sorted order, not the tool's. A blank query filters
    // nothing, and STRASSE finds the name with ß because full case folding turns ß into ss.
    const Case cases[] = {
        {QStringLiteral("MORN"), {"Morning Routine"}},
        {QStringLiteral(" \t "), {"Evening", "Morning Routine", QStringLiteral("stra\u00DFe")}},
        {QStringLiteral("  even "), {"Evening"}},
        {QStringLiteral("STRASSE"), {QStringLiteral("stra\u00DFe")}},
        {QStringLiteral("xyz"), {}},
    };
    for (const Case& c : cases) {
        manager->setSearchText(c.query);
        EXPECT_EQ(names(manager->widgetShortcuts()), c.names) << c.query.toStdString();
    }
}

// Case is folded as the user's language folds it: in Turkish I is the capital of ı and
// İ that of i, elsewhere I is that of i. The widget's search and the settings pane's
// filter fold alike.
TEST_F(ShortcutsManagerTest, SearchFoldsCaseAsTheLocalesLanguageDoes) {
    struct Case {
        const char* locale;
        QString query;
        QStringList names;
    };
    const QString irmak = QStringLiteral("IRMAK rapor");
    const QString istanbul = QStringLiteral("\u0130stanbul yedek");
    const QString izmir = QStringLiteral("izmir");
    const Case cases[] = {
        {"tr_TR", QStringLiteral("\u0131rmak"), {irmak}},
        {"tr_TR", QStringLiteral("istanbul"), {istanbul}},
        {"tr_TR", QStringLiteral("\u0130ZM\u0130R"), {izmir}},
        // A dotted i is another letter than I in Turkish.
        {"tr_TR", QStringLiteral("irmak"), {}},
        {"az_AZ", QStringLiteral("\u0131rmak"), {irmak}},
        {"en_US", QStringLiteral("irmak"), {irmak}},
        {"en_US", QStringLiteral("IZMIR"), {izmir}},
        {"en_US", QStringLiteral("\u0131rmak"), {}},
    };
    for (const Case& c : cases) {
        // The locale is fixed when a manager is made, so each case needs a new one. It shares the
        // defaults, the scheduler and the clock with the one it replaces.
        manager = std::make_unique<ShortcutsManager>(
            *defaults, scheduler, [this] { return now; }, c.locale);
        useListingTool(
            (irmak + QLatin1Char('\n') + istanbul + QLatin1Char('\n') + izmir + QLatin1Char('\n')).toUtf8());
        listNow();
        const std::string what = std::string(c.locale) + " " + c.query.toStdString();
        // The same query goes through matching() and through the stored search text, so the two
        // ways of filtering cannot drift apart.
        EXPECT_EQ(names(manager->matching(manager->allShortcuts(), c.query)), c.names) << what;
        manager->setSearchText(c.query);
        EXPECT_EQ(names(manager->widgetShortcuts()), c.names) << what;
    }
}

TEST(ShortcutsCollationTest, ThePosixLocaleSortsLikeTheRootNotCapitalsFirst) {
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine. C
    // maps to the empty name, which is the root locale, and the encoding and modifier are cut off:
    // "de_DE.UTF-8@euro" becomes "de_DE".
    qputenv("LC_ALL", "C");
    EXPECT_EQ(ShortcutsCollation::environmentLocale(), "");
    qputenv("LC_ALL", "de_DE.UTF-8@euro");
    EXPECT_EQ(ShortcutsCollation::environmentLocale(), "de_DE");
    qunsetenv("LC_ALL");
    ShortcutsCollation root("");
    // By code unit, B (0x42) would come before a (0x61); collation puts apple first. Names that
    // differ only in case compare as equal, and sort keys must give the same order as compare().
    EXPECT_LT(root.compare(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_EQ(root.compare(QStringLiteral("apple"), QStringLiteral("APPLE")), 0);
    EXPECT_LT(root.sortKey(QStringLiteral("apple")), root.sortKey(QStringLiteral("Banana")));
}

} // namespace
