#pragma once

#include <optional>
#include <string>

#include "zand/ModuleProblem.h"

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

} // namespace zand
