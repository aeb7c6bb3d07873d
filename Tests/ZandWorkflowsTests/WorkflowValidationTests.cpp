/*
 * Checks the rules that make a workflow document valid by the exact sentence reported for each
 * violation. validationOf returns that sentence, or an empty string when the document passes. The
 * large table changes a fresh valid document one row at a time, while the later tests build their
 * own documents for size limits, conditions, references between steps and the optional catalog.
 * Validation reports a single problem, so where a document breaks several rules the expected
 * sentence also fixes the order of the checks.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

using namespace zand;
using namespace zand::test;

namespace {

// By default the nodes are also compared with the definitions in the test catalog; nullopt leaves
// that comparison out.
std::string validationOf(const WorkflowDocument& d, const std::optional<Catalog>& c = catalog()) {
    return problemOf([&] { d.validate(c); });
}

// An event start feeds one action: message refers to the event's name, and count is the literal 3,
// within its range of 0 to 10. The table relies on this layout, with start as nodes[0], mail as
// nodes[1] and edges[0] joining them.
WorkflowDocument valid() {
    return chain({event(), send("mail", "Mail",
                                {{"message", WorkflowBinding("start", "name")},
                                 {"count", WorkflowBinding(number(3))}})});
}

// The change is made in place on a fresh document. An empty sentence means the document must still
// be valid, which is how values exactly at a limit are tested.
struct Case {
    const char* name;
    std::function<void(WorkflowDocument&)> change;
    std::string sentence;
};

} // namespace

TEST(WorkflowValidation, ValidDocumentsPass) {
    EXPECT_EQ(validationOf(valid()), "");
    EXPECT_EQ(validationOf(document({manual()})), "");
    EXPECT_EQ(validationOf(document({manual()}), std::nullopt), "");
}

// Each rule by itself, starting from a valid document; the table follows the order in
// which the rules are checked.
TEST(WorkflowValidation, EachRuleHasItsSentence) {
    // Several rules share each of these sentences, so a row expecting one shows which group of
    // rules was broken, not which single rule.
    const std::string envelope = "Invalid workflow version, title or size.";
    const std::string shape = "A node has an invalid identity or position.";
    const std::string once = "Connect every step once. Merge points are not supported in this version.";
    const std::string outputs = "Use one connection per output. Conditions have yes and no outputs.";
    const std::string unavailable = "An input references an unavailable earlier output.";
    // The explicit reference return type matters: without it the lambda would return a copy and
    // the edits would not reach the document.
    auto mail = [](WorkflowDocument& d) -> WorkflowNode::Configuration& { return d.nodes[1].data; };

    const Case cases[] = {
        {"version 2", [](auto& d) { d.schemaVersion = 2; }, envelope},
        {"empty title", [](auto& d) { d.title = ""; }, envelope},
        {"title of 81", [](auto& d) { d.title = std::string(81, 'a'); }, envelope},
        {"title of 80 flags",
         [](auto& d) {
             // One flag is a single visible character made of two code points, eight bytes in
             // UTF-8. Eighty of them take 640 bytes and still pass, so the limit of 80 counts
             // visible characters, not bytes or code points.
             d.title.clear();
             for (int i = 0; i < 80; ++i)
                 d.title += "\U0001F1E9\U0001F1EA";
         },
         ""},
        {"no nodes",
         [](auto& d) {
             // The edges are removed too, so that none is left pointing at a missing node.
             d.nodes.clear();
             d.edges.clear();
         },
         envelope},
        {"duplicate node id", [](auto& d) { d.nodes[1].id = "start"; }, envelope},
        {"duplicate edge id", [](auto& d) { d.edges.push_back(d.edges[0]); }, envelope},
        {"no start", [](auto& d) { d.nodes[0] = review("start"); }, "Use exactly one manual or event start."},
        {"two starts", [](auto& d) { d.nodes.push_back(manual("other")); },
         "Use exactly one manual or event start."},
        {"edge to itself", [](auto& d) { d.edges.push_back(edge("mail", "mail")); },
         "A connection has an invalid target."},
        {"edge to nowhere, before a bad node id",
         [](auto& d) {
             // This document has both a target that does not exist and an id starting with a
             // digit. The target sentence is expected, so connections are checked before node ids.
             d.edges.push_back(edge("mail", "ghost"));
             d.nodes[1].id = "1mail";
             d.edges[0].target = "1mail";
         },
         "A connection has an invalid target."},
        {"id with a digit first",
         [](auto& d) {
             // The edge must follow the renamed node, or the target check would answer before the
             // id rule is reached.
             d.nodes[1].id = "1mail";
             d.edges[0].target = "1mail";
         },
         shape},
        {"id with a hyphen",
         [](auto& d) {
             d.nodes[1].id = "ma-il";
             d.edges[0].target = "ma-il";
         },
         shape},
        {"id of one letter",
         [](auto& d) {
             d.nodes[1].id = "m";
             d.edges[0].target = "m";
         },
         ""},
        {"id of 64",
         [](auto& d) {
             // One letter, 62 underscores and a digit make 64 characters, the longest id allowed.
             // The row also shows that underscores and digits may follow the first letter.
             d.nodes[1].id = "m" + std::string(62, '_') + "9";
             d.edges[0].target = d.nodes[1].id;
         },
         ""},
        {"id of 65",
         [](auto& d) {
             d.nodes[1].id = std::string(65, 'm');
             d.edges[0].target = d.nodes[1].id;
         },
         shape},
        {"empty step title", [&](auto& d) { mail(d).title = ""; }, shape},
        {"x at the limit",
         [](auto& d) {
             // x lies on the positive limit and y on the negative one, and both still count as
             // inside.
             d.nodes[1].position = {100000, -100000};
         },
         ""},
        {"x past the limit", [](auto& d) { d.nodes[1].position.x = 100000.5; }, shape},
        {"y not finite", [](auto& d) { d.nodes[1].position.y = INFINITY; }, shape},
        {"edge into the start",
         [](auto& d) {
             // The new review has no connection into it, which breaks a rule as well, but the
             // sentence about the start is the one reported.
             d.nodes.push_back(review("x"));
             d.edges.push_back(edge("x", "start"));
         },
         "“When someone arrives” starts the workflow, so nothing may connect into it. " + once},
        {"two edges into one step",
         [](auto& d) {
             // The step r is entered twice, but start now also has two plain outputs, to mail and
             // to r. The output rule is checked first, so its sentence hides the merge.
             d.nodes.push_back(review("r"));
             d.edges.push_back(edge("start", "r"));
             d.edges.push_back(edge("mail", "r"));
         },
         outputs},
        {"merge point",
         [](auto& d) {
             // Here the second connection into r comes from q, so no output is used twice and the
             // merge rule itself is reached.
             d.nodes.push_back(review("r"));
             d.edges.push_back(edge("mail", "r"));
             d.nodes.push_back(review("q"));
             d.edges.push_back(WorkflowEdge("e-q", "q", "r", std::nullopt));
         },
         "“Look first” has more than one connection into it. " + once},
        {"a loose step, named apart from one of the same title",
         [](auto& d) {
             // Both reviews have the default title. The loose one is the second, so the message
             // adds (2) to tell it from r, which is connected.
             d.nodes.push_back(review("r"));
             d.edges.push_back(edge("mail", "r"));
             d.nodes.push_back(review("q"));
         },
         "“Look first (2)” is not connected. " + once},
        {"two ordinary outputs",
         [](auto& d) {
             // A handle named next does not give the event start a second output; its one output
             // already leads to mail.
             d.nodes.push_back(review("r"));
             d.edges.push_back(edge("start", "r", "next"));
         },
         outputs},
        {"yes on an action",
         [](auto& d) {
             // This is the only connection leaving mail, so the refusal is about the yes handle
             // and not about the number of outputs.
             d.nodes.push_back(review("r"));
             d.edges.push_back(edge("mail", "r", "yes"));
         },
         outputs},
        {"unreachable pair",
         [](auto& d) {
             // p and q lead into each other, so each has exactly one incoming connection and
             // passes the rule about connecting every step once. Only following the connections
             // from the start shows that they are cut off.
             d.nodes.push_back(review("p"));
             d.nodes.push_back(review("q"));
             d.edges.push_back(edge("p", "q"));
             d.edges.push_back(edge("q", "p"));
         },
         "Every step must be reachable from the start; loops are not supported."},
        {"review with an argument",
         [](auto& d) {
             d.nodes.push_back(review("r"));
             // The value is an ordinary number; a review is refused for having an argument at all.
             d.nodes.back().data.arguments["a"] = WorkflowBinding(number(1));
             d.edges.push_back(edge("mail", "r"));
         },
         "This step cannot carry hidden actions or inputs."},
        {"event without channel", [](auto& d) { d.nodes[0].data.channel.reset(); },
         "Choose a live event channel."},
        {"state channel", [](auto& d) { d.nodes[0].data.channel->kind = PluginChannel::Kind::state; },
         "Choose a live event channel."},
        {"event with bad address", [](auto& d) { d.nodes[0].data.address->plugin = "Tools"; },
         "Invalid action address."},
        {"event channel changed", [](auto& d) { d.nodes[0].data.channel->title = "Came"; },
         "The event module is missing or its definition changed."},
        {"action without definition", [&](auto& d) { mail(d).action.reset(); },
         "Choose an available module action."},
        {"action with a channel", [&](auto& d) { mail(d).channel = arrivedChannel(); },
         "Choose an available module action."},
        {"action with a bad definition", [&](auto& d) { mail(d).action->timeoutSeconds = 301; },
         "Invalid registered action."},
        {"action changed in the catalog", [&](auto& d) { mail(d).action->title = "Send now"; },
         "Mail: its module is missing or the action changed. Choose it again."},
        {"undeclared input", [&](auto& d) { mail(d).arguments["cc"] = WorkflowBinding(text("x")); },
         "Mail: complete its required inputs."},
        {"required input missing", [&](auto& d) { mail(d).arguments.erase("message"); },
         "Mail: complete its required inputs."},
        {"wrong kind", [&](auto& d) { mail(d).arguments["count"] = WorkflowBinding(text("3")); },
         "Mail: an input has the wrong type."},
        {"literal outside its limits",
         [&](auto& d) { mail(d).arguments["count"] = WorkflowBinding(number(11)); },
         "Number is outside its limits."},
        {"text of 2048 bytes",
         [&](auto& d) { mail(d).arguments["message"] = WorkflowBinding(text(std::string(2048, 'a'))); }, ""},
        {"text of 2049 bytes",
         [&](auto& d) {
             // The last character takes two bytes in UTF-8, so this text has 2048 characters but
             // 2049 bytes. The limit is therefore counted in bytes.
             mail(d).arguments["message"] = WorkflowBinding(text(std::string(2047, 'a') + "\xC3\xA9"));
         },
         "Text input is too long."},
        {"literal with a source",
         [&](auto& d) {
             // A binding is either a literal or a reference to an earlier output. This one holds a
             // value and a source together, so it is refused although the text alone would be
             // accepted.
             mail(d).arguments["message"] = WorkflowBinding{text("x"), std::string("start"), std::nullopt};
         },
         unavailable},
        {"empty binding", [&](auto& d) { mail(d).arguments["message"] = WorkflowBinding(); }, unavailable},
        {"reference to a missing field",
         [&](auto& d) { mail(d).arguments["message"] = WorkflowBinding("start", "colour"); }, unavailable},
        {"reference to itself",
         [&](auto& d) { mail(d).arguments["message"] = WorkflowBinding("mail", "receipt"); }, unavailable},
    };
    for (const auto& c : cases) {
        // Building the document anew for each row keeps one change from affecting the next.
        WorkflowDocument d = valid();
        c.change(d);
        EXPECT_EQ(validationOf(d), c.sentence) << c.name;
    }
}

TEST(WorkflowValidation, SizeLimits) {
    // 64 steps in a chain with 63 connections, plus loose edges up to 96, fail only on
    // the extra edges' targets; the envelope counts come first.
    std::vector<WorkflowNode> nodes{manual()};
    // The start and 63 reviews make 64 nodes, the largest number allowed.
    for (int i = 1; i < 64; ++i)
        nodes.push_back(review("r" + std::to_string(i)));
    WorkflowDocument d = chain(nodes);
    EXPECT_EQ(validationOf(d), "");
    WorkflowDocument more = d;
    // The extra node is also unconnected, but the count is checked before the connections.
    more.nodes.push_back(review("r64"));
    EXPECT_EQ(validationOf(more), "Invalid workflow version, title or size.");

    // The chain has 63 edges, so the added ids run from x63 to x95 and stay unique. A repeated id
    // would give the envelope sentence and hide the result for the count.
    WorkflowDocument edges96 = d;
    while (edges96.edges.size() < 96)
        edges96.edges.push_back(
            WorkflowEdge("x" + std::to_string(edges96.edges.size()), "r1", "nowhere", {}));
    // Reaching the target check shows that 96 edges pass the count; the 97th brings back the
    // envelope sentence.
    EXPECT_EQ(validationOf(edges96), "A connection has an invalid target.");
    edges96.edges.push_back(WorkflowEdge("x96", "r1", "nowhere", {}));
    EXPECT_EQ(validationOf(edges96), "Invalid workflow version, title or size.");
}

TEST(WorkflowValidation, Conditions) {
    // The condition follows the event directly and neither of its outputs is connected, which is
    // allowed, so a failure can come only from the condition itself.
    auto withCondition = [](WorkflowNode c) { return document({event(), c}, {edge("start", c.id)}); };
    // The comparison must suit the kinds of both values: contains passes with texts, greater with
    // numbers, and equals with two booleans. Equals with a capital letter is not recognised, so
    // that condition counts as incomplete and not as incompatible. The NaN row has numbers on both
    // sides and is refused for the value itself.
    struct {
        WorkflowNode node;
        std::string sentence;
    } cases[] = {
        {condition("c", WorkflowBinding("start", "name"), "contains", text("Ann")), ""},
        {condition("c", WorkflowBinding("start", "temperature"), "greater", number(10)), ""},
        {condition("c", WorkflowBinding(yes(true)), "equals", yes(false)), ""},
        {condition("c", WorkflowBinding("start", "name"), "Equals", text("Ann")), "Complete the condition."},
        {condition("c", WorkflowBinding("start", "name"), "greater", text("Ann")),
         "The condition compares incompatible values."},
        {condition("c", WorkflowBinding("start", "temperature"), "equals", text("10")),
         "The condition compares incompatible values."},
        {condition("c", WorkflowBinding("start", "temperature"), "contains", number(1)),
         "The condition compares incompatible values."},
        {condition("c", WorkflowBinding("start", "mood"), "equals", text("x")),
         "An input references an unavailable earlier output."},
        {condition("c", WorkflowBinding(number(NAN)), "equals", number(1)), "A number is invalid."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validationOf(withCondition(c.node)), c.sentence) << json::write(c.node.toJson());

    WorkflowNode incomplete = condition("c", WorkflowBinding("start", "name"), "equals", text("x"));
    // The comparison is recognised here, so the missing expected value alone makes the condition
    // incomplete.
    incomplete.data.expected.reset();
    EXPECT_EQ(validationOf(withCondition(incomplete)), "Complete the condition.");
}

TEST(WorkflowValidation, BindingsSeeOnlyTheirOwnPath) {
    // start -> check -yes-> first ; check -no-> second -> third
    // third may use second's output; first may not use second's (a sibling branch).
    auto build = [](WorkflowBinding forFirst, WorkflowBinding forThird) {
        // The nodes and edges are the same for every call; only the message bindings of first and
        // third vary.
        return document({event(), condition("check", WorkflowBinding("start", "name"), "equals", text("Ann")),
                         send("first", "First", {{"message", forFirst}}),
                         send("second", "Second", {{"message", WorkflowBinding(text("x"))}}),
                         send("third", "Third", {{"message", forThird}})},
                        {edge("start", "check"), edge("check", "first", "yes"), edge("check", "second", "no"),
                         edge("second", "third")});
    };
    // first reaches the event's name through check, so a step may use outputs from further back
    // than the step directly before it.
    EXPECT_EQ(validationOf(build(WorkflowBinding("start", "name"), WorkflowBinding("second", "receipt"))),
              "");
    // The binding of third is still good, so the failure comes from first.
    EXPECT_EQ(validationOf(build(WorkflowBinding("second", "receipt"), WorkflowBinding("second", "receipt"))),
              "An input references an unavailable earlier output.");
    // A number output into a text input is the wrong type.
    EXPECT_EQ(validationOf(build(WorkflowBinding("start", "name"), WorkflowBinding("second", "size"))),
              "Third: an input has the wrong type.");
    // A manual start offers no outputs.
    WorkflowDocument manualStart = build(WorkflowBinding(text("x")), WorkflowBinding("second", "receipt"));
    // The manual start has the same id as the event it replaces, so the edge to check still holds.
    // The test in check referred to the event's name and must become a literal for the document to
    // pass.
    manualStart.nodes[0] = manual();
    manualStart.nodes[1].data.test = WorkflowBinding(text("Ann"));
    EXPECT_EQ(validationOf(manualStart), "");
    // The id start still exists, but the reference that worked with an event now finds no output
    // of that name.
    manualStart.nodes[1].data.test = WorkflowBinding("start", "name");
    EXPECT_EQ(validationOf(manualStart), "An input references an unavailable earlier output.");
}

TEST(WorkflowValidation, CatalogIsOptional) {
    WorkflowDocument d = valid();
    // Both stored definitions now differ from the catalog, yet they remain valid by themselves, so
    // only a comparison with a catalog can reject them.
    d.nodes[1].data.action->title = "Renamed";
    d.nodes[0].data.channel->title = "Renamed";
    EXPECT_EQ(validationOf(d, std::nullopt), "");
    // An empty catalog is not the same as none: the comparison is made and finds no entry. The
    // start is reported before the action, which is missing as well.
    EXPECT_EQ(validationOf(d, Catalog{}), "The event module is missing or its definition changed.");
}
