#pragma once

#include <string>

#include "zand/ModuleProblem.h"

namespace zand {

// A refusal whose sentence stays short and fixed on screen, with what it cannot say
// kept for the log: the rule that was broken and, where the validator knows it, the
// field (a key path inside the record, such as "fields.3.label").
class DetailedProblem final : public ModuleProblem {
public:
    DetailedProblem(std::string message, std::string detail, std::string field = {})
        : ModuleProblem(std::move(message)), detail_(std::move(detail)), field_(std::move(field)) {}

    [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
    [[nodiscard]] const std::string& field() const noexcept { return field_; }

    // The same refusal with `outer` in front of its field ("volumeEndpoints.2" + "name").
    [[nodiscard]] DetailedProblem within(const std::string& outer) const {
        return DetailedProblem(message(), detail_, field_.empty() ? outer : outer + "." + field_);
    }

private:
    std::string detail_;
    std::string field_;
};

} // namespace zand
