/*
 * Checks the stored form of a workflow: encoding to JSON, strict decoding, equality and the names
 * shown for steps. Decoding judges shape and types only, so a document with a meaningless
 * comparison or another schema version still loads and is left for validation to judge. Encoding
 * gives the same bytes for equal documents in the round trip, with sorted keys and absent fields
 * left out. Helpers build small documents around the piece under test.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

using namespace zand;
using namespace zand::test;

namespace {

WorkflowDocument decodeDocument(const std::string& bytes) {
    return json::decodeDocument<WorkflowDocument>(bytes);
}

// A document with one node whose "data" object is `data`.
std::string withData(const std::string& data) {
    // The text is pasted in as it stands, so it must be one complete JSON object. The id is in
    // lower case here, although ids are written out in upper case.
    return R"({"schemaVersion":1,"id":"5b1d6a2e-0c7f-4c1b-9d3a-2e8f6b7c9a10","title":"T","nodes":[{"id":"a",)"
           R"("position":{"x":1,"y":2},"data":)" +
           data + R"(}],"edges":[]})";
}

} // namespace

TEST(WorkflowDocumentBlank, ExactJsonAndFreshIds) {
    const WorkflowDocument a = WorkflowDocument::blank();
    const WorkflowDocument b = WorkflowDocument::blank();
    EXPECT_NE(a, b);
    // With the id copied over, the two must be equal, which shows that blank documents differ in
    // nothing but their id.
    WorkflowDocument sameId = b;
    sameId.id = a.id;
    EXPECT_EQ(a, sameId);
    EXPECT_EQ(
        json::encodeDocument(a),
        R"({"edges":[],"id":")" + a.id.text() +
            R"(","nodes":[{"data":{"arguments":{},"kind":"manual","title":"When I run it"},"id":"start",)"
            R"("position":{"x":80,"y":180}}],"schemaVersion":1,"title":"New workflow"})");
}

TEST(WorkflowDocumentJson, RoundTripKeepsEveryDefinedField) {
    std::map<std::string, WorkflowBinding> arguments{{"message", WorkflowBinding(text("Hi"))},
                                                     {"count", WorkflowBinding("start", "temperature")}};
    WorkflowDocument d = document(
        {event(), send("mail", "Mail", arguments),
         condition("hot", WorkflowBinding("start", "temperature"), "greater", number(10)), review("look")},
        {edge("start", "hot"), edge("hot", "mail", "yes"), WorkflowEdge("e3", "hot", "look", "no")});
    d.nodes[1].position = {-12.5, 99999};
    const std::string bytes = json::encodeDocument(d);
    const WorkflowDocument back = decodeDocument(bytes);
    EXPECT_EQ(back, d);
    // Comparing documents alone would miss a field that both the writer and the equality test
    // ignore in the same way; writing the decoded copy again also shows that the output is stable.
    EXPECT_EQ(json::encodeDocument(back), bytes);
    // An ordinary output writes no handle; a condition's branch does.
    EXPECT_NE(bytes.find(R"("id":"start-hot-","source":"start")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("sourceHandle":"yes")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("id":"5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10")"), std::string::npos);
}

TEST(WorkflowDocumentJson, DecodingIsStrictAboutShapeOnly) {
    // Kinds: exact texts only.
    for (const char* kind : {"manual", "event", "condition", "action", "review"})
        EXPECT_EQ(rawValue(decodeDocument(withData(R"({"kind":")" + std::string(kind) +
                                                   R"(","title":"x","arguments":{}})"))
                               .nodes[0]
                               .data.kind),
                  std::string(kind));
    // Matching is by exact case, and "start" is the id of the first step in a blank document, not
    // a kind.
    for (const char* kind : {"Manual", "", "start"})
        EXPECT_THROW(
            decodeDocument(withData(R"({"kind":")" + std::string(kind) + R"(","title":"x","arguments":{}})")),
            json::DecodeError)
            << kind;

    // "arguments" is required even when empty.
    EXPECT_THROW(decodeDocument(withData(R"({"kind":"manual","title":"x"})")), json::DecodeError);
    EXPECT_TRUE(decodeDocument(withData(R"({"kind":"manual","title":"x","arguments":{}})"))
                    .nodes[0]
                    .data.arguments.empty());

    // Unknown keys are dropped, nulls read as absent, rules are left to validation.
    const WorkflowDocument d = decodeDocument(withData(
        R"({"kind":"condition","title":"x","arguments":{"a":{}},"extra":1,"comparison":"nope","expected":null,)"
        R"("test":{"value":true,"source":"s","field":"f"}})"));
    // A null reads as if the key were absent, so no value is stored.
    EXPECT_FALSE(d.nodes[0].data.expected);
    EXPECT_EQ(d.nodes[0].data.comparison, "nope");
    EXPECT_EQ(d.nodes[0].data.arguments.at("a"), WorkflowBinding());
    EXPECT_EQ(*d.nodes[0].data.test, (WorkflowBinding{yes(true), std::string("s"), std::string("f")}));
    // Neither the unknown key nor the null comes back when written. The test binding keeps its
    // value together with source and field, a mix that decoding accepts as it is.
    EXPECT_EQ(
        json::write(d.nodes[0].data.toJson()),
        R"({"arguments":{"a":{}},"comparison":"nope","kind":"condition","test":{"field":"f","source":"s",)"
        R"("value":true},"title":"x"})");

    // Binding values are bare values of the three kinds.
    auto bindingValue = [](const std::string& v) {
        return WorkflowBinding::fromJson(json::parse(R"({"value":)" + v + "}")).value;
    };
    // The JSON type decides the kind: 3 becomes a number and "3" stays a text, with no conversion
    // either way.
    EXPECT_EQ(bindingValue("3"), number(3));
    EXPECT_EQ(bindingValue(R"("3")"), text("3"));
    EXPECT_EQ(bindingValue("true"), yes(true));
    EXPECT_EQ(bindingValue("null"), std::nullopt);
    EXPECT_THROW(bindingValue("[1]"), json::DecodeError);

    // Any schema version decodes; a missing one does not.
    const std::string v2 =
        R"({"schemaVersion":2,"id":"5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10","title":"","nodes":[],"edges":[]})";
    // The version number is kept as read, so that later checks can refuse it; 1.5 below fails at
    // once because it is not an integer.
    EXPECT_EQ(decodeDocument(v2).schemaVersion, 2);
    EXPECT_THROW(
        decodeDocument(R"({"id":"5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10","title":"","nodes":[],"edges":[]})"),
        json::DecodeError);
    EXPECT_THROW(decodeDocument(R"({"schemaVersion":1,"id":"not-a-uuid","title":"","nodes":[],"edges":[]})"),
                 json::DecodeError);
    EXPECT_THROW(
        decodeDocument(R"({"schemaVersion":1.5,"id":"5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10","title":"",)"
                       R"("nodes":[],"edges":[]})"),
        json::DecodeError);

    // A null handle reads as absent and is not written back.
    const WorkflowEdge e =
        WorkflowEdge::fromJson(json::parse(R"({"id":"e","source":"a","target":"b","sourceHandle":null})"));
    EXPECT_FALSE(e.sourceHandle);
    EXPECT_EQ(json::write(e.toJson()), R"({"id":"e","source":"a","target":"b"})");
    EXPECT_THROW(WorkflowEdge::fromJson(json::parse(R"({"id":"e","source":"a"})")), json::DecodeError);
}

TEST(WorkflowDocumentJson, NonFiniteNumbersAreNotWritten) {
    WorkflowDocument d = WorkflowDocument::blank();
    // JSON has no way to write NaN, so the encoder has to throw and must not put out a text that
    // no reader could load.
    d.nodes[0].position.x = NAN;
    EXPECT_THROW((void)json::encodeDocument(d), json::EncodeError);
}

TEST(WorkflowDocumentEquality, FieldByField) {
    const WorkflowDocument d = document({manual(), review("r")}, {edge("start", "r")});
    WorkflowDocument swapped = d;
    // Same nodes, other order: the order is part of the document, so the two are unequal.
    std::swap(swapped.nodes[0], swapped.nodes[1]);
    EXPECT_NE(d, swapped);

    // Arguments compare as dictionaries.
    const auto a = json::decodeDocument<WorkflowNode::Configuration>(
        R"({"kind":"action","title":"x","arguments":{"a":{"value":1},"b":{"value":2}}})");
    const auto b = json::decodeDocument<WorkflowNode::Configuration>(
        R"({"kind":"action","title":"x","arguments":{"b":{"value":2},"a":{"value":1}}})");
    EXPECT_EQ(a, b);

    // An absent handle is not "next"; positions compare as numbers.
    EXPECT_NE(edge("a", "b"), edge("a", "b", "next"));
    WorkflowNode zero = manual(), negativeZero = manual();
    // Negative zero compares equal to zero as a number although its bits differ, so a bytewise
    // comparison would break this.
    negativeZero.position.x = -0.0;
    EXPECT_EQ(zero, negativeZero);
    negativeZero.position.x = NAN;
    // NaN is unequal to itself, so a document holding one never equals its own copy. Code that
    // detects changes by comparing would see a change every time.
    EXPECT_NE(negativeZero, negativeZero);
}

TEST(WorkflowEdgeInit, FreshIdAndStoredBranch) {
    // No id is passed here, so each edge gets a fresh UUID of its own, even though both join the
    // same steps by the same branch.
    const WorkflowEdge a("s", "t", "next");
    const WorkflowEdge b("s", "t", "next");
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(Uuid::parse(a.id));
    EXPECT_EQ(a.sourceHandle, "next");
}

// The lists and refusals name steps that share a title by their place among them.
TEST(WorkflowDocument, StepsWithOneTitleAreToldApart) {
    // The number counts steps with the same title and not positions in the document: the fourth
    // node is the second "Run a Shortcut" and gets (2). The first one keeps its plain title, and
    // "Notice" does not disturb the count.
    const auto d = chain({manual(), review("a", "Run a Shortcut"), review("b", "Notice"),
                          review("c", "Run a Shortcut"), review("d", "Run a Shortcut")});
    std::vector<std::string> names;
    for (const auto& node : d.nodes)
        names.push_back(d.stepName(node));
    EXPECT_EQ(names, (std::vector<std::string>{"When I run it", "Run a Shortcut", "Notice",
                                               "Run a Shortcut (2)", "Run a Shortcut (3)"}));
}
