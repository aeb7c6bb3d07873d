#pragma once

#include <optional>
#include <string>

#include "zand/ModuleProblem.h"
#include "zand/PluginRun.h"

namespace zand {

// Runs a validation and turns its `ModuleProblem` into the refusal sentence.
template <class F> [[nodiscard]] std::optional<std::string> problemOf(F&& validation) {
    try {
        validation();
    } catch (const ModuleProblem& problem) {
        return problem.message();
    }
    return std::nullopt;
}

// Updates the router makes up itself carry only a phase and a message.
[[nodiscard]] inline PluginRunUpdate routerUpdate(PluginRunPhase phase, const char* message) {
    return PluginRunUpdate(phase, std::nullopt, message, {});
}

} // namespace zand
