/*
 * Checks the three small decisions a workflow run rests on: what value a binding yields, which
 * step follows a given output, and whether a condition holds. A binding is either a literal or a
 * reference to a field in the outputs of an earlier step. A missing next step is an ordinary empty
 * result, whereas an input that cannot be resolved and a comparison that makes no sense are
 * problems with fixed sentences.
 */
#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

using namespace zand;
using namespace zand::test;

TEST(WorkflowBindingResolve, LiteralsAndReferences) {
    const WorkflowBinding::StepOutputs outputs{{"start", {{"name", text("Ann")}}}, {"empty", {}}};
    EXPECT_EQ(WorkflowBinding(number(2)).resolve({}), number(2));
    EXPECT_EQ(WorkflowBinding("start", "name").resolve(outputs), text("Ann"));

    const std::string unavailable = "A required input is unavailable.";
    // The first three name a step or field that the outputs lack. The others are incomplete or
    // mixed: a reference needs both source and field, and a literal with half a reference beside
    // it is refused and does not fall back to its value.
    for (const WorkflowBinding& b : {
             WorkflowBinding("later", "name"),
             WorkflowBinding("start", "age"),
             WorkflowBinding("empty", "name"),
             WorkflowBinding(),
             WorkflowBinding{text("x"), std::string("start"), std::nullopt},
             WorkflowBinding{text("x"), std::nullopt, std::string("name")},
             WorkflowBinding{std::nullopt, std::string("start"), std::nullopt},
         })
        EXPECT_EQ(problemOf([&] { (void)b.resolve(outputs); }), unavailable) << json::write(b.toJson());
}

TEST(WorkflowDocumentNext, FollowsHandlesInStoredOrder) {
    // The first edge carries no handle and is found under "next", but not under "yes". Step c has
    // two "yes" edges; the one to a is stored first, so it wins over the one to b.
    const WorkflowDocument d = document({manual(), review("a"), review("b"), review("c")},
                                        {edge("start", "a"), edge("a", "b", "next"), edge("c", "a", "yes"),
                                         edge("c", "b", "yes"), edge("c", "a", "no")});
    EXPECT_EQ(d.next("start", "next"), "a");
    EXPECT_EQ(d.next("a", "next"), "b");
    EXPECT_EQ(d.next("b", "next"), std::nullopt);
    EXPECT_EQ(d.next("c", "yes"), "a"); // first in stored order
    EXPECT_EQ(d.next("c", "no"), "a");
    EXPECT_EQ(d.next("start", "yes"), std::nullopt);
    EXPECT_EQ(document({manual()}, {edge("start", "a", "yes")}).next("start", "no"), std::nullopt);
}

TEST(WorkflowDocumentMatches, Comparisons) {
    // Values of different kinds are simply unequal, with no conversion: the number 1 is not the
    // text "1". equals respects case, while contains ignores it with full folding, so the sharp s
    // matches SS. An empty search text is contained in nothing.
    struct {
        PluginValue left;
        const char* comparison;
        PluginValue right;
        bool result;
    } cases[] = {
        {number(1), "equals", text("1"), false},
        {number(1), "notEquals", text("1"), true},
        {number(0.0), "equals", number(-0.0), true},
        {yes(true), "equals", yes(true), true},
        {yes(true), "notEquals", yes(false), true},
        {text("Caf\u00E9"), "equals", text("Cafe\u0301"), true}, // canonically equivalent
        {text("abc"), "equals", text("ABC"), false},
        {number(3), "greater", number(3), false},
        {number(3.5), "greater", number(3), true},
        {text("the weekly REPORT"), "contains", text("Report"), true},
        {text("Stra\u00DFe"), "contains", text("STRASSE"), true},
        {text("CAFE\u0301 au lait"), "contains", text("caf\u00E9"), true},
        {text("tea"), "contains", text("coffee"), false},
        {text("tea"), "contains", text(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkflowDocument::matches(c.left, c.comparison, c.right), c.result)
            << c.left.display() << " " << c.comparison << " " << c.right.display();

    const std::string incompatible = "Condition values are incompatible.";
    // Unlike equals, greater demands two numbers and contains two texts; a mismatch is a problem
    // and not a false result. Comparison names are matched exactly, so "Equals" is unknown.
    struct {
        PluginValue left;
        const char* comparison;
        PluginValue right;
    } failures[] = {
        {text("3"), "greater", number(1)},  {number(3), "greater", text("1")},
        {yes(true), "greater", yes(false)}, {number(1), "contains", text("1")},
        {text("1"), "contains", number(1)}, {text("a"), "Equals", text("a")},
        {text("a"), "", text("a")},
    };
    for (const auto& c : failures)
        EXPECT_EQ(problemOf([&] { (void)WorkflowDocument::matches(c.left, c.comparison, c.right); }),
                  incompatible)
            << c.comparison;
}
