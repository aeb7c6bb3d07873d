#pragma once

// Everything a workspace view reads, on files of its own: settings, the module store
// with the real runner of the build tree, the layout store and the neighbours.

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <optional>
#include <vector>

#include "../Modules/ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "Panel/PanelWidgetProviders.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Workspace/ModulesDashboardView.h"
#include "WorkspaceTestSupport.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand::test {

// Steps a counter, fails on "fail" and takes a second on "slow"; its page shows every
// kind of component.
inline zand::ModulePackage cardPackage(const std::string& id = "zq.kyro.card", bool feed = false) {
    auto v = zand::json::Value::parse(R"({
      "schemaVersion": 1, "hostAPIVersion": 1, "name": "Card test", "version": "1.0.0",
      "author": "Tests", "summary": "Steps.", "permissions": [],
      "initialState": {"count": "0", "pct": "42.5"},
      "settings": [{"id": "label", "label": "Label", "defaultValue": "plain"}],
      "actions": [{"id": "step", "label": "Step"}, {"id": "fail", "label": "Fail"},
                  {"id": "slow", "label": "Slow"}],
      "card": [{"id": "count", "kind": "badge", "text": "{count}"}],
      "page": [{"id": "title", "kind": "heading", "text": "Steps: {count}"},
               {"id": "note", "kind": "text", "text": "<b>{label}</b>"},
               {"id": "count", "kind": "badge", "text": "{count} steps"},
               {"id": "pct", "kind": "progress", "text": "Done", "valueKey": "pct"},
               {"id": "step", "kind": "button", "text": "Step", "action": "step"},
               {"id": "fail", "kind": "button", "text": "Fail", "action": "fail"},
               {"id": "slow", "kind": "button", "text": "Slow", "action": "slow"}],
      "activity": "{count} steps",
      "script": "function reduce(state, action, settings) { if (action === 'fail') throw new Error('no'); if (action === 'slow') { var end = Date.now() + 1000; while (Date.now() < end) {} } var n = Number(state.count) + (action === 'step' ? 1 : 0); return { count: String(n), pct: state.pct, runs: String(Number(state.runs || 0) + 1) }; }"})");
    v["id"] = id;
    if (feed) {
        v["permissions"] = {zand::ModulePackage::mqttReadPermission};
        v["feeds"] = zand::json::Value::parse(R"([{"id": "bus", "label": "Bus"}])");
    }
    auto package = zand::ModulePackage::fromJson(v);
    package.validate();
    return package;
}

struct ViewFixture : StageFixture {
    LoginItem loginItem{dir.path() + QStringLiteral("/autostart/kyrozand.desktop"),
                        QStringLiteral("/usr/bin/KyroZand")};
    SettingsStore settings{defaults, loginItem};
    ModuleStore modules{dir.path() + QStringLiteral("/KyroZand/modules-v1.json"), runnerPath()};
    WorkspaceNeighbours neighbours;
    PanelWidgetProviders widgets;

    ModulesDashboardView::Services services() {
        return ModulesDashboardView::Services{settings,   modules, stage,
                                              neighbours, widgets, [] { return true; }};
    }

    // Installs a package and waits for the run that follows the installation.
    void install(const zand::ModulePackage& package) {
        modules.install(package);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    }
};

template <class T = QWidget> T* child(const QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
}

inline void click(QWidget* widget, QPoint at = QPoint()) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

} // namespace kyrozand::test
