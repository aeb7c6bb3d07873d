#include "zand/ModuleProblem.h"
#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace {

constexpr const char* kUtilitiesParticipant = "local.kyrozand.utilities";
constexpr const char* kRefusal =
    "Shell script export currently supports only manual starts and literal Shortcut "
    "actions. Conditions, events, AI, reviews and module actions cannot be omitted.";

// One word for sh: in single quotes nothing is special but the single quote itself,
// which ends the quoting, is written escaped and starts it again.
std::string quoted(const std::string& word) {
    std::string out = "'";
    out.reserve(word.size() + 8);
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out += "'";
    return out;
}

// A shortcut step the script can run: a utilities "shortcut" action whose name is a
// fixed text. A fixed name of another kind would leave the step out of the script
// without a word, so it does not qualify either.
const std::string* literalShortcutName(const WorkflowNode& node) {
    const auto& d = node.data;
    if (!d.address || d.address->plugin != kUtilitiesParticipant || d.address->name != "shortcut")
        return nullptr;
    auto name = d.arguments.find("name");
    if (name == d.arguments.end() || !name->second.value)
        return nullptr;
    const std::string* text = name->second.value->stringValue();
    // No argument can carry a NUL, and sh would drop it and run another name.
    if (text != nullptr && text->find('\0') != std::string::npos)
        return nullptr;
    return text;
}

} // namespace

std::string WorkflowDocument::shellScript(const std::string& tool) const {
    validate(std::nullopt);
    for (const auto& node : nodes) {
        if (node.data.kind == WorkflowNode::Kind::manual)
            continue;
        if (node.data.kind != WorkflowNode::Kind::action || literalShortcutName(node) == nullptr)
            throw ModuleProblem(kRefusal);
    }

    // Stops at the first shortcut that fails, as the run in the app does.
    std::string script = "#!/bin/sh\n# Exported by KyroZand. Review before running.\nset -e";
    const std::string command = quoted(tool) + " run ";
    std::optional<std::string> current;
    for (const auto& node : nodes)
        if (node.data.kind == WorkflowNode::Kind::manual) {
            current = node.id;
            break;
        }
    // Validation leaves a tree without loops, so the path ends within the nodes.
    for (std::size_t guard = 0; current && guard < nodes.size(); ++guard) {
        for (const auto& node : nodes) {
            if (node.id != *current)
                continue;
            if (auto name = node.data.arguments.find("name");
                name != node.data.arguments.end() && name->second.value && name->second.value->isString()) {
                script += "\n" + command + quoted(*name->second.value->stringValue());
            }
            break;
        }
        current = next(*current, "next");
    }
    script += "\n";
    return script;
}

} // namespace zand
