/*
 * Turns workflow documents and their parts into JSON and back, names steps for display and makes a
 * blank document. Decoding goes top down: a document reads its nodes and edges, a node its
 * position and configuration, a configuration its bindings. The toJson methods write the same keys
 * that the fromJson methods read, so a key must change on both sides together. Decoding does not
 * compare fields with one another, so an edge naming an unknown node still decodes.
 */
#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace {
// Both directions use this one table, and its texts are what saved documents hold. The array size
// must equal the number of entries: a larger one would leave a null name for workflowNodeKind to
// compare with.
constexpr std::array<std::pair<WorkflowNode::Kind, const char*>, 5> kKindNames{{
    {WorkflowNode::Kind::manual, "manual"},
    {WorkflowNode::Kind::event, "event"},
    {WorkflowNode::Kind::condition, "condition"},
    {WorkflowNode::Kind::action, "action"},
    {WorkflowNode::Kind::review, "review"},
}};
} // namespace

const char* rawValue(WorkflowNode::Kind kind) {
    return json::enumName(kind, kKindNames);
}

// Exact and case-sensitive: "review" gives a kind, "Review" gives none.
std::optional<WorkflowNode::Kind> workflowNodeKind(std::string_view text) {
    for (const auto& [kind, name] : kKindNames)
        if (text == name)
            return kind;
    return std::nullopt;
}

// --- bindings ----------------------------------------------------------------------

WorkflowBinding WorkflowBinding::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    WorkflowBinding b;
    // The three are read independently, so more combinations decode than resolve accepts. A value
    // alone, or a source with a field, can resolve; a source alone decodes and then makes resolve
    // throw.
    b.value = r.optional<PluginValue>("value");
    b.source = r.optional<std::string>("source");
    b.field = r.optional<std::string>("field");
    return b;
}

json::Value WorkflowBinding::toJson() const {
    json::Value o = json::object();
    json::setOptional(o, "value", value);
    json::setOptional(o, "source", source);
    json::setOptional(o, "field", field);
    return o;
}

// --- nodes -------------------------------------------------------------------------

WorkflowNode::Position WorkflowNode::Position::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    Position p;
    p.x = r.required<double>("x");
    p.y = r.required<double>("y");
    return p;
}

json::Value WorkflowNode::Position::toJson() const {
    json::Value o = json::object();
    o["x"] = json::encode(x);
    o["y"] = json::encode(y);
    return o;
}

// The parameters share the members' names. Inside the initializers the inner name is the
// parameter, which is moved from, so code added to the body would see emptied parameters unless it
// goes through this.
WorkflowNode::Configuration::Configuration(
    Kind kind, std::string title, std::optional<PluginActionAddress> address,
    std::optional<PluginRegisteredAction> action, std::optional<PluginChannel> channel,
    std::map<std::string, WorkflowBinding> arguments, std::optional<WorkflowBinding> test,
    std::optional<std::string> comparison, std::optional<PluginValue> expected)
    : kind(kind), title(std::move(title)), address(std::move(address)), action(std::move(action)),
      channel(std::move(channel)), arguments(std::move(arguments)), test(std::move(test)),
      comparison(std::move(comparison)), expected(std::move(expected)) {}

WorkflowNode::Configuration WorkflowNode::Configuration::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    Configuration c;
    // The kind is decoded through the name table and not by r.required, so a missing key has to be
    // raised by hand before the pointer is used.
    const json::Value* kind = r.find("kind");
    if (kind == nullptr)
        json::throwMissingKey("kind");
    c.kind = json::withinKey("kind", [&] { return json::decodeEnum(*kind, kKindNames); });
    c.title = r.required<std::string>("title");
    c.address = r.optional<PluginActionAddress>("address");
    c.action = r.optional<PluginRegisteredAction>("action");
    c.channel = r.optional<PluginChannel>("channel");
    // Required even for steps that take no arguments; toJson writes the key unconditionally to
    // match.
    c.arguments = r.required<std::map<std::string, WorkflowBinding>>("arguments");
    c.test = r.optional<WorkflowBinding>("test");
    c.comparison = r.optional<std::string>("comparison");
    c.expected = r.optional<PluginValue>("expected");
    return c;
}

json::Value WorkflowNode::Configuration::toJson() const {
    json::Value o = json::object();
    o["kind"] = rawValue(kind);
    o["title"] = title;
    json::setOptional(o, "address", address);
    json::setOptional(o, "action", action);
    json::setOptional(o, "channel", channel);
    o["arguments"] = json::encode(arguments);
    json::setOptional(o, "test", test);
    json::setOptional(o, "comparison", comparison);
    json::setOptional(o, "expected", expected);
    return o;
}

WorkflowNode WorkflowNode::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    WorkflowNode n;
    n.id = r.required<std::string>("id");
    n.position = r.required<Position>("position");
    n.data = r.required<Configuration>("data");
    return n;
}

json::Value WorkflowNode::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["position"] = position.toJson();
    o["data"] = data.toJson();
    return o;
}

// --- edges -------------------------------------------------------------------------

WorkflowEdge::WorkflowEdge(std::string source, std::string target, std::string branch)
    : id(Uuid::random().text()), source(std::move(source)), target(std::move(target)),
      sourceHandle(std::move(branch)) {}

WorkflowEdge WorkflowEdge::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    WorkflowEdge e;
    // The stored id is kept, whereas the constructor that takes a branch draws a new random one.
    e.id = r.required<std::string>("id");
    e.source = r.required<std::string>("source");
    e.target = r.required<std::string>("target");
    e.sourceHandle = r.optional<std::string>("sourceHandle");
    return e;
}

json::Value WorkflowEdge::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["source"] = source;
    o["target"] = target;
    json::setOptional(o, "sourceHandle", sourceHandle);
    return o;
}

// --- documents ---------------------------------------------------------------------

std::string WorkflowDocument::stepName(const WorkflowNode& node) const {
    // Counts the earlier nodes with the same title, so three steps titled "Send" become "Send",
    // "Send (2)" and "Send (3)". The number follows the order of nodes and changes when they are
    // reordered.
    std::size_t same = 0;
    for (const auto& other : nodes) {
        // Comparing ids as well as addresses lets a caller pass a copy of a node. For a node that
        // is not in the document the loop runs to the end and counts every namesake.
        if (&other == &node || other.id == node.id)
            break;
        same += other.data.title == node.data.title ? 1 : 0;
    }
    return same == 0 ? node.data.title : node.data.title + " (" + std::to_string(same + 1) + ")";
}

// One manual start step and no edges, so a run of it ends right after that step. The node id
// "start" is the same in each blank document; only the document id is random.
WorkflowDocument WorkflowDocument::blank() {
    WorkflowNode start("start", WorkflowNode::Configuration(WorkflowNode::Kind::manual, "When I run it"), 80,
                       180);
    return WorkflowDocument(Uuid::random(), "New workflow", {std::move(start)}, {});
}

WorkflowDocument WorkflowDocument::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    WorkflowDocument d;
    // Read as it stands, without a comparison here; WorkflowFiles accepts only version 1.
    d.schemaVersion = r.required<std::int64_t>("schemaVersion");
    d.id = r.required<Uuid>("id");
    d.title = r.required<std::string>("title");
    d.nodes = r.required<std::vector<WorkflowNode>>("nodes");
    d.edges = r.required<std::vector<WorkflowEdge>>("edges");
    return d;
}

json::Value WorkflowDocument::toJson() const {
    json::Value o = json::object();
    o["schemaVersion"] = schemaVersion;
    o["id"] = id.text();
    o["title"] = title;
    o["nodes"] = json::encode(nodes);
    o["edges"] = json::encode(edges);
    return o;
}

} // namespace zand
