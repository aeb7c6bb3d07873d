// The first custom view shown through the module (module load, engine start, the
// page served by the plugin surface) beside the bare web view program in the same
// run, each a fresh process; then, in one view, a state-only push beside a reload,
// each until the page shows the new state.
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 scripts/test-session build/bench/plugin-web/bench_plugin_web [runs]

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "BenchPage.h"
#include "Plugins/Views/PluginWebSurfaceModule.h"

namespace {

using kyrozand::PluginWebSurface;
using kyrozand::PluginWebSurfaceValue;

// Sorts its own copy, so the caller's samples keep their order. An even count takes the upper of
// the two middle values: 20 samples give v[10], the eleventh smallest. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the event loop on the calling thread until the condition holds, since the callbacks it
// waits for arrive as events. The condition is tested before the deadline, so one that already
// holds returns true without handling an event.
bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The revision decides what an update measures: the same revision with another count is a state
// push, a new revision is a reload.
PluginWebSurfaceValue value(const std::filesystem::path& root, double count, const std::string& revision) {
    PluginWebSurfaceValue v;
    v.root = root;
    v.panelID = "main";
    v.definition =
        zand::PluginCustomView("index.html", revision, {{"count", zand::PluginValue::number(count)}}, {});
    v.onEvent = [](const zand::PluginViewEvent&) {};
    return v;
}

// Shows the page's state as it is now.
double shownCount(PluginWebSurface& surface) {
    std::optional<QString> text;
    surface.evaluate(QStringLiteral("document.getElementById('count').textContent"),
                     [&](const QString& t) { text = t; });
    waitFor([&] { return text.has_value(); });
    // The text arrives inside quotes, so the first and last characters are cut: "7" in quotes has
    // size 3, and mid(1, 1) leaves 7. No answer in time gives -1, which no awaited count equals.
    return text ? text->mid(1, text->size() - 2).toDouble() : -1;
}

int runModule(int argc, char** argv, bool measureUpdates) {
    QElapsedTimer clock;
    // Started before QApplication, so the printed time includes application start as well as the
    // module load.
    clock.start();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    // The temporary stream closes at the end of this statement, so the page is complete on disk
    // before the surface is created.
    std::ofstream(root / "index.html") << benchPage;
    QWidget window;
    window.resize(480, 320);
    // The QLibrary object is gone after this statement, but its destructor does not unload the
    // library, so the function pointer stays usable.
    auto create = reinterpret_cast<kyrozand::CreatePluginWebSurface>(
        QLibrary(QStringLiteral(KYROZAND_PLUGIN_WEB_MODULE)).resolve(kyrozand::pluginWebSurfaceEntry));
    if (create == nullptr)
        return 2;
    PluginWebSurface* surface = create(&window, value(root, 0, "r0"));
    surface->widget()->resize(480, 320);
    window.show();
    if (!waitFor([&] { return surface->loaded(); }))
        return 3;
    std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    if (!measureUpdates)
        return 0;
    std::vector<double> pushes, reloads;
    int n = 0;
    for (int i = 0; i < 20; ++i) {
        ++n;
        QElapsedTimer t;
        t.start();
        // n ends at 40, so n / 1000 is 0 and the revision stays "r0", the one already loaded. The
        // first round pushes 1 under "r0", then reloads 2 under "r2".
        surface->update(value(root, n, "r" + std::to_string(n / 1000)));
        waitFor([&] { return shownCount(*surface) == n; });
        pushes.push_back(double(t.nsecsElapsed()) / 1e6);

        ++n;
        t.restart();
        surface->update(value(root, n, "r" + std::to_string(n)));
        waitFor([&] { return surface->loaded() && shownCount(*surface) == n; });
        reloads.push_back(double(t.nsecsElapsed()) / 1e6);
        // Left out of both timings. Without it the next push would also change the revision and be
        // timed as a reload.
        surface->update(value(root, n, "r0")); // back to the pushing revision
        waitFor([&] { return surface->loaded(); });
    }
    std::printf("push %.2f reload %.2f\n", median(pushes), median(reloads));
    return 0;
}

// Returns the first number the program printed, or -1 if it printed nothing. The exit code is not
// consulted: runModule returns 2 or 3 before printing.
double child(const QString& program, const QStringList& arguments, QString* rest = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    const auto lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return -1;
    if (rest && lines.size() > 1)
        *rest = lines[1];
    return lines[0].toDouble();
}

} // namespace

int main(int argc, char** argv) {
    // The program starts itself with these flags, so each sample gets a process in which no engine
    // has run yet.
    if (argc > 1 && std::string(argv[1]) == "--module")
        return runModule(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--updates")
        return runModule(argc, argv, true);
    // atoi gives 0 for text that is no number, which the lower bound turns into one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> module, bare;
    for (int i = 0; i < runs; ++i) {
        module.push_back(child(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--module")}));
        bare.push_back(child(QStringLiteral(KYROZAND_BARE_WEB_PROGRAM), {}));
    }
    // A child that failed gives -1: a figure of it would be nothing measured.
    if (std::any_of(module.begin(), module.end(), [](double t) { return t < 0; }) ||
        std::any_of(bare.begin(), bare.end(), [](double t) { return t < 0; })) {
        std::fprintf(stderr, "bench_plugin_web: a view did not come up\n");
        return 1;
    }
    const double m = median(module), b = median(bare);
    std::printf("first view shown: module %.1f ms, bare QWebEngineView %.1f ms, ratio %.2f (target <= 1.5)\n",
                m, b, b > 0 ? m / b : 0);
    QString updates;
    child(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--updates")}, &updates);
    const auto parts = updates.split(QLatin1Char(' '));
    // "push 1.20 reload 30.00" splits into four parts with the figures at 1 and 3. If the child
    // printed no second line, the empty string splits into one part and the else branch reports
    // it.
    if (parts.size() == 4) {
        const double push = parts[1].toDouble(), reload = parts[3].toDouble();
        std::printf("state push %.2f ms, reload %.2f ms, push/reload %.1f%% (target <= 10%%)\n", push, reload,
                    reload > 0 ? 100 * push / reload : 0);
    } else {
        std::fprintf(stderr, "bench_plugin_web: the state push and reload were not measured\n");
        return 1;
    }
    return 0;
}
