/*
 * Checks the shell script that a workflow document exports: its exact text, the quoting of
 * Shortcut names, and the refusal of workflows the script could not reproduce. Documents come from
 * the shared builders and go through exportOf, which turns a thrown problem into text, so exports
 * and refusals are compared in the same way. Expected scripts are put together from the constants
 * below, which must change along with the exporter's wording.
 */
#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"

using namespace zand;
using namespace zand::test;

namespace {

const std::string kTool = "/opt/Kyro Zand/libexec/kyrozand-shortcuts";
// With set -e the shell stops at the first command that fails, so the shortcuts after a failed one
// do not run.
const std::string kHeader = "#!/bin/sh\n# Exported by KyroZand. Review before running.\nset -e\n";
// The tool path contains a space and therefore needs quotes of its own. The space at the end lets
// a test append the quoted name directly.
const std::string kRun = "'/opt/Kyro Zand/libexec/kyrozand-shortcuts' run ";

const std::string kRefusal = "Shell script export currently supports only manual starts and literal Shortcut "
                             "actions. Conditions, events, AI, reviews and module actions cannot be omitted.";

// The name is required text by default; one refusal case declares it as a number instead.
PluginRegisteredAction shortcutAction(PKind nameKind = PKind::string) {
    return PluginRegisteredAction("shortcut", "Run a Shortcut", PluginValueSchema({{"name", nameKind, true}}),
                                  PluginValueSchema(), PluginRegisteredAction::Effect::externalChange, true,
                                  120);
}

WorkflowNode shortcutNode(std::string id, WorkflowBinding name,
                          PluginRegisteredAction definition = shortcutAction()) {
    WorkflowNode n = action(std::move(id), "Run " + (name.value ? name.value->display() : "it"),
                            std::move(definition), {{"name", std::move(name)}});
    // The shared builder addresses every action to the example plugin, so the address is changed
    // here to the one the exporter accepts.
    n.data.address->plugin = "local.kyrozand.utilities";
    return n;
}

WorkflowNode shortcutNamed(std::string id, std::string name) {
    return shortcutNode(std::move(id), WorkflowBinding(text(std::move(name))));
}

// Only a ModuleProblem becomes text; any other exception leaves the function and fails the test.
std::string exportOf(const WorkflowDocument& d) {
    try {
        return d.shellScript(kTool);
    } catch (const ModuleProblem& p) {
        return "refused: " + p.message();
    }
}

} // namespace

TEST(WorkflowScriptExport, ExactText) {
    // A manual start writes no command, so a document with nothing else gives the bare header.
    EXPECT_EQ(exportOf(document({manual()})), kHeader);

    // Path order, not node order.
    const WorkflowDocument d =
        document({shortcutNamed("lights", "Lights"), manual(), shortcutNamed("morning", "Morning")},
                 {edge("morning", "lights"), edge("start", "morning")});
    // The edges lead from start to morning to lights, so Morning is written first although lights
    // is the first node in the list.
    EXPECT_EQ(exportOf(d), kHeader + kRun + "'Morning'\n" + kRun + "'Lights'\n");
}

// Every name is one single-quoted word, whatever it holds; only a quote needs escaping.
TEST(WorkflowScriptExport, NamesAreQuotedForTheShell) {
    // A single-quoted word in sh cannot contain a quote, so it's closes the word, adds an escaped
    // quote and opens the word again. Dollar signs, backquotes, backslashes and line breaks stay
    // as they are, because sh expands nothing between single quotes.
    struct {
        std::string name;
        std::string written;
    } cases[] = {
        {"it's", "'it'\\''s'"},
        {"Say \"hi\"", "'Say \"hi\"'"},
        {"C:\\tmp", "'C:\\tmp'"},
        {"two\nlines\r", "'two\nlines\r'"},
        {"$(rm -rf ~) `id` ; * &", "'$(rm -rf ~) `id` ; * &'"},
        {"-n", "'-n'"},
        {"caf\u00E9", "'caf\u00E9'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportOf(chain({manual(), shortcutNamed("s", c.name)})), kHeader + kRun + c.written + "\n")
            << c.name;
}

TEST(WorkflowScriptExport, RefusesWhatItCannotRun) {
    // The first node keeps the shortcut action under another plugin, and the second puts the ping
    // action under the utilities plugin, so neither half of the address is enough alone.
    WorkflowNode otherPlugin = shortcutNamed("s", "x");
    otherPlugin.data.address->plugin = "local.kyrozand.other";
    WorkflowNode otherAction = action("s", "Ping", pingAction());
    otherAction.data.address->plugin = "local.kyrozand.utilities";

    // In the NUL case the explicit length of 10 covers Lights, the NUL and Off; without it the
    // string would end at Lights.
    struct {
        const char* name;
        WorkflowDocument document;
        std::string result;
    } cases[] = {
        {"event start", chain({event(), shortcutNamed("s", "x")}), "refused: " + kRefusal},
        {"review", chain({manual(), review("r"), shortcutNamed("s", "x")}), "refused: " + kRefusal},
        {"condition",
         document({manual(), condition("c", WorkflowBinding(text("a")), "equals", text("a")),
                   shortcutNamed("s", "x")},
                  {edge("start", "c"), edge("c", "s", "yes")}),
         "refused: " + kRefusal},
        {"module action", chain({manual(), send("m", "Mail", {{"message", WorkflowBinding(text("x"))}})}),
         "refused: " + kRefusal},
        {"another participant", chain({manual(), otherPlugin}), "refused: " + kRefusal},
        {"another utilities action", chain({manual(), otherAction}), "refused: " + kRefusal},
        {"name from an earlier output",
         chain({manual(), send("m", "Mail", {{"message", WorkflowBinding(text("x"))}}),
                shortcutNode("s", WorkflowBinding("m", "receipt"))}),
         "refused: " + kRefusal},
        // No argument can carry a NUL; sh would drop it and run another shortcut.
        {"name with a NUL", chain({manual(), shortcutNamed("s", std::string("Lights\0Off", 10))}),
         "refused: " + kRefusal},
        // A number would silently drop the step from the script.
        {"name that is a number",
         chain({manual(), shortcutNode("s", WorkflowBinding(number(7)), shortcutAction(PKind::number))}),
         "refused: " + kRefusal},
        {"invalid workflow",
         [] {
             // These steps could be exported, so the empty title is the only obstacle, and the
             // validation sentence comes back in place of the general refusal.
             WorkflowDocument d = chain({manual(), shortcutNamed("s", "x")});
             d.title.clear();
             return d;
         }(),
         "refused: Invalid workflow version, title or size."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportOf(c.document), c.result) << c.name;
}
