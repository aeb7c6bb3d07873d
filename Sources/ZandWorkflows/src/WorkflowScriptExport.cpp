#include "zand/ModuleProblem.h"
#include "zand/workflows/WorkflowDocument.h"

namespace zand {

namespace {

constexpr const char* kUtilitiesParticipant = "local.kyrozand.utilities";
constexpr const char* kRefusal =
    "AppleScript export currently supports only manual starts and literal Shortcut "
    "actions. Conditions, events, AI, reviews and module actions cannot be omitted.";

// An AppleScript string literal: backslashes first, so the ones added after are not
// doubled again.
std::string escaped(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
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
    return name->second.value->stringValue();
}

} // namespace

std::string WorkflowDocument::appleScript() const {
    validate(std::nullopt);
    for (const auto& node : nodes) {
        if (node.data.kind == WorkflowNode::Kind::manual)
            continue;
        if (node.data.kind != WorkflowNode::Kind::action || literalShortcutName(node) == nullptr)
            throw ModuleProblem(kRefusal);
    }

    std::string script = "-- Exported by KyroZand. Review before running.";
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
                script += "\ndo shell script \"/usr/bin/shortcuts run \" & quoted form of \"";
                script += escaped(*name->second.value->stringValue());
                script += "\"";
            }
            break;
        }
        current = next(*current, "next");
    }
    script += "\n";
    return script;
}

} // namespace zand
