// Choosing a module on the workspace stage, as the rail does, and drawing the stage:
// the module at the package limits whose every text is made of a character that no
// installed font has (U+1D11E, four bytes of UTF-8, so every character limit also
// carries the most bytes), beside a module of the same shape in the letter "a". The
// selection alternates between the two, one switch of each per iteration; the figure
// beside the time is the median of the per-iteration ratios. The first switch to each
// (fonts and fallbacks looked up for the first time) is reported apart.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/PanelWidgetProviders.h"
#include "Support/AtomicFile.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceSources.h"
#include "zand/Json.h"
#include "zand/ModuleRecords.h"

using namespace kyrozand;

namespace {

std::string repeat(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Every text of the package at its character limit in `unit`.
zand::ModulePackage packageOf(const std::string& id, const std::string& unit) {
    zand::ModulePackage p;
    p.id = id;
    p.name = repeat(unit, 80);
    p.version = "1.0.0";
    p.author = repeat(unit, 100);
    p.summary = repeat(unit, 500);
    p.initialState = {{"count", "0"}};
    for (int i = 0; i < 12; ++i)
        p.settings.push_back({"setting" + std::to_string(i), repeat(unit, 80), repeat(unit, 200)});
    for (int i = 0; i < 20; ++i)
        p.actions.push_back({"action" + std::to_string(i), repeat(unit, 80)});
    for (int i = 0; i < 12; ++i)
        p.card.push_back({"card" + std::to_string(i), zand::ModuleComponent::Kind::text, repeat(unit, 500),
                          std::nullopt, std::nullopt});
    // Every kind of component, most of them texts.
    using Kind = zand::ModuleComponent::Kind;
    constexpr Kind kinds[] = {Kind::heading, Kind::badge, Kind::button, Kind::progress, Kind::text,
                              Kind::text,    Kind::text,  Kind::text,   Kind::text,     Kind::text};
    for (int i = 0; i < 40; ++i) {
        const Kind kind = kinds[i % 10];
        p.page.push_back({"page" + std::to_string(i), kind, repeat(unit, 500),
                          kind == Kind::progress ? std::optional<std::string>("count") : std::nullopt,
                          kind == Kind::button ? std::optional<std::string>("action0") : std::nullopt});
    }
    p.activity = repeat(unit, 100);
    p.script = "function reduce(state, action, settings) { return state; }";
    p.validate();
    return p;
}

const QString kDisplay = QStringLiteral("BENCH-DISPLAY");
const QString kWorst = QStringLiteral("local:zq.kyro.clefs");
const QString kPlain = QStringLiteral("local:zq.kyro.plain");

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/module-switch-bench-XXXXXX")};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ModuleStore> modules;
    std::unique_ptr<ModuleStageStore> stage;
    WorkspaceNeighbours neighbours;
    PanelWidgetProviders widgets;
    std::unique_ptr<ModulesDashboardView> view;
    double firstWorst = 0;
    double firstPlain = 0;

    Fixture() {
        const QString file = dir.path() + QStringLiteral("/KyroZand/modules-v1.json");
        auto list = zand::json::Value::array();
        for (const auto& package :
             {packageOf("zq.kyro.clefs", "\xF0\x9D\x84\x9E"), packageOf("zq.kyro.plain", "a")})
            list.push_back(zand::InstalledModule(package).toJson());
        if (const auto error = AtomicFile::write(file, QByteArray::fromStdString(zand::json::write(list))))
            throw std::runtime_error(error->toStdString());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        loginItem = std::make_unique<LoginItem>(dir.path() + QStringLiteral("/autostart/kyrozand.desktop"),
                                                QStringLiteral("/usr/bin/KyroZand"));
        settings = std::make_unique<SettingsStore>(*defaults, *loginItem);
        modules = std::make_unique<ModuleStore>(file, QStringLiteral("/nonexistent"));
        if (modules->modules().size() != 2)
            throw std::runtime_error("the modules did not load");
        stage = std::make_unique<ModuleStageStore>(*defaults);
        stage->select(QStringLiteral("builtin:calendar"), kDisplay);
        view = std::make_unique<ModulesDashboardView>(
            kDisplay, false,
            ModulesDashboardView::Services{*settings, *modules, *stage, neighbours, widgets,
                                           [] { return true; }});
        view->resize(760, 460);
        view->show();
        QApplication::processEvents();
        firstWorst = switchTo(kWorst);
        firstPlain = switchTo(kPlain);
    }

    // Chooses `item` and draws the view; the seconds it took.
    double switchTo(const QString& item) {
        const auto t0 = std::chrono::steady_clock::now();
        stage->select(item, kDisplay);
        QApplication::processEvents();
        benchmark::DoNotOptimize(view->grab());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// Kept until the process ends: its widgets cannot outlive the application object.
Fixture& fixture() {
    static auto* f = new Fixture;
    return *f;
}

void BM_SwitchToModule(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> ratios;
    double plainSeconds = 0;
    for (auto _ : state) {
        const double worst = f.switchTo(kWorst);
        const double plain = f.switchTo(kPlain);
        state.SetIterationTime(worst);
        plainSeconds += plain;
        ratios.push_back(worst / plain);
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                     ratios.end());
    state.counters["plain_ms"] = plainSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["vs_plain"] = ratios[ratios.size() / 2];
    state.counters["first_ms"] = f.firstWorst * 1e3;
    state.counters["first_plain_ms"] = f.firstPlain * 1e3;
}
BENCHMARK(BM_SwitchToModule)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
