// The shortcuts widget's and pane's lists, computed on every keystroke, beside a plain
// stable sort of the same names with the cached collator; the widget's first paint with
// 10,000 shortcuts beside 100; the pane opening with 1,000 rows. 10 % of the names are
// favourites and 10 % hidden. Run with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "Features/Shortcuts/ShortcutsCollation.h"
#include "Features/Shortcuts/ShortcutsManager.h"
#include "Features/Shortcuts/ShortcutsSettingsView.h"
#include "Features/Shortcuts/ShortcutsSymbols.h"
#include "Features/Shortcuts/ShortcutsWidgetView.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Upper and lower case and accented letters are mixed, so sorting these names makes the collator
// deal with more than plain ASCII order.
const char* const kWords[] = {"Morning", "routine", "Backup", "photos", "Öffne",  "project", "deploy",
                              "Site",    "café",    "Résumé", "timer",  "Focus",  "zoom",    "Élan",
                              "notes",   "Weekly",  "report", "music",  "Lights", "off"};

// The seed is fixed, so a given count yields the same names on each run. The index at the end
// keeps names unique even when both words repeat, as in "Focus zoom 17"; the favourites and hidden
// sets are keyed by name and rely on that.
QStringList makeNames(int count) {
    std::mt19937 random(42);
    // Both ends of this distribution are inclusive, hence the - 1.
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(kWords[word(random)]) + QLatin1Char(' ') +
                     QString::fromUtf8(kWords[word(random)]) + QLatin1Char(' ') + QString::number(i));
    // Without this the numbers at the ends would still rise through the list.
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

// A manager that has listed `count` names through a tool of ours.
struct Fixture {
    // Members are destroyed in reverse order: the manager goes before the defaults it was built
    // with, and the folder holding their files goes last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ShortcutsManager> manager;
    QStringList names;

    explicit Fixture(int count) : names(makeNames(count)) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        QFile listing(dir.filePath(QStringLiteral("listing")));
        listing.open(QIODevice::WriteOnly);
        listing.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
        listing.close();
        const QString tool = dir.filePath(QStringLiteral("tool"));
        QFile script(tool);
        script.open(QIODevice::WriteOnly);
        // The script ignores its arguments, so whatever the manager passes, it prints the whole
        // listing.
        script.write("#!/bin/sh\ncat '" + QFile::encodeName(listing.fileName()) + "'\n");
        // Closing writes out the buffer and drops the write handle; Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        defaults->setText(QStringLiteral("shortcuts.toolPath"), tool);
        QSet<QString> favorites, hidden;
        for (int i = 0; i < count; ++i) {
            // Remainders 3 and 7 keep the two sets disjoint: of 100 names, 3, 13, ... 93 become
            // favourites and 7, 17, ... 97 hidden.
            if (i % 10 == 3)
                favorites.insert(names[i]);
            if (i % 10 == 7)
                hidden.insert(names[i]);
        }
        defaults->setText(QStringLiteral("shortcuts.favorites"), ShortcutsManager::encodeNames(favorites));
        defaults->setText(QStringLiteral("shortcuts.hidden"), ShortcutsManager::encodeNames(hidden));
        manager = std::make_unique<ShortcutsManager>(*defaults, MainScheduler::system(),
                                                     &ShortcutsManager::bootTime, "en_US");
        manager->refresh();
        // The event loop has to turn here for the load to finish. The wait ends on any state other
        // than loading, a failure included, so the count is checked next, and a short list aborts
        // instead of being timed.
        while (manager->loadState().is(ShortcutsLoadState::Kind::loading))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (manager->allShortcuts().size() != count)
            qFatal("the list did not load");
    }
};

// Builds each size once and keeps it, so repeated calls of a benchmark function don't list the
// names again. Benchmarks of the same size share one manager, and what one changes in it the next
// one sees.
Fixture& fixture(int count) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[count];
    if (!slot)
        slot = std::make_unique<Fixture>(count);
    return *slot;
}

void BM_CollatorStableSort(benchmark::State& state) {
    const QStringList names = fixture(int(state.range(0))).names;
    ShortcutsCollation collation("en_US");
    for (auto _ : state) {
        // The copy shares its data until begin() detaches it, so copying the list is part of the
        // time measured, and each pass starts from the unsorted order.
        QStringList sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString& a, const QString& b) { return collation.compare(a, b) < 0; });
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_CollatorStableSort)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// As on a keystroke: the search text changes every time (a blank search shows all).
void BM_WidgetShortcuts(benchmark::State& state) {
    ShortcutsManager& manager = *fixture(int(state.range(0))).manager;
    bool blank = false;
    for (auto _ : state) {
        // The first pass sets " ", the second an empty text, and so on, so no pass repeats the
        // text before it.
        manager.setSearchText((blank = !blank) ? QStringLiteral(" ") : QString());
        benchmark::DoNotOptimize(manager.widgetShortcuts());
    }
    // The manager is shared through fixture(), so a leftover search would filter the lists of
    // later benchmarks.
    manager.setSearchText(QString());
}
BENCHMARK(BM_WidgetShortcuts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WidgetShortcutsSearching(benchmark::State& state) {
    ShortcutsManager& manager = *fixture(int(state.range(0))).manager;
    bool upper = false;
    for (auto _ : state) {
        // Flips between "E" and "e", so each pass searches with a text that differs from the last.
        manager.setSearchText((upper = !upper) ? QStringLiteral("E") : QStringLiteral("e"));
        benchmark::DoNotOptimize(manager.widgetShortcuts());
    }
    manager.setSearchText(QString());
}
BENCHMARK(BM_WidgetShortcutsSearching)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// As after a new list: sorted anew each time.
void BM_SettingsShortcuts(benchmark::State& state) {
    const QString listing = fixture(int(state.range(0))).names.join(QLatin1Char('\n'));
    ShortcutsCollation collation("en_US");
    // Parsed once outside the loop, so only the sorting is timed; items is const, and each pass
    // starts from the same order.
    const QList<ShortcutsItem> items = ShortcutsManager::parseList(listing, &collation);
    for (auto _ : state)
        benchmark::DoNotOptimize(ShortcutsManager::sortedByName(items));
}
BENCHMARK(BM_SettingsShortcuts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A new widget the size of the tools tab, laid out and painted once.
void BM_WidgetFirstPaint(benchmark::State& state) {
    ShortcutsManager& manager = *fixture(int(state.range(0))).manager;
    for (auto _ : state) {
        // Made inside the loop, so building and destroying the widget count too, while the manager
        // and its loaded list are reused.
        ShortcutsWidgetView widget(manager);
        widget.resize(560, 300);
        // grab() renders into a pixmap without the widget being shown.
        benchmark::DoNotOptimize(widget.grab());
    }
}
BENCHMARK(BM_WidgetFirstPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pane as the settings window opens it, laid out and painted once.
void BM_SettingsPaneOpen(benchmark::State& state) {
    ShortcutsManager& manager = *fixture(int(state.range(0))).manager;
    for (auto _ : state) {
        ShortcutsSettingsView pane(manager);
        pane.resize(640, 520);
        benchmark::DoNotOptimize(pane.grab());
    }
}
BENCHMARK(BM_SettingsPaneOpen)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Widgets and pixmaps need the application object first. It also takes Qt's own options out of
    // argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    ShortcutsSymbols::install();
    ::benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    ::benchmark::Shutdown();
    return status;
}
