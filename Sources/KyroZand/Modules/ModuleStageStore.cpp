/*
 * Merges the items a caller offers for a display with what was remembered for it in four maps. The
 * constructor fills the maps from the user defaults; afterwards queries read only memory, and a
 * change updates its map, emits the signal and then writes that whole map back. Every reordering
 * starts from ordered(), edits that visible sequence and hands it to storeOrder(), which adds the
 * remembered rest.
 */
#include "Modules/ModuleStageStore.h"

#include <QCoreApplication>

#include "Support/UserDefaults.h"
#include "zand/Json.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

// The value must already be known to be a text, as both loaders check with is_string(): get_ref
// does not convert other types.
QString fromJsonText(const json::Value& v) {
    return QString::fromStdString(v.get_ref<const std::string&>());
}

// A stored dictionary of texts; one value of another type spoils the whole map.
ModuleStageStore::Selections loadSelections(const UserDefaults& defaults, const QString& key) {
    const auto stored = defaults.dictionary(key);
    if (!stored)
        return {};
    ModuleStageStore::Selections map;
    for (const auto& [display, item] : stored->items()) {
        if (!item.is_string())
            return {};
        map.insert(QString::fromStdString(display), fromJsonText(item));
    }
    return map;
}

// A stored dictionary of arrays of texts; anything else in it spoils the whole map.
ModuleStageStore::Lists loadLists(const UserDefaults& defaults, const QString& key) {
    const auto stored = defaults.dictionary(key);
    if (!stored)
        return {};
    ModuleStageStore::Lists map;
    for (const auto& [display, items] : stored->items()) {
        if (!items.is_array())
            return {};
        QStringList list;
        list.reserve(static_cast<qsizetype>(items.size()));
        for (const auto& item : items) {
            if (!item.is_string())
                return {};
            list.append(fromJsonText(item));
        }
        map.insert(QString::fromStdString(display), list);
    }
    return map;
}

// Works on its own copy, so the maps stay unchanged until the caller inserts the result. Removing
// every occurrence lets a following append or insert leave the item in the list exactly once.
QStringList without(QStringList list, const QString& item) {
    list.removeAll(item);
    return list;
}

} // namespace

ModuleStageStore& ModuleStageStore::shared() {
    // Held by pointer because the application object, as parent, deletes the store. The first call
    // must therefore come after the application object was made.
    static ModuleStageStore* instance =
        new ModuleStageStore(UserDefaults::shared(), QCoreApplication::instance());
    return *instance;
}

// Only a reference to the defaults is kept, so they must outlive the store.
ModuleStageStore::ModuleStageStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), selections_(loadSelections(defaults, selectionsKey)),
      order_(loadLists(defaults, orderKey)), hidden_(loadLists(defaults, hiddenKey)),
      pinnedWorkflows_(loadLists(defaults, pinnedWorkflowsKey)) {}

void ModuleStageStore::select(const QString& item, const QString& display) {
    const auto it = selections_.constFind(display);
    if (it != selections_.cend() && *it == item)
        return;
    selections_.insert(display, item);
    // Directly connected slots run here and already see the new map. If one selects again, the
    // save below still writes the latest state, because it reads the member.
    Q_EMIT selectionsChanged();
    saveSelections();
}

std::optional<QString> ModuleStageStore::selected(const QString& display,
                                                  const QStringList& available) const {
    const auto it = selections_.constFind(display);
    if (it != selections_.cend() && available.contains(*it))
        return *it;
    if (available.isEmpty())
        return std::nullopt;
    // The fallback is not remembered, so the stored selection applies again once its item is
    // offered.
    return available.first();
}

void ModuleStageStore::reconcile(const QString& display, const QStringList& available) {
    // A remembered selection stays even when it is not offered now ("builtin:google").
    if (selections_.contains(display) || available.isEmpty())
        return;
    select(available.first(), display);
}

// An unknown display yields an empty list, which hides workflows and shows everything else.
bool ModuleStageStore::isVisible(const QString& item, const QString& display) const {
    if (WorkspaceItem::isWorkflow(item))
        return pinnedWorkflows_.value(display).contains(item);
    return !hidden_.value(display).contains(item);
}

void ModuleStageStore::setVisible(const QString& item, const QString& display, bool visible) {
    if (WorkspaceItem::isWorkflow(item)) {
        QStringList pinned = without(pinnedWorkflows_.value(display), item);
        if (visible)
            pinned.append(item);
        pinnedWorkflows_.insert(display, pinned);
        Q_EMIT pinnedWorkflowsChanged();
        saveLists(pinnedWorkflowsKey, pinnedWorkflows_);
        return;
    }
    QStringList hidden = without(hidden_.value(display), item);
    if (!visible)
        hidden.append(item);
    hidden_.insert(display, hidden);
    Q_EMIT hiddenChanged();
    saveLists(hiddenKey, hidden_);
}

// With available [a, b, c, d], remembered order [c, x, a] and b hidden, the result is [c, a, d].
QStringList ModuleStageStore::ordered(const QStringList& available, const QString& display) const {
    QStringList kept;
    auto consider = [&](const QString& candidate) {
        if (available.contains(candidate) && isVisible(candidate, display) && !kept.contains(candidate))
            kept.append(candidate);
    };
    for (const QString& candidate : order_.value(display))
        consider(candidate);
    for (const QString& candidate : available)
        consider(candidate);
    return kept;
}

void ModuleStageStore::place(const QString& item, const std::optional<QString>& before,
                             const QString& display, const QStringList& available) {
    if (!available.contains(item))
        return;
    // The target must be offered and visible before anything changes.
    if (before && (*before == item || !ordered(available, display).contains(*before)))
        return;
    setVisible(item, display, true);
    // The item is taken out before the target is looked up, so the index fits the shortened list:
    // placing a before c in [a, b, c] gives [b, c], index 1, then [b, a, c].
    QStringList visible = without(ordered(available, display), item);
    const qsizetype at = before ? visible.indexOf(*before) : -1;
    visible.insert(at < 0 ? visible.size() : at, item);
    storeOrder(display, visible);
}

void ModuleStageStore::move(const QString& item, int offset, const QString& display,
                            const QStringList& available) {
    QStringList visible = ordered(available, display);
    const qsizetype index = visible.indexOf(item);
    if (index < 0)
        return;
    // Added in 64 bits so that a large offset cannot overflow an int before the range check.
    const qint64 target = static_cast<qint64>(index) + offset;
    if (target < 0 || target >= visible.size())
        return;
    // A swap, not a shift: moving a by 2 in [a, b, c] gives [c, b, a].
    visible.swapItemsAt(index, static_cast<qsizetype>(target));
    storeOrder(display, visible);
}

void ModuleStageStore::storeOrder(const QString& display, const QStringList& visible) {
    // Hidden and no longer offered items keep their relative places behind the visible ones.
    QStringList merged = visible;
    // Visible [c, a] with stored [a, x, c, y] becomes [c, a, x, y].
    for (const QString& stored : order_.value(display))
        if (!visible.contains(stored))
            merged.append(stored);
    order_.insert(display, merged);
    Q_EMIT orderChanged();
    saveLists(orderKey, order_);
}

void ModuleStageStore::saveSelections() {
    json::Value map = json::object();
    for (auto it = selections_.cbegin(); it != selections_.cend(); ++it)
        map[it.key().toStdString()] = it.value().toStdString();
    defaults_.setDictionary(selectionsKey, std::move(map));
}

void ModuleStageStore::saveLists(const QString& key, const Lists& lists) {
    json::Value map = json::object();
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        // Starts as an array so that an emptied list is saved as one; a null would make loadLists
        // discard the whole map.
        json::Value items = json::array();
        for (const QString& item : it.value())
            items.push_back(item.toStdString());
        map[it.key().toStdString()] = std::move(items);
    }
    defaults_.setDictionary(key, std::move(map));
}

} // namespace kyrozand
