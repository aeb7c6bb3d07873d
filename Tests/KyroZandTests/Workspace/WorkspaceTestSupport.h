#pragma once

// Records and stores shared by the workspace tests: a layout store on its own
// defaults file, installed modules, plugins and workflows made to order.

#include <QTemporaryDir>

#include <string>

#include "Modules/ModuleStageStore.h"
#include "Support/UserDefaults.h"
#include "Workspace/WorkspaceSources.h"
#include "zand/ModuleRecords.h"
#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace kyrozand::test {

inline const QString kDisplay = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
inline const QString kOtherDisplay = QStringLiteral("display-2");

// A layout store over a defaults file of its own.
struct StageFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    ModuleStageStore stage{defaults};
};

inline zand::InstalledModule installed(const std::string& id, const std::string& name,
                                       std::optional<std::string> activity = std::nullopt) {
    zand::ModulePackage package;
    package.id = id;
    package.name = name;
    package.version = "1.0.0";
    package.author = "Tests";
    package.activity = std::move(activity);
    zand::InstalledModule module(package);
    return module;
}

inline WorkspacePlugin plugin(const QString& id, const QString& name, bool enabled = true) {
    WorkspacePlugin p;
    p.id = id;
    p.name = name;
    p.version = QStringLiteral("2.0.1");
    p.enabled = enabled;
    return p;
}

inline zand::Uuid uuid(int n) {
    zand::Uuid u;
    u.bytes[15] = static_cast<std::uint8_t>(n);
    u.bytes[6] = 0x40;
    u.bytes[8] = 0x80;
    return u;
}

inline zand::WorkflowDocument workflow(int n, const std::string& title, std::size_t nodes = 1) {
    zand::WorkflowDocument document;
    document.id = uuid(n);
    document.title = title;
    document.nodes.resize(nodes);
    return document;
}

} // namespace kyrozand::test
