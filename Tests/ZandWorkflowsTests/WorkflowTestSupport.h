#pragma once

// Small builders for workflow tests: a catalog of a few actions and channels, nodes
// of each kind, and a document assembled from them.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "zand/ModuleProblem.h"
#include "zand/workflows/WorkflowDocument.h"
#include "ZandTestSupport.h"

namespace zand::test {

using Kind = WorkflowNode::Kind;
using PKind = PluginParameter::Kind;
using Catalog = std::vector<PluginCatalogEntry>;

using zand::testing::problemOf;

inline PluginValue text(std::string s) {
    return PluginValue::string(std::move(s));
}
inline PluginValue number(double d) {
    return PluginValue::number(d);
}
inline PluginValue yes(bool b) {
    return PluginValue::boolean(b);
}

inline const char* kPlugin = "com.example.tools";

// "send": takes a required text "message" and an optional number "count" (0...10),
// returns a text "receipt" and a number "size".
inline PluginRegisteredAction sendAction() {
    return PluginRegisteredAction(
        "send", "Send",
        PluginValueSchema({{"message", PKind::string, true}, {"count", PKind::number, false, 0.0, 10.0}}),
        PluginValueSchema({{"receipt", PKind::string, true}, {"size", PKind::number, false}}),
        PluginRegisteredAction::Effect::localChange, true, 30);
}

// "ping": no input, no output.
inline PluginRegisteredAction pingAction() {
    return PluginRegisteredAction("ping", "Ping", PluginValueSchema(), PluginValueSchema(),
                                  PluginRegisteredAction::Effect::readOnly, false, 5);
}

// "arrived": an event channel carrying a text "name" and a number "temperature".
inline PluginChannel arrivedChannel() {
    return PluginChannel(
        "arrived", "Arrived", PluginChannel::Kind::event,
        PluginValueSchema({{"name", PKind::string, true}, {"temperature", PKind::number, false}}));
}

inline Catalog catalog() {
    return {PluginCatalogEntry({kPlugin, "send"}, sendAction()),
            PluginCatalogEntry({kPlugin, "ping"}, pingAction()),
            PluginCatalogEntry({kPlugin, "arrived"}, std::nullopt, arrivedChannel())};
}

inline WorkflowNode manual(std::string id = "start") {
    return WorkflowNode(std::move(id), WorkflowNode::Configuration(Kind::manual, "When I run it"), 0, 0);
}

inline WorkflowNode event(std::string id = "start") {
    WorkflowNode::Configuration c(Kind::event, "When someone arrives");
    c.address = PluginActionAddress(kPlugin, "arrived");
    c.channel = arrivedChannel();
    return WorkflowNode(std::move(id), std::move(c), 0, 0);
}

inline WorkflowNode action(std::string id, std::string title, PluginRegisteredAction definition,
                           std::map<std::string, WorkflowBinding> arguments = {}) {
    WorkflowNode::Configuration c(Kind::action, std::move(title));
    c.address = PluginActionAddress(kPlugin, definition.id);
    c.action = std::move(definition);
    c.arguments = std::move(arguments);
    return WorkflowNode(std::move(id), std::move(c), 0, 0);
}

inline WorkflowNode send(std::string id, std::string title,
                         std::map<std::string, WorkflowBinding> arguments) {
    return action(std::move(id), std::move(title), sendAction(), std::move(arguments));
}

inline WorkflowNode condition(std::string id, WorkflowBinding test, std::string comparison,
                              PluginValue expected) {
    WorkflowNode::Configuration c(Kind::condition, "Check " + id);
    c.test = std::move(test);
    c.comparison = std::move(comparison);
    c.expected = std::move(expected);
    return WorkflowNode(std::move(id), std::move(c), 0, 0);
}

inline WorkflowNode review(std::string id, std::string title = "Look first") {
    return WorkflowNode(std::move(id), WorkflowNode::Configuration(Kind::review, std::move(title)), 0, 0);
}

inline WorkflowEdge edge(std::string source, std::string target,
                         std::optional<std::string> handle = std::nullopt) {
    std::string id = source + "-" + target + "-" + handle.value_or("");
    return WorkflowEdge(std::move(id), std::move(source), std::move(target), std::move(handle));
}

inline WorkflowDocument document(std::vector<WorkflowNode> nodes, std::vector<WorkflowEdge> edges = {}) {
    return WorkflowDocument(*Uuid::parse("5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10"), "Morning", std::move(nodes),
                            std::move(edges));
}

// A linear chain: start, then the nodes in order, each joined to the next.
inline WorkflowDocument chain(std::vector<WorkflowNode> nodes) {
    std::vector<WorkflowEdge> edges;
    for (std::size_t i = 1; i < nodes.size(); ++i)
        edges.push_back(edge(nodes[i - 1].id, nodes[i].id));
    return document(std::move(nodes), std::move(edges));
}

// Runs posted work when asked, as the owner's event loop would.
class QueueExecutor {
public:
    std::function<void(std::function<void()>)> executor() {
        return [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
    }
    void drain() {
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
        }
    }

private:
    std::deque<std::function<void()>> tasks_;
};

// A clock that moves one second forward on every reading.
struct SteppingClock {
    double seconds = 1000;
    std::function<Date()> clock() {
        return [this] { return Date{seconds++}; };
    }
};

} // namespace zand::test
