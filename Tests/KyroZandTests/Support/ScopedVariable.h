#pragma once

// One environment variable of the test program, set or unset for a scope: what it was
// before comes back however the scope ends, a failed assertion included.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kyrozand::test {

class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<QByteArray> value)
        : name_(name),
          previous_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        set(std::move(value));
    }
    ~ScopedVariable() { set(previous_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    // Absent: unset.
    void set(const std::optional<QByteArray>& value) const {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

} // namespace kyrozand::test
