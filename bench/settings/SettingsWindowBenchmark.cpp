// The Appearance pane driving two open panels: one tick of a width-slider drag (the
// thirteen shared keys written and announced, the panels reconciled, the pane and the
// panels repainted), beside a bare repaint of the same two panels. And the settings
// window opened on Appearance until it is exposed, beside a bare window of the same
// size. Runs under scripts/test-session with two screens.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include "DisplayShelfController.h"
#include "Settings/AppearanceSettingsView.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsWindow.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

ShelfController* controller = nullptr;

void settleEvents() {
    // Twice: the reconciliation queued by the writes, then what it posts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void repaintPanels() {
    for (const auto& [key, panel] : controller->panels())
        panel->panel()->repaint();
}

ino_t defaultsInode() {
    struct stat info {};
    if (::stat(QFile::encodeName(UserDefaults::shared().filePath()).constData(), &info) != 0)
        return 0;
    return info.st_ino;
}

void BM_BarePanelRepaint(benchmark::State& state) {
    for (auto _ : state)
        repaintPanels();
}
BENCHMARK(BM_BarePanelRepaint)->Unit(benchmark::kMillisecond);

void BM_WidthSliderTick(benchmark::State& state) {
    AppearanceSettingsView pane(*controller, SettingsStore::shared(), [] { return false; });
    pane.resize(470, 520);
    pane.show();
    (void)QTest::qWaitForWindowExposed(&pane);
    auto* slider = pane.findChild<QSlider*>(QStringLiteral("Width"));
    int tick = 0;
    long writes = 0;
    long ticks = 0;
    for (auto _ : state) {
        // Back and forth over a hundred points, as a drag does.
        slider->setValue(400 + (tick++ % 100));
        const ino_t before = defaultsInode();
        settleEvents();
        pane.repaint();
        repaintPanels();
        // Atomic writes replace the file: a new inode is one write.
        writes += defaultsInode() != before ? 1 : 0;
        ++ticks;
    }
    state.counters["file_writes_per_tick"] = static_cast<double>(writes) / static_cast<double>(ticks);
}
BENCHMARK(BM_WidthSliderTick)->Iterations(100)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The part of a tick that is the store and the panel controller alone.
void BM_WriteAndReconcile(benchmark::State& state) {
    SettingsStore& store = SettingsStore::shared();
    int tick = 0;
    for (auto _ : state) {
        ZandAppearance appearance = store.sharedAppearance();
        appearance.width = 1000 + (tick++ % 100);
        store.setSharedAppearance(appearance);
        settleEvents();
    }
}
BENCHMARK(BM_WriteAndReconcile)->Iterations(100)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_BareWindowOpen(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        window.setCentralWidget(new QWidget);
        window.centralWidget()->setFixedSize(640, 520);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
}
BENCHMARK(BM_BareWindowOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SettingsWindowOpenOnAppearance(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        auto* root = new SettingsRootView(*controller, SettingsStore::shared());
        root->setPane(SettingsPane::appearance);
        window.setCentralWidget(root);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
}
BENCHMARK(BM_SettingsWindowOpenOnAppearance)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    SettingsWindow::install();
    ShelfController shelf;
    controller = &shelf;
    shelf.start();
    shelf.openAll();
    QTest::qWait(500);
    if (shelf.panels().size() != 2)
        fprintf(stderr, "note: %zu panels open (start Xvfb with two screens for the reference case)\n",
                shelf.panels().size());
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    shelf.stop();
    return status;
}
