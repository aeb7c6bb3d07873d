#pragma once

#include <exception>
#include <string>

namespace zand {

// The one error of every validator and store: a complete English sentence that is
// shown to the user unchanged. Where the sentence cannot say which field broke which
// rule (it stays short and fixed on screen), `detail` says so for the log.
class ModuleProblem : public std::exception {
public:
    explicit ModuleProblem(std::string message) : message_(std::move(message)) {}
    ModuleProblem(std::string message, std::string detail)
        : message_(std::move(message)), detail_(std::move(detail)) {}

    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    // The field and the rule, for the log; empty when the sentence says it all.
    [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
    // The description is the sentence itself, with nothing added.
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::string detail_;
};

} // namespace zand
