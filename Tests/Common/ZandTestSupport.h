#pragma once

// Helpers every suite of the Qt-free libraries uses to read refusals.

#include <cstddef>
#include <functional>
#include <string>

#include "zand/ModuleProblem.h"

namespace zand::testing {

// The sentence of the ModuleProblem that `f` throws, or "" when it throws none.
inline std::string problemOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ModuleProblem& p) {
        return p.message();
    }
    return "";
}

// The sentence with which a record's own validation refuses it, or "".
template <class Record>
    requires requires(const Record& r) { r.validate(); }
std::string problemOf(const Record& record) {
    return problemOf([&] { record.validate(); });
}

inline std::string repeated(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

} // namespace zand::testing
