#pragma once

// The per-display layout of the workspace: which item each display shows, the order
// of its items, the items the user hid there and the workflows the user pinned there.
//
// The store does not know which items exist. Every caller passes the items it offers
// on a display now (in its own default order) and the store merges them with what it
// remembers; remembered items that are not offered stay remembered and are skipped.
// Each of the four maps is kept whole under its own user-defaults key.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kyrozand {

class UserDefaults;

// Identifiers of workspace items, compared as whole, case-sensitive texts.
namespace WorkspaceItem {

inline const QString home = QStringLiteral("builtin:home");
inline const QString media = QStringLiteral("builtin:media");
inline const QString calendar = QStringLiteral("builtin:calendar");
inline const QString automations = QStringLiteral("builtin:automations");
// Selected by the shell for a display whose last tab was "Google"; never offered.
inline const QString google = QStringLiteral("builtin:google");

inline const QString nativePrefix = QStringLiteral("native:");
inline const QString localPrefix = QStringLiteral("local:");
inline const QString workflowPrefix = QStringLiteral("workflow:");

[[nodiscard]] inline QString native(const QString& pluginId) {
    return nativePrefix + pluginId;
}
[[nodiscard]] inline QString local(const QString& moduleId) {
    return localPrefix + moduleId;
}
// The UUID in its canonical form: 36 characters, upper-case hexadecimal digits.
[[nodiscard]] inline QString workflow(const QUuid& workflowId) {
    return workflowPrefix + workflowId.toString(QUuid::WithoutBraces).toUpper();
}
// Workflows are hidden until pinned; every other item is shown until hidden.
[[nodiscard]] inline bool isWorkflow(const QString& item) {
    return item.startsWith(workflowPrefix);
}

} // namespace WorkspaceItem

class ModuleStageStore final : public QObject {
    Q_OBJECT

public:
    using Selections = QMap<QString, QString>; // display key → item
    using Lists = QMap<QString, QStringList>;  // display key → items

    static inline const QString selectionsKey = QStringLiteral("modules.activeByDisplay.v1");
    static inline const QString orderKey = QStringLiteral("workspace.order.v1");
    static inline const QString hiddenKey = QStringLiteral("workspace.hidden.v1");
    static inline const QString pinnedWorkflowsKey = QStringLiteral("workspace.workflows.v1");

    // The store of the running session, on the shared user defaults.
    [[nodiscard]] static ModuleStageStore& shared();

    // Loads the four maps; a stored value of the wrong shape reads as an empty map and
    // stays stored until that map is saved again.
    explicit ModuleStageStore(UserDefaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] const Selections& selections() const { return selections_; }
    [[nodiscard]] const Lists& order() const { return order_; }
    [[nodiscard]] const Lists& hidden() const { return hidden_; }
    [[nodiscard]] const Lists& pinnedWorkflows() const { return pinnedWorkflows_; }

    // Makes `item` the display's selection; nothing happens when it already is.
    void select(const QString& item, const QString& display);
    // The remembered selection when it is offered, else the first offered item.
    [[nodiscard]] std::optional<QString> selected(const QString& display, const QStringList& available) const;
    // Gives a display that never had a selection the first offered item.
    void reconcile(const QString& display, const QStringList& available);

    [[nodiscard]] bool isVisible(const QString& item, const QString& display) const;
    // Shows or hides an item; for workflows, pins or unpins it.
    void setVisible(const QString& item, const QString& display, bool visible);

    // The display's visible offered items: remembered order first, then the rest of
    // `available` in its own order; each item once.
    [[nodiscard]] QStringList ordered(const QStringList& available, const QString& display) const;
    // Shows `item` and puts it before `before` (which must be visible) or at the end.
    void place(const QString& item, const std::optional<QString>& before, const QString& display,
               const QStringList& available);
    // Exchanges `item` with the visible item `offset` places away from it.
    void move(const QString& item, int offset, const QString& display, const QStringList& available);

Q_SIGNALS:
    // Each after its map changed in memory, before it is saved.
    void selectionsChanged();
    void orderChanged();
    void hiddenChanged();
    void pinnedWorkflowsChanged();

private:
    void storeOrder(const QString& display, const QStringList& visible);
    void saveSelections();
    void saveLists(const QString& key, const Lists& lists);

    UserDefaults& defaults_;
    Selections selections_;
    Lists order_;
    Lists hidden_;
    Lists pinnedWorkflows_;
};

} // namespace kyrozand
