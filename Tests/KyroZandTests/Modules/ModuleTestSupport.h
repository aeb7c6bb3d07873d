#pragma once

// Packages and helpers shared by the module store's tests. Runs go through the real
// runner program of the build tree.

#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <sys/stat.h>

#include "zand/Json.h"
#include "zand/ModulePackage.h"
#include "zand/ModuleRecords.h"

namespace kyrozand::test {

inline QString runnerPath() {
    return QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/ZandModuleRunner");
}

// Counts "step" actions; "fail" throws inside the script; "grow" returns a state
// larger than a module may keep. The setting "label" is copied into the state, and a
// feed event's text (or its length, when long) into "last".
inline const char* const kCountingScript = R"(function reduce(state, action, settings) {
  if (action === "fail") throw new Error("no");
  if (action === "grow") return { big: "x".repeat(3000) };
  var n = Number(state.count) + (action === "step" ? 1 : 0);
  return { count: String(n), label: settings.label };
}
function receive(state, event, settings) {
  var last = event.json.length > 100 ? "long:" + event.json.length : event.json;
  return { count: String(Number(state.count) + 1), label: settings.label, last: last };
})";

// A valid package; `feed` adds the feed permission and one feed named "bus".
inline zand::ModulePackage package(const std::string& id, bool feed = false,
                                   const std::string& script = kCountingScript) {
    auto v = zand::json::Value::parse(R"({
      "schemaVersion": 1, "hostAPIVersion": 1, "name": "Counter", "version": "1.0.0",
      "author": "Tests", "summary": "Counts.", "permissions": [],
      "initialState": {"count": "0"},
      "settings": [{"id": "label", "label": "Label", "defaultValue": "plain"}],
      "actions": [{"id": "step", "label": "Step"}, {"id": "fail", "label": "Fail"},
                  {"id": "grow", "label": "Grow"}],
      "card": [{"id": "count", "kind": "badge", "text": "{count}"}], "page": [],
      "activity": "{count} steps"})");
    v["id"] = id;
    v["script"] = script;
    if (feed) {
        v["permissions"] = {zand::ModulePackage::mqttReadPermission};
        v["feeds"] = zand::json::Value::parse(R"([{"id": "bus", "label": "Bus"}])");
    }
    auto p = zand::ModulePackage::fromJson(v);
    p.validate();
    return p;
}

// The store keeps the script and the card and page components only in the package's
// encoded form: the records it publishes carry none of them.
inline zand::InstalledModule withoutScript(zand::InstalledModule m) {
    m.package.script.clear();
    m.package.page.clear();
    m.package.card.clear();
    return m;
}
inline std::vector<zand::InstalledModule> withoutScripts(std::vector<zand::InstalledModule> list) {
    for (auto& m : list)
        m = withoutScript(std::move(m));
    return list;
}
// The published records with what every package of these tests has put back.
inline std::vector<zand::InstalledModule> withScripts(std::vector<zand::InstalledModule> list,
                                                      const std::string& script = kCountingScript) {
    for (auto& m : list) {
        m.package.script = script;
        m.package.card = {
            {"count", zand::ModuleComponent::Kind::badge, "{count}", std::nullopt, std::nullopt}};
    }
    return list;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Each atomic write replaces the file, so a new inode means it was written.
inline ino_t inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace kyrozand::test
