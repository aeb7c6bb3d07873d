#pragma once

#include <string>

#include "zand/ModuleProblem.h"

namespace zand {

// A refusal whose sentence stays short and fixed on screen, with what it cannot say
// (which field broke which rule) kept for the log.
class DetailedProblem final : public ModuleProblem {
public:
    DetailedProblem(std::string message, std::string detail)
        : ModuleProblem(std::move(message)), detail_(std::move(detail)) {}

    [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

} // namespace zand
