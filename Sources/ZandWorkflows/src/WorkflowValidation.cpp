/*
 * Checks a workflow document and throws a ModuleProblem with a sentence for the user at the first
 * rule it breaks. The checks run from the outside in: sizes and unique ids, the single start, the
 * connections, the shape of the tree, and last the settings of each step. Later checks build on
 * earlier ones, since the id index filled first is used to resolve connections and inputs, and the
 * climb to earlier steps relies on the tree shape. A catalog is optional; with one, events and
 * actions must also match an entry in it.
 */
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"
#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace {

using Kind = WorkflowNode::Kind;
using ParameterKind = PluginParameter::Kind;

// Never returns, which lets findStart() dereference its pointer after the count check and lets
// kind() end on a failure without a return value.
[[noreturn]] void fail(const std::string& sentence) {
    throw ModuleProblem(sentence);
}

bool titleFits(const std::string& title) {
    return !title.empty() && text::hasAtMostCharacters(title, WorkflowDocument::maximumTitleCharacters);
}

// Both limits are included, so 100000 is accepted and 100000.5 is not.
bool coordinateFits(double c) {
    return std::isfinite(c) && c >= -100000 && c <= 100000;
}

// Made for one run() only: byId_ and visited_ start empty and are filled along the way, so a
// second run on the same object would meet its own ids as duplicates. It keeps references, so the
// document and the catalog must outlive it.
class Validator {
public:
    Validator(const WorkflowDocument& document, const std::optional<std::vector<PluginCatalogEntry>>& catalog)
        : document_(document), catalog_(catalog) {}

    // The order matters. nodeShape() must pass for all nodes before reachability() walks the
    // graph, and stepSettings() needs the finished tree to tell which outputs come earlier.
    void run() {
        envelope();
        const WorkflowNode& start = findStart();
        connections();
        for (const auto& node : document_.nodes)
            nodeShape(node, start);
        reachability(start);
        for (const auto& node : document_.nodes)
            stepSettings(node);
    }

private:
    void envelope() {
        const auto& d = document_;
        bool ok = d.schemaVersion == 1 && titleFits(d.title) && !d.nodes.empty() &&
                  d.nodes.size() <= WorkflowDocument::maximumNodes &&
                  d.edges.size() <= WorkflowDocument::maximumEdges;
        // The size limits are tested first, so an oversized document is never indexed. emplace and
        // insert report false for an id already present, which turns a duplicate into a failure;
        // on success byId_ holds every node.
        if (ok) {
            for (const auto& node : d.nodes)
                ok = ok && byId_.emplace(node.id, &node).second;
            std::unordered_set<std::string> edgeIds;
            for (const auto& edge : d.edges)
                ok = ok && edgeIds.insert(edge.id).second;
        }
        if (!ok)
            fail("Invalid workflow version, title or size.");
    }

    // Manual and event starts are counted together, so one of each is refused just as two of a
    // kind or none.
    const WorkflowNode& findStart() const {
        const WorkflowNode* start = nullptr;
        int count = 0;
        for (const auto& node : document_.nodes)
            if (node.data.isStart()) {
                start = &node;
                ++count;
            }
        if (count != 1)
            fail("Use exactly one manual or event start.");
        return *start;
    }

    // Both ends must be known nodes, and a step may not connect to itself. This comes before the
    // walk, which follows targets without looking them up.
    void connections() const {
        for (const auto& edge : document_.edges)
            if (!byId_.contains(edge.source) || !byId_.contains(edge.target) || edge.source == edge.target)
                fail("A connection has an invalid target.");
    }

    void nodeShape(const WorkflowNode& node, const WorkflowNode& start) const {
        if (!identifiers::isKey(node.id) || !titleFits(node.data.title) || !coordinateFits(node.position.x) ||
            !coordinateFits(node.position.y))
            fail("A node has an invalid identity or position.");

        // The start must have no incoming connection and every other step exactly one. This rules
        // out merges, and it gives each step a single parent for ancestors() to climb to.
        std::size_t incoming = 0;
        for (const auto& edge : document_.edges)
            incoming += edge.target == node.id ? 1 : 0;
        // The step is named, so the user knows which one to connect.
        if (incoming != (&node == &start ? 0u : 1u))
            fail("“" + document_.stepName(node) + "”" +
                 (&node == &start ? " starts the workflow, so nothing may connect into it. "
                  : incoming == 0 ? " is not connected. "
                                  : " has more than one connection into it. ") +
                 "Connect every step once. Merge points are not supported in this version.");

        std::set<std::string> handles;
        for (const auto& edge : document_.edges) {
            if (edge.source != node.id)
                continue;
            const std::string handle = edge.handle();
            const bool allowed =
                node.data.kind == Kind::condition ? (handle == "yes" || handle == "no") : handle == "next";
            // The set refuses a second connection from the same output: a condition may have one
            // "yes" and one "no", any other step one "next". An output may also stay unconnected,
            // which ends that path.
            if (!allowed || !handles.insert(handle).second)
                fail("Use one connection per output. Conditions have yes and no outputs.");
        }
    }

    void walk(const std::string& id) {
        if (!visited_.insert(id).second)
            fail("Loops are not supported.");
        for (const auto& edge : document_.edges)
            if (edge.source == id)
                walk(edge.target);
    }

    void reachability(const WorkflowNode& start) {
        // After the incoming-edge rule the reachable part is a tree of at most 64
        // nodes, so the recursion stays shallow.
        walk(start.id);
        // A detached loop passes the incoming-edge rule and is caught here: with start → a and b →
        // c → b, each step has its expected count, but the walk visits 2 of 4 nodes.
        if (visited_.size() != document_.nodes.size())
            fail("Every step must be reachable from the start; loops are not supported.");
    }

    // Gives the ids of all steps before this one on its path, without the step itself. For start →
    // a → b, the result for b is a and start; a step on the other branch of a condition is not
    // included, as it would not have run.
    std::set<std::string> ancestors(const std::string& id) const {
        std::set<std::string> found;
        std::string current = id;
        // Every step has at most one incoming connection and the graph has no loops
        // (both checked before), so this climbs to the start and ends; the bound on
        // the number of nodes guards the walk all the same.
        for (std::size_t guard = 0; guard <= document_.nodes.size(); ++guard) {
            const WorkflowEdge* into = nullptr;
            for (const auto& edge : document_.edges)
                if (edge.target == current) {
                    into = &edge;
                    break;
                }
            if (into == nullptr)
                break;
            found.insert(into->source);
            current = into->source;
        }
        return found;
    }

    // Finds the type an input will have, either from its literal value or from the declared output
    // field it refers to. A binding must be one or the other: a literal that also names a source
    // or a field is refused.
    ParameterKind kind(const WorkflowBinding& binding, const WorkflowNode& node) const {
        static const std::string unavailable = "An input references an unavailable earlier output.";
        if (binding.value) {
            if (binding.source || binding.field)
                fail(unavailable);
            const PluginValue& v = *binding.value;
            if (v.isString()) {
                if (text::byteCount(*v.stringValue()) > PluginValueSchema::maximumTextBytes)
                    fail("Text input is too long.");
                return ParameterKind::string;
            }
            if (v.isNumber()) {
                if (!std::isfinite(*v.numberValue()))
                    fail("A number is invalid.");
                return ParameterKind::number;
            }
            // Neither text nor number, so the literal is taken as a boolean.
            return ParameterKind::boolean;
        }
        // The source must be an ancestor, not just an existing node, because only steps on the way
        // here have produced output by then.
        if (!binding.source || !binding.field || !ancestors(node.id).contains(*binding.source))
            fail(unavailable);
        auto found = byId_.find(*binding.source);
        if (found == byId_.end())
            fail(unavailable);
        const WorkflowNode& origin = *found->second;
        // An action offers its output fields and an event the fields of its channel. A step with
        // neither has no schema, so a reference to it fails below.
        const PluginValueSchema* schema = origin.data.action    ? &origin.data.action->output
                                          : origin.data.channel ? &origin.data.channel->schema
                                                                : nullptr;
        if (schema != nullptr)
            for (const auto& f : schema->fields)
                if (f.name == *binding.field)
                    return f.kind;
        fail(unavailable);
    }

    // Dereferences catalog_, so callers must first check that it is set. The entire entry is
    // compared, so an action or event whose stored definition differs from the catalog does not
    // match.
    bool catalogHolds(const PluginCatalogEntry& entry) const {
        for (const auto& e : *catalog_)
            if (e == entry)
                return true;
        return false;
    }

    void stepSettings(const WorkflowNode& node) const {
        const auto& d = node.data;
        switch (d.kind) {
        case Kind::manual:
        case Kind::review:
            // These steps use no inputs or module, so leftover settings are refused rather than
            // silently ignored.
            if (!d.arguments.empty() || d.action || d.channel || d.address)
                fail("This step cannot carry hidden actions or inputs.");
            return;
        case Kind::condition:
            condition(node);
            return;
        case Kind::event:
            event(node);
            return;
        case Kind::action:
            action(node);
            return;
        }
    }

    void condition(const WorkflowNode& node) const {
        const auto& d = node.data;
        static const std::set<std::string> comparisons{"equals", "notEquals", "greater", "contains"};
        if (!d.test || !d.expected || !d.comparison || !comparisons.contains(*d.comparison))
            fail("Complete the condition.");
        const ParameterKind left = kind(*d.test, node);
        // The expected value is wrapped as a literal binding, so it passes the same length and
        // finiteness checks as any other literal.
        const ParameterKind right = kind(WorkflowBinding(*d.expected), node);
        // Both sides must have the same type. Beyond that, "greater" takes only numbers and
        // "contains" only text, so comparing two texts with "greater" fails while "equals" accepts
        // them.
        const bool compatible = left == right &&
                                (*d.comparison != "greater" || left == ParameterKind::number) &&
                                (*d.comparison != "contains" || left == ParameterKind::string);
        if (!compatible)
            fail("The condition compares incompatible values.");
    }

    void event(const WorkflowNode& node) const {
        const auto& d = node.data;
        if (!d.address || !d.channel || d.address->name != d.channel->id ||
            d.channel->kind != PluginChannel::Kind::event || !d.arguments.empty())
            fail("Choose a live event channel.");
        d.address->validate();
        d.channel->validate();
        // With no catalog, as when a shell script is exported, the stored definition is checked
        // only against itself.
        if (catalog_ && !catalogHolds(PluginCatalogEntry(*d.address, std::nullopt, *d.channel)))
            fail("The event module is missing or its definition changed.");
    }

    void action(const WorkflowNode& node) const {
        const auto& d = node.data;
        if (!d.address || !d.action || d.address->name != d.action->id || d.channel)
            fail("Choose an available module action.");
        d.address->validate();
        d.action->validate();
        const std::string& title = d.title;
        if (catalog_ && !catalogHolds(PluginCatalogEntry(*d.address, *d.action, std::nullopt)))
            fail(title + ": its module is missing or the action changed. Choose it again.");

        const auto& input = d.action->input.fields;
        // An argument the action does not declare is refused too, with the same sentence as a
        // missing one.
        for (const auto& [name, binding] : d.arguments) {
            bool declared = false;
            for (const auto& f : input)
                declared = declared || f.name == name;
            if (!declared)
                fail(title + ": complete its required inputs.");
        }
        for (const auto& f : input)
            if (f.required && !d.arguments.contains(f.name))
                fail(title + ": complete its required inputs.");
        // By now the required inputs are known to be present, so an unbound field here is optional
        // and may be skipped.
        for (const auto& f : input) {
            auto bound = d.arguments.find(f.name);
            if (bound == d.arguments.end())
                continue;
            if (kind(bound->second, node) != f.kind)
                fail(title + ": an input has the wrong type.");
            // Only a literal can be checked against the field's own limits now; the value of a
            // reference is not known until the workflow runs. The schema is cut down to this one
            // field, so the other inputs play no part in the check.
            if (bound->second.value)
                PluginValueSchema({f}).validate(PluginValues{{f.name, *bound->second.value}});
        }
    }

    const WorkflowDocument& document_;
    const std::optional<std::vector<PluginCatalogEntry>>& catalog_;
    std::unordered_map<std::string, const WorkflowNode*> byId_;
    std::unordered_set<std::string> visited_;
};

} // namespace

void WorkflowDocument::validate(const std::optional<std::vector<PluginCatalogEntry>>& catalog) const {
    Validator(*this, catalog).run();
}

} // namespace zand
