#pragma once

#include <exception>
#include <string>

namespace zand {

// The one error of every validator and store: a complete English sentence that is
// shown to the user unchanged. It carries nothing else.
class ModuleProblem : public std::exception {
public:
    explicit ModuleProblem(std::string message) : message_(std::move(message)) {}

    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    // The description is the sentence itself, with nothing added.
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace zand
