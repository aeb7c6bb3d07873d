#pragma once

// One local workflow as the visual editor draws it: a start, then actions, conditions
// and review checkpoints joined by connections. These are plain values; none of the
// workflow's rules is enforced while building or decoding them. `validate` decides
// whether a document may be armed, exported or run.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginValue.h"

namespace zand {

// Where one input value of a step comes from: a fixed value (literal) or a value that
// an earlier step produced (reference). The type accepts any combination; only those
// two forms resolve.
struct WorkflowBinding {
    std::optional<PluginValue> value;
    std::optional<std::string> source;
    std::optional<std::string> field;

    WorkflowBinding() = default;
    explicit WorkflowBinding(PluginValue literal) : value(std::move(literal)) {}
    WorkflowBinding(std::string source, std::string field)
        : source(std::move(source)), field(std::move(field)) {}
    WorkflowBinding(std::optional<PluginValue> value, std::optional<std::string> source,
                    std::optional<std::string> field)
        : value(std::move(value)), source(std::move(source)), field(std::move(field)) {}

    [[nodiscard]] bool isLiteral() const { return value.has_value(); }

    // Step outputs: node id to that step's named values.
    using StepOutputs = std::map<std::string, PluginValues>;

    // The concrete value during a run; "A required input is unavailable." otherwise.
    [[nodiscard]] PluginValue resolve(const StepOutputs& outputs) const;

    friend bool operator==(const WorkflowBinding&, const WorkflowBinding&) = default;

    static WorkflowBinding fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct WorkflowNode {
    struct Position {
        double x = 0;
        double y = 0;

        friend bool operator==(const Position&, const Position&) = default;

        static Position fromJson(const json::Value& v);
        [[nodiscard]] json::Value toJson() const;
    };

    struct Configuration {
        enum class Kind { manual, event, condition, action, review };

        Kind kind = Kind::manual;
        std::string title;
        std::optional<PluginActionAddress> address;
        std::optional<PluginRegisteredAction> action;
        std::optional<PluginChannel> channel;
        std::map<std::string, WorkflowBinding> arguments;
        std::optional<WorkflowBinding> test;
        std::optional<std::string> comparison;
        std::optional<PluginValue> expected;

        Configuration() = default;
        Configuration(Kind kind, std::string title, std::optional<PluginActionAddress> address = std::nullopt,
                      std::optional<PluginRegisteredAction> action = std::nullopt,
                      std::optional<PluginChannel> channel = std::nullopt,
                      std::map<std::string, WorkflowBinding> arguments = {},
                      std::optional<WorkflowBinding> test = std::nullopt,
                      std::optional<std::string> comparison = std::nullopt,
                      std::optional<PluginValue> expected = std::nullopt);

        [[nodiscard]] bool isStart() const { return kind == Kind::manual || kind == Kind::event; }

        friend bool operator==(const Configuration&, const Configuration&) = default;

        static Configuration fromJson(const json::Value& v);
        [[nodiscard]] json::Value toJson() const;
    };
    using Kind = Configuration::Kind;

    std::string id;
    Position position;
    Configuration data;

    WorkflowNode() = default;
    WorkflowNode(std::string id, Configuration data, double x, double y)
        : id(std::move(id)), position{x, y}, data(std::move(data)) {}

    friend bool operator==(const WorkflowNode&, const WorkflowNode&) = default;

    static WorkflowNode fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// The exact texts of the five kinds; anything else, other capitals included, is none.
[[nodiscard]] const char* rawValue(WorkflowNode::Kind kind);
[[nodiscard]] std::optional<WorkflowNode::Kind> workflowNodeKind(std::string_view rawValue);

struct WorkflowEdge {
    std::string id;
    std::string source;
    std::string target;
    // Absent, or "next", is the ordinary output; "yes" and "no" leave a condition.
    std::optional<std::string> sourceHandle;

    WorkflowEdge() = default;
    // A new connection with a fresh random id; the branch is always stored.
    WorkflowEdge(std::string source, std::string target, std::string branch);
    WorkflowEdge(std::string id, std::string source, std::string target,
                 std::optional<std::string> sourceHandle)
        : id(std::move(id)), source(std::move(source)), target(std::move(target)),
          sourceHandle(std::move(sourceHandle)) {}

    [[nodiscard]] std::string handle() const { return sourceHandle.value_or("next"); }

    friend bool operator==(const WorkflowEdge&, const WorkflowEdge&) = default;

    static WorkflowEdge fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct WorkflowDocument {
    static constexpr std::size_t maximumTitleCharacters = 80;
    static constexpr std::size_t maximumNodes = 64;
    static constexpr std::size_t maximumEdges = 96;

    std::int64_t schemaVersion = 1;
    Uuid id;
    std::string title;
    std::vector<WorkflowNode> nodes;
    std::vector<WorkflowEdge> edges;

    WorkflowDocument() = default;
    WorkflowDocument(Uuid id, std::string title, std::vector<WorkflowNode> nodes,
                     std::vector<WorkflowEdge> edges)
        : id(id), title(std::move(title)), nodes(std::move(nodes)), edges(std::move(edges)) {}

    // A new workflow to start editing from: one manual start named "When I run it".
    [[nodiscard]] static WorkflowDocument blank();

    // Whether the document may be armed, exported or run. With a catalog, action steps
    // and event starts must match a live entry exactly. Throws ModuleProblem.
    void validate(const std::optional<std::vector<PluginCatalogEntry>>& catalog) const;

    // The name a step goes by where the user picks or reads it: its title, and where
    // earlier steps (in `nodes` order) have the same title, " (2)", " (3)", … after it.
    [[nodiscard]] std::string stepName(const WorkflowNode& node) const;

    // The step after `node` on the output `branch`, or none at the end of that path.
    [[nodiscard]] std::optional<std::string> next(const std::string& node, const std::string& branch) const;

    // A condition's comparison; "Condition values are incompatible." for kinds it
    // cannot compare or an unknown comparison.
    [[nodiscard]] static bool matches(const PluginValue& left, const std::string& comparison,
                                      const PluginValue& right);

    // The POSIX sh script that runs a manual workflow of literal shortcut actions one
    // after another through the shortcuts tool at the absolute path `tool`, each
    // `tool run NAME` with every word single-quoted, stopping at the first that fails.
    // Throws ModuleProblem for anything else.
    [[nodiscard]] std::string shellScript(const std::string& tool) const;

    friend bool operator==(const WorkflowDocument&, const WorkflowDocument&) = default;

    static WorkflowDocument fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
